// ChannelCatalogue: the one walk of a recording's channel lists that every
// front end builds its view of the channels from. Each channel appears once,
// with its list and position there, its kind, data type, sample bytes and
// axes; lookups by channel index and by name take constant time.
#ifndef QX_HOST_CHANNELCATALOGUE_H
#define QX_HOST_CHANNELCATALOGUE_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "QXDataReader.h"

namespace qxhost {

// The list a channel is listed in: the channel list, the complex, text and
// binary lists, or the header entries; Unlisted for a channel of the setup
// that none of them holds (a digital port, a CAN message, ...).
enum class ChannelList { Channel, Complex, Text, Binary, Header, Unlisted };
// "channel", "complex", "text", "binary", "header", "none".
const char* ListName(ChannelList list);
// The words for channel kinds: "synchronous", "asynchronous", "single
// value"; "unknown" for a code outside QXChannelKind.
const char* KindWord(int kind);

struct CatalogueEntry {
    QXChannel record{};                   // the record its list gives
    std::string name, unit, description;  // the record's texts as stored, cut at their fields
    ChannelList list = ChannelList::Channel;
    int position = 0;                     // position in its list
    int kind = -1;                        // a QXChannelKind (cpChType), -1 when not known
    int sampleBytes = 0;                  // bytes of one stored sample (cpDataTypeBytes)
    int axes = 0;                         // array axes (QXGetArrayInfoCount)
    const char* what = nullptr;           // Unlisted: "digital port", "CAN message", "header entry", "other"

    int index() const { return record.index; }
    QXDataType type() const { return QXDataType(record.data_type); }
    // The record's array size, at least 1.
    int arraySize() const;
    bool isText() const { return list == ChannelList::Text || record.data_type == dtTextValue; }
    bool isComplex() const { return list == ChannelList::Complex; }
    // Values per sample that the scaled and raw reads write: the array size
    // for asynchronous and single-value channels, 1 otherwise.
    int valueWidth() const;
    // The channel's kind in words: "text", "binary", "complex" and "header
    // entry" by list, what an unlisted channel is; a member of the channel
    // list is an "array" when it has axes, otherwise its KindWord.
    const char* kindName() const;
};

class ChannelCatalogue {
public:
    enum Headers { WithoutHeaderEntries, WithHeaderEntries };
    enum Unlisted { WithoutUnlisted, WithUnlisted };

    // Walks the lists of the reader's open file in the order channel,
    // complex, text, binary (then the header entries when asked for); a
    // channel listed twice is kept where it is met first; with WithUnlisted
    // every other channel of the setup follows, as Unlisted. Without an open
    // file the catalogue is empty. Throws what the reader's list operations
    // throw.
    explicit ChannelCatalogue(CQXDataReader& reader, Headers headers = WithoutHeaderEntries,
                              Unlisted unlisted = WithoutUnlisted);

    const std::vector<CatalogueEntry>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    std::vector<CatalogueEntry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<CatalogueEntry>::const_iterator end() const { return entries_.end(); }

    // The entry of a channel index; null when no list holds it.
    const CatalogueEntry* byIndex(int64_t index) const;
    // The first entry of exactly this name (as stored); null when none.
    const CatalogueEntry* byName(const std::string& name) const;
    // A channel by its exact name, else by a decimal channel index; null
    // when neither names one.
    const CatalogueEntry* find(const std::string& key) const;
    // Whether `key` is a whole decimal integer (that find takes for a
    // channel index), and its value.
    static bool ParseIndex(const std::string& key, long* value);

private:
    void AddList(CQXDataReader& reader, ChannelList list, int count, void (CQXDataReader::*fill)(QXChannel*));
    // Adds one channel unless its index is held already; false then.
    bool Add(CQXDataReader& reader, const QXChannel& record, ChannelList list, int position);

    std::vector<CatalogueEntry> entries_;
    std::vector<int32_t> byIndex_;  // channel index -> entry, -1 when not listed
    std::unordered_map<std::string, size_t> byName_;
};

}  // namespace qxhost

#endif
