/*
 * Builds one flat vector of channel entries from the reader's lists and answers lookups in it. The
 * constructor sends each list through AddList to Add, which refuses an index already held and
 * otherwise appends an entry and notes its position for the lookups by index and name. The lookups
 * store positions, not pointers, so entries_ may grow while it is being filled, but its entries
 * must not be reordered or removed. Unlisted channels have to come last, because finding them
 * consults the lists already added.
 */
#include "host/ChannelCatalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/Host.h"

namespace qxhost {

const char* ListName(ChannelList list) {
    switch (list) {
        case ChannelList::Channel: return "channel";
        case ChannelList::Complex: return "complex";
        case ChannelList::Text: return "text";
        case ChannelList::Binary: return "binary";
        case ChannelList::Header: return "header";
        case ChannelList::Unlisted: return "none";
    }
    return "";
}

const char* KindWord(int kind) {
    switch (kind) {
        case ckSynchronous: return "synchronous";
        case ckAsynchronous: return "asynchronous";
        case ckSingleValue: return "single value";
        default: return "unknown";
    }
}

int CatalogueEntry::arraySize() const { return std::max(1, record.array_size); }

int CatalogueEntry::valueWidth() const {
    return kind == ckAsynchronous || kind == ckSingleValue ? arraySize() : 1;
}

const char* CatalogueEntry::kindName() const {
    switch (list) {
        case ChannelList::Text: return "text";
        case ChannelList::Binary: return "binary";
        case ChannelList::Complex: return "complex";
        case ChannelList::Header: return "header entry";
        case ChannelList::Unlisted: return what ? what : "other";
        case ChannelList::Channel: break;
    }
    // Axes outrank the kind: a synchronous channel with one axis is an array.
    return axes > 0 ? "array" : KindWord(kind);
}

ChannelCatalogue::ChannelCatalogue(CQXDataReader& r, Headers headers, Unlisted unlisted) {
    AddList(r, ChannelList::Channel, r.QXGetChannelListCount(), &CQXDataReader::QXGetChannelList);
    AddList(r, ChannelList::Complex, r.QXGetComplexChannelListCount(), &CQXDataReader::QXGetComplexChannelList);
    AddList(r, ChannelList::Text, r.QXGetTextChannelListCount(), &CQXDataReader::QXGetTextChannelList);
    AddList(r, ChannelList::Binary, r.QXGetBinChannelListCount(), &CQXDataReader::QXGetBinChannelList);
    if (headers == WithHeaderEntries)
        AddList(r, ChannelList::Header, r.QXGetHeaderEntryCount(), &CQXDataReader::QXGetHeaderEntryList);
    if (unlisted == WithUnlisted) {
        int position = 0;
        // Host receives this catalogue half built and looks up the four lists in it. It returns
        // header entries even if they were added above; Add then refuses them, so position counts
        // only the entries kept.
        for (const Host::UnlistedChannel& u : Host(r).UnlistedChannels(this)) {
            if (!Add(r, u.record, ChannelList::Unlisted, position)) continue;
            entries_.back().what = u.what;
            ++position;
        }
    }
}

void ChannelCatalogue::AddList(CQXDataReader& r, ChannelList list, int count,
                               void (CQXDataReader::*fill)(QXChannel*)) {
    if (count <= 0) return;
    std::vector<QXChannel> records(static_cast<size_t>(count));
    (r.*fill)(records.data());
    // A refused record still uses up its position: if the second of three is a repeat, the others
    // keep positions 0 and 2.
    for (int i = 0; i < count; ++i) Add(r, records[size_t(i)], list, i);
}

bool ChannelCatalogue::Add(CQXDataReader& r, const QXChannel& rec, ChannelList list, int position) {
    // Channel indexes are positions in the setup's channel list.
    if (rec.index < 0) return false;
    // Gaps are filled with -1: if the first channel has index 5, slots 0 to 4 read as not listed.
    if (size_t(rec.index) >= byIndex_.size()) byIndex_.resize(size_t(rec.index) + 1, -1);
    if (byIndex_[size_t(rec.index)] >= 0) return false;  // listed already
    CatalogueEntry e;
    e.record = rec;
    e.name = FieldText(rec.name, sizeof rec.name);
    e.unit = FieldText(rec.unit, sizeof rec.unit);
    e.description = FieldText(rec.description, sizeof rec.description);
    e.list = list;
    e.position = position;
    e.kind = IntProperty(r, rec.index, cpChType);
    e.sampleBytes = IntProperty(r, rec.index, cpDataTypeBytes);
    e.axes = r.QXGetArrayInfoCount(rec.index);
    // Taken before push_back, the size is the position that the new entry will get.
    byIndex_[size_t(rec.index)] = int32_t(entries_.size());
    // emplace leaves an existing key alone, so of two channels with one name the later is found
    // only by its index.
    byName_.emplace(e.name, entries_.size());
    entries_.push_back(std::move(e));
    return true;
}

const CatalogueEntry* ChannelCatalogue::byIndex(int64_t index) const {
    if (index < 0 || uint64_t(index) >= byIndex_.size() || byIndex_[size_t(index)] < 0) return nullptr;
    return &entries_[size_t(byIndex_[size_t(index)])];
}

const CatalogueEntry* ChannelCatalogue::byName(const std::string& name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

bool ChannelCatalogue::ParseIndex(const std::string& key, long* value) {
    if (key.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(key.c_str(), &end, 10);
    // Text after the digits ("12a") and values beyond the range of long are refused. Leading
    // blanks and a sign pass, so "-3" parses, and byIndex then answers null for it.
    if (*end != '\0' || errno != 0) return false;
    *value = v;
    return true;
}

const CatalogueEntry* ChannelCatalogue::find(const std::string& key) const {
    // The name goes first, so a channel named "7" hides the channel with index 7 from this lookup.
    if (const CatalogueEntry* e = byName(key)) return e;
    long v = 0;
    return ParseIndex(key, &v) ? byIndex(v) : nullptr;
}

}  // namespace qxhost
