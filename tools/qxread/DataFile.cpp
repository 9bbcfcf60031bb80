#include "DataFile.h"

#include <cmath>

#include "Args.h"
#include "host/Host.h"

namespace qxread {

DataFile::DataFile(const std::string& path) : path_(path) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    reader_.QXOpenDataFile(name.data(), &info_);
    open_ = true;
}

DataFile::~DataFile() {
    if (open_) {
        try {
            reader_.QXCloseDataFile();
        } catch (const std::exception&) {
            // Nothing useful can be done while the program ends.
        }
    }
}

const qxhost::ChannelCatalogue& DataFile::catalogue() {
    if (!catalogue_) catalogue_.emplace(reader_, qxhost::ChannelCatalogue::WithHeaderEntries);
    return *catalogue_;
}

const std::vector<ChannelEntry>& DataFile::channels() { return catalogue().entries(); }

const ChannelEntry& DataFile::find(const std::string& key) {
    if (const ChannelEntry* c = catalogue().find(key)) return *c;
    long v = 0;
    if (qxhost::ChannelCatalogue::ParseIndex(key, &v)) throw ToolError("no channel with index " + key);
    throw ToolError("no channel named '" + key + "'");
}

int64_t DataFile::sampleCount(const ChannelEntry& c) {
    if (c.isText()) return reader_.QXGetTextValuesCount(c.index());
    return reader_.QXGetSamplesCount(c.index());
}

double DataFile::rate(const ChannelEntry& c) {
    if (c.list != ListKind::Channel || reader_.QXGetTriggerDataTriggerCountF() < 1) return NAN;
    return qxhost::Host(reader_).ChannelRate(c.index());
}

}  // namespace qxread
