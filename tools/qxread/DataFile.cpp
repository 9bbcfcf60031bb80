/*
 * Wraps the reader library in a model of one open file. Construction opens the file and
 * destruction closes it. The channel table is built on the first call to channels() or find(), by
 * running loadList over five library lists, and both hash maps hold positions in that one vector.
 * Entries keep their list and position because some library queries go by position and others by
 * channel index.
 */
#include "DataFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "Args.h"
#include "Output.h"

namespace qxread {

const char* ListName(ListKind k) {
    switch (k) {
        case ListKind::Channel: return "channel";
        case ListKind::Complex: return "complex";
        case ListKind::Text: return "text";
        case ListKind::Binary: return "binary";
        case ListKind::Header: return "header";
    }
    return "";
}

int ChannelEntry::arraySize() const { return std::max(1, rec.array_size); }

bool ChannelEntry::isText() const {
    return list == ListKind::Text || (list == ListKind::Header && rec.data_type == kTextValueType);
}

// Array size counts only for asynchronous and single-value channels; a synchronous channel gives 1
// even when its record states a larger array.
int ChannelEntry::valueWidth() const { return (chType == kAsynchronous || chType == kSingleValue) ? arraySize() : 1; }

// The list decides first; within the channel list, having axes outranks the channel type.
std::string ChannelEntry::kind() const {
    switch (list) {
        case ListKind::Text: return "text";
        case ListKind::Binary: return "binary";
        case ListKind::Complex: return "complex";
        case ListKind::Header: return "header entry";
        case ListKind::Channel: break;
    }
    if (axes > 0) return "array";
    switch (chType) {
        case kSynchronous: return "synchronous";
        case kAsynchronous: return "asynchronous";
        case kSingleValue: return "single value";
        default: return "unknown";
    }
}

// The library receives a writable, null-terminated copy of the path. If opening throws, the
// destructor does not run, so no close is attempted.
DataFile::DataFile(const std::string& path) : path_(path) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    reader_.QXOpenDataFile(name.data(), &info_);
    open_ = true;
}

DataFile::~DataFile() {
    if (open_) {
        // An exception leaving a destructor would terminate the program.
        try {
            reader_.QXCloseDataFile();
        } catch (const std::exception&) {
            // Nothing useful can be done while the program ends.
        }
    }
}

const std::vector<ChannelEntry>& DataFile::channels() {
    loadChannels();
    return channels_;
}

// Names win over indexes: a channel named "12" hides the one with index 12. The reference points
// into channels_, which stops growing once loaded, so callers may keep its address.
const ChannelEntry& DataFile::find(const std::string& key) {
    loadChannels();
    auto byName = byName_.find(key);
    if (byName != byName_.end()) return channels_[byName->second];
    char* end = nullptr;
    errno = 0;
    long v = key.empty() ? -1 : std::strtol(key.c_str(), &end, 10);
    if (!key.empty() && *end == '\0' && errno == 0) {
        auto byIndex = byIndex_.find(v);
        if (byIndex != byIndex_.end()) return channels_[byIndex->second];
        throw ToolError("no channel with index " + key);
    }
    throw ToolError("no channel named '" + key + "'");
}

int64_t DataFile::sampleCount(const ChannelEntry& c) {
    if (c.isText()) return reader_.QXGetTextValuesCount(c.rec.index);
    return reader_.QXGetSamplesCount(c.rec.index);
}

double DataFile::rate(const ChannelEntry& c) {
    // The query below takes the position in the channel list, not the channel index, so entries of
    // other lists cannot be asked. It reads storing period 0, hence the need for at least one.
    if (c.list != ListKind::Channel || reader_.QXGetTriggerDataTriggerCountF() < 1) return NAN;
    char xUnit[32], yUnit[32];
    double start = 0, count = 0, rate = NAN;
    int type = 0;
    reader_.QXGetTriggerDataChannelInfoF(0, c.listPos, xUnit, sizeof xUnit, yUnit, sizeof yUnit, &start, &count, &rate,
                                         &type);
    return rate;
}

void DataFile::loadList(ListKind kind, int count, void (CQXDataReader::*fill)(QXChannel*)) {
    if (count <= 0) return;
    std::vector<QXChannel> recs(static_cast<size_t>(count));
    (reader_.*fill)(recs.data());
    for (int i = 0; i < count; ++i) {
        const QXChannel& r = recs[size_t(i)];
        // The first list to mention an index keeps it. Skipped records still use up a position, so
        // listPos matches the library's own numbering.
        if (byIndex_.count(r.index)) continue;  // already listed
        ChannelEntry e{};
        e.rec = r;
        e.list = kind;
        e.listPos = i;
        e.name = FieldText(r.name, sizeof r.name);
        e.unit = FieldText(r.unit, sizeof r.unit);
        e.description = FieldText(r.description, sizeof r.description);
        int32_t v = 0;
        int size = sizeof v;
        reader_.QXGetChannelProps(r.index, cpChType, &v, &size);
        e.chType = v;
        // The size is passed by address, so it is restored before the second call, and v is
        // cleared so the channel type cannot carry over.
        size = sizeof v;
        v = 0;
        reader_.QXGetChannelProps(r.index, cpDataTypeBytes, &v, &size);
        e.sampleBytes = v;
        e.axes = reader_.QXGetArrayInfoCount(r.index);
        // The vector's size before push_back is the new entry's position. emplace leaves an
        // existing key alone, so a repeated name finds its first channel and later ones are
        // reachable by index.
        byIndex_.emplace(r.index, channels_.size());
        byName_.emplace(e.name, channels_.size());
        channels_.push_back(std::move(e));
    }
}

void DataFile::loadChannels() {
    if (loaded_) return;
    loaded_ = true;
    CQXDataReader& r = reader_;
    // Order matters: loading the channel list first lets its entry win over a duplicate elsewhere,
    // which rate() depends on.
    loadList(ListKind::Channel, r.QXGetChannelListCount(), &CQXDataReader::QXGetChannelList);
    loadList(ListKind::Complex, r.QXGetComplexChannelListCount(), &CQXDataReader::QXGetComplexChannelList);
    loadList(ListKind::Text, r.QXGetTextChannelListCount(), &CQXDataReader::QXGetTextChannelList);
    loadList(ListKind::Binary, r.QXGetBinChannelListCount(), &CQXDataReader::QXGetBinChannelList);
    loadList(ListKind::Header, r.QXGetHeaderEntryCount(), &CQXDataReader::QXGetHeaderEntryList);
}

}  // namespace qxread
