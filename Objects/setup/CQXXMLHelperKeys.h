// The keys a channel element is read by, and the pass that finds the first
// child for each of them. Private to the setup model.
#ifndef QX_CQXXMLHELPERKEYS_H
#define QX_CQXXMLHELPERKEYS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "setup/XMLElement.h"
#include "setup/XMLNameKey.h"
#include "setup/XMLNodeView.h"

namespace qxsetup {

// The keys a channel element is read by. FillChannel finds all of them in
// one pass over the element's children instead of one search per key.
enum ChannelKey : int {
    kUsed, kStored, kIndex, kName, kLogicalName, kUnit, kDescription, kDisplayColor, kSRDiv, kDataType,
    kSRDivType, kScale, kOffset, kOrigScale, kOrigOffset, kAsync, kComplexIBBuffers, kSingleValue, kShown,
    kDisplayFormat, kCalcSingleValue, kExpectedAsyncRate, kStoredFirstAsyncIBLevel, kForceSinglePrecision,
    kSigBitCount, kBitCount, kBitsLog, kBits, kBitNo, kStartBit, kBitLength, kCANDataType, kDataDirection,
    kMultiplexType, kMultiplexValue, kDLC, kRealScale, kRealOffset, kRange, kSecondScale, kArrayInfo,
    kOfflineInfo, kOnlineInfo, kProperties, kCustomProps, kChannelKeyCount
};
inline constexpr const char* kChannelKeyNames[kChannelKeyCount] = {
    "Used", "Stored", "Index", "Name", "LogicalName", "Unit", "Description", "DisplayColor", "SRDiv", "DataType",
    "SRDivType", "Scale", "Offset", "OrigScale", "OrigOffset", "Async", "ComplexIBBuffers", "SingleValue", "Shown",
    "DisplayFormat", "CalcSingleValue", "ExpectedAsyncRate", "StoredFirstAsyncIBLevel", "ForceSinglePrecision",
    "SigBitCount", "BitCount", "BitsLog", "Bits", "BitNo", "StartBit", "BitLength", "CANDataType", "DataDirection",
    "MultiplexType", "MultiplexValue", "DLC", "RealScale", "RealOffset", "Range", "SecondScale", "ArrayInfo",
    "OfflineInfo", "OnlineInfo", "Properties", "CustomProps"};
// Keys matched by their exact name; the others ignore letter case.
inline bool ExactKey(int id) { return id == kProperties || id == kCustomProps; }

// Open-addressed table from case-folded name keys to channel keys.
class ChannelKeyTable {
public:
    ChannelKeyTable() {
        for (int id = 0; id < kChannelKeyCount; ++id) {
            const uint32_t h = XMLNameKey(kChannelKeyNames[id]);
            size_t i = SlotOf(h);
            while (slots_[i].id >= 0) i = (i + 1) & kMask;
            slots_[i] = {h, id};
        }
    }
    // The key of a child name (letter case ignored), or -1.
    int Find(const char* name) const {
        const uint32_t h = XMLNameKey(name);
        for (size_t i = SlotOf(h); slots_[i].id >= 0; i = (i + 1) & kMask)
            if (slots_[i].hash == h && XMLSameNoCase(name, kChannelKeyNames[slots_[i].id])) return slots_[i].id;
        return -1;
    }

private:
    static constexpr size_t kMask = 127;
    // The key's low bits are its last character only; mix all of it.
    static size_t SlotOf(uint32_t h) { return (h * 0x9E3779B1u) >> 25; }
    struct Slot {
        uint32_t hash = 0;
        int id = -1;
    };
    Slot slots_[kMask + 1];
};

// The first child of a channel element for each channel key, read from the
// parsed tree in one pass; the element's own XMLElement children are made
// only for the rare keys that need them (element()). Only the entries of
// keys found are written: `found_` tells which.
struct ChannelChildren {
    static_assert(kChannelKeyCount <= 64, "one bit per key");

    explicit ChannelChildren(XMLElement* e) : element_(e) {
        static const ChannelKeyTable table;
        int i = 0;
        for (XMLNodeView c = e->View().FirstChild(); c; c = c.NextSibling(), ++i) {
            const char* name = c.GetName();
            const int id = table.Find(name);
            if (id < 0 || has(static_cast<ChannelKey>(id))) continue;
            if (ExactKey(id) && std::strcmp(name, kChannelKeyNames[id]) != 0) continue;
            found_ |= uint64_t(1) << id;
            at_[id] = c.Node();
            pos_[id] = i;
        }
    }
    XMLNodeView operator[](ChannelKey k) const { return has(k) ? XMLNodeView(at_[k]) : XMLNodeView(); }
    bool has(ChannelKey k) const { return (found_ >> k) & 1; }
    const char* text(ChannelKey k) const { return has(k) ? XMLNodeView(at_[k]).GetFirstContentText() : nullptr; }
    // The child as an XMLElement, or null.
    XMLElement* element(ChannelKey k) const { return has(k) ? element_->GetChild(pos_[k]) : nullptr; }

private:
    XMLElement* element_;
    uint64_t found_ = 0;
    pugi::xml_node_struct* at_[kChannelKeyCount];
    int pos_[kChannelKeyCount];
};

}  // namespace qxsetup

#endif
