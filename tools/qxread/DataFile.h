// The file model of qxread: an open data file and every listed channel with
// what the commands need to know about it.
#ifndef QXREAD_DATAFILE_H
#define QXREAD_DATAFILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "QXExport.h"
#include "host/ChannelCatalogue.h"

namespace qxread {

using qxexport::DataTypeName;
using qxexport::EventTypeName;

// A listed channel with what the commands need to know about it (list and
// position, kind, data type, sample bytes, axes), from the catalogue.
using ChannelEntry = qxhost::CatalogueEntry;
using ListKind = qxhost::ChannelList;
using qxhost::ListName;

class DataFile {
public:
    // Opens the file; throws the library's exception when it cannot.
    explicit DataFile(const std::string& path);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    CQXDataReader& reader() { return reader_; }
    const QXFileInfo& info() const { return info_; }
    const std::string& path() const { return path_; }

    // Every channel of the channel, complex, text and binary lists and the
    // header entries, each once, in list order.
    const std::vector<ChannelEntry>& channels();

    // A channel by its exact name or by its channel index; throws ToolError,
    // whose message suggests the closest names.
    const ChannelEntry& find(const std::string& key);

    // Up to three channel names close to `key`: one that differs only in
    // letter case first, then those within a few edits, nearest first.
    std::vector<std::string> closestNames(const std::string& key);

    int64_t sampleCount(const ChannelEntry& c);

    // Effective rate of a member of the channel list; NaN when the file has
    // no storing period to ask it for, or the channel is in another list.
    double rate(const ChannelEntry& c);

private:
    const qxhost::ChannelCatalogue& catalogue();

    std::string path_;
    CQXDataReader reader_;
    QXFileInfo info_{};
    bool open_ = false;
    std::optional<qxhost::ChannelCatalogue> catalogue_;
};

}  // namespace qxread

#endif
