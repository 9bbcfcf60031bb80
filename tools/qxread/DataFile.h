// The file model of qxread: an open data file and every listed channel with
// what the commands need to know about it.
#ifndef QXREAD_DATAFILE_H
#define QXREAD_DATAFILE_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "QXDataReader.h"
#include "QXExport.h"

namespace qxread {

using qxexport::DataTypeName;
using qxexport::EventTypeName;

enum class ListKind { Channel, Complex, Text, Binary, Header };
const char* ListName(ListKind k);

// Channel types as the channel property reports them.
enum ChannelType : int { kSynchronous = 0, kAsynchronous = 1, kSingleValue = 2 };
constexpr int32_t kTextValueType = 11;

struct ChannelEntry {
    QXChannel rec{};
    ListKind list = ListKind::Channel;
    int listPos = 0;      // position in its list
    int chType = -1;      // a ChannelType, -1 when unknown
    int axes = 0;         // number of array axes
    int sampleBytes = 0;  // stored bytes per sample
    std::string name, unit, description;

    int arraySize() const;
    bool isText() const;
    // Values written per sample by the scaled and raw reads.
    int valueWidth() const;
    std::string kind() const;
};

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

    // A channel by its exact name or by its channel index; throws ToolError.
    const ChannelEntry& find(const std::string& key);

    int64_t sampleCount(const ChannelEntry& c);

    // Effective rate of a member of the channel list; NaN when the file has
    // no storing period to ask it for, or the channel is in another list.
    double rate(const ChannelEntry& c);

private:
    void loadList(ListKind kind, int count, void (CQXDataReader::*fill)(QXChannel*));
    void loadChannels();

    std::string path_;
    CQXDataReader reader_;
    QXFileInfo info_{};
    bool open_ = false;
    bool loaded_ = false;
    std::vector<ChannelEntry> channels_;
    std::unordered_map<long, size_t> byIndex_;
    std::unordered_map<std::string, size_t> byName_;
};

}  // namespace qxread

#endif
