// Writer of setup documents (XML text) for tests, benchmarks and the demo:
// measurement properties, stored channels, the device tree with channel
// elements, storage descriptions, array axes, custom properties, counters,
// variables, and the measurement-information document.
//
//   qxkit::SetupBuilder sb;
//   sb.sampleRate(1000).blockSize(100).writeLayout();
//   sb.channel(qxkit::Channel("AI;0").name("U1").dataType(qxkit::dtFloat32));
//   sb.device(qxkit::DeviceNode("CAN").add(...));
//   std::string xml = sb.toXml();
//   qxkit::Layout lay = sb.layout();   // offsets and record sizes a writer stores
//
// Every channel that goes through the builder (channel(), device() with
// nodes made by Channel::node(), variable()) gets an entry in the stored
// channel list, in the order the builder met them. The layout is computed
// from the stored data layout (data block parts, IB record parts), not by
// asking the reader; with writeLayout() the builder writes it into the
// document as a writer does ("OnlineInfo" under Devices and per channel).
#ifndef QX_KIT_SETUPBUILDER_H
#define QX_KIT_SETUPBUILDER_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qxkit {

// ---- text forms -----------------------------------------------------------

inline std::string XmlText(const std::string& s) { return s; }
inline std::string XmlText(const char* s) { return s; }
inline std::string XmlText(bool v) { return v ? "true" : "false"; }
inline std::string XmlText(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}
inline std::string XmlText(float v) { return XmlText(double(v)); }
template <typename T>
inline std::string XmlText(T v) {
    static_assert(std::is_integral<T>::value, "integer, real, bool or text");
    return std::to_string(v);
}

inline std::string XmlEscape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

class Channel;

// ---- generic element --------------------------------------------------------

class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(std::string n) : name(std::move(n)) {}

    XmlNode& attr(const std::string& k, const std::string& v) {
        attrs.emplace_back(k, v);
        return *this;
    }
    template <typename T>
    XmlNode& attr(const std::string& k, T v) { return attr(k, XmlText(v)); }
    XmlNode& text(const std::string& t) {
        content = t;
        return *this;
    }
    XmlNode& add(const XmlNode& child) {
        children.push_back(child);
        return *this;
    }
    // A child element holding a value: <key>value</key>.
    template <typename T>
    XmlNode& add(const std::string& key, T value) {
        XmlNode c(key);
        c.content = XmlText(value);
        children.push_back(std::move(c));
        return *this;
    }
    // Replaces the value of the first child named key, or adds one.
    template <typename T>
    XmlNode& set(const std::string& key, T value) {
        if (XmlNode* c = find(key)) {
            c->content = XmlText(value);
            return *this;
        }
        return add(key, value);
    }
    XmlNode* find(const std::string& n) {
        for (XmlNode& c : children)
            if (c.name == n) return &c;
        return nullptr;
    }

    void writeTo(std::string& out) const {
        out += '<';
        out += name;
        for (const auto& a : attrs) {
            out += ' ';
            out += a.first;
            out += "=\"";
            out += XmlEscape(a.second);
            out += '"';
        }
        if (content.empty() && children.empty()) {
            out += "/>";
            return;
        }
        out += '>';
        out += XmlEscape(content);
        for (const XmlNode& c : children) c.writeTo(out);
        out += "</";
        out += name;
        out += '>';
    }
    std::string toXml() const {
        std::string s;
        writeTo(s);
        return s;
    }

    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string content;
    std::vector<XmlNode> children;
    // Set by Channel::node: the channel this element describes.
    std::shared_ptr<const Channel> channel;
    // Position in the builder's stored channel list, set when registered.
    int storedId = -1;
};

// "Device" element with a "Type" attribute.
inline XmlNode DeviceNode(const std::string& type) { return XmlNode("Device").attr("Type", type); }

// ---- storage descriptions ---------------------------------------------------

// Common storage of one channel: "OnlineInfo" with "DBOffset" and one
// "IBStream" (attribute "Level", child "Offset") per given level.
struct OnlineInfo {
    int32_t dbOffset = 0;
    std::vector<int32_t> ibOffsets;  // level 0, 1, ...
    std::string binStream;           // written when not empty
    int32_t asyncIndex = -1;         // written when not -1

    XmlNode node() const {
        XmlNode n("OnlineInfo");
        n.add("DBOffset", dbOffset);
        for (size_t l = 0; l < ibOffsets.size(); ++l)
            n.add(XmlNode("IBStream").attr("Level", int(l)).add("Offset", ibOffsets[l]));
        if (!binStream.empty()) n.add("BinStream", binStream);
        if (asyncIndex != -1) n.add("AsyncIndex", asyncIndex);
        return n;
    }
};

// Own storage of one channel: "OfflineInfo".
struct OfflineInfo {
    std::string dbStreamName;
    int64_t posInDBStream = 0;
    std::vector<std::pair<std::string, int64_t>> ibStreams;  // name, first record position; level order
    int status = 3;
    bool writeStatus = true;  // false: leave "Status" out (reader default 3)
    std::string nodeStreamName, rootNodeStreamName;

    XmlNode node() const {
        XmlNode n("OfflineInfo");
        n.add("DBStreamName", dbStreamName).add("PosInDBStream", posInDBStream);
        for (size_t l = 0; l < ibStreams.size(); ++l)
            n.add(XmlNode("IBStream")
                      .attr("Level", int(l))
                      .add("IBStreamName", ibStreams[l].first)
                      .add("PosInIBStream", ibStreams[l].second));
        if (!nodeStreamName.empty()) n.add("NodeStreamName", nodeStreamName);
        if (!rootNodeStreamName.empty()) n.add("RootNodeStreamName", rootNodeStreamName);
        if (writeStatus) n.add("Status", status);
        return n;
    }
};

// One axis of an array channel: "Axis" inside "ArrayInfo".
struct Axis {
    int size = 1;
    std::string name, unit;
    int axisType = -1;  // -1: not written
    double start = 0.0, step = 1.0;
    int prec = 0;
    std::string floatValues, stringValues;  // written when not empty

    static Axis Linear(int size, double start, double step, int prec = 0) {
        Axis a;
        a.size = size;
        a.axisType = 2;
        a.start = start;
        a.step = step;
        a.prec = prec;
        return a;
    }
    static Axis Listed(int size, const std::string& values) {
        Axis a;
        a.size = size;
        a.axisType = 1;
        a.floatValues = values;
        return a;
    }
    XmlNode node() const {
        XmlNode n("Axis");
        n.add("Size", size);
        if (!name.empty()) n.add("Name", name);
        if (!unit.empty()) n.add("Unit", unit);
        if (axisType != -1) n.add("AxisType", axisType);
        if (axisType == 2) n.add("Start", start).add("Step", step);
        n.add("Prec", prec);
        if (!floatValues.empty()) n.add("FloatValues", floatValues);
        if (!stringValues.empty()) n.add("StringValues", stringValues);
        return n;
    }
};

// ---- channel element ----------------------------------------------------------

// One channel: the keys of its device element, its stored-list entry and what
// the layout needs to know. Channels of CAN messages and outputs are stored
// asynchronously: give them async(true) so that the layout knows. Typed setters write the key and remember the
// value for the layout; set() writes any key as it is (the layout does not
// see it).
class Channel {
public:
    explicit Channel(std::string index) : index_(std::move(index)) {}

    template <typename T>
    Channel& set(const std::string& key, T value) {
        keys_.set(key, value);
        return *this;
    }
    Channel& child(const XmlNode& n) {
        keys_.add(n);
        return *this;
    }

    Channel& name(const std::string& v) { return set("Name", v); }
    Channel& unit(const std::string& v) { return set("Unit", v); }
    Channel& description(const std::string& v) { return set("Description", v); }
    Channel& logicalName(const std::string& v) { return set("LogicalName", v); }
    Channel& displayColor(uint32_t v) { return set("DisplayColor", v); }
    Channel& scale(double v) { return set("Scale", v); }
    Channel& offset(double v) { return set("Offset", v); }
    Channel& used(bool v) { return set("Used", v); }
    Channel& stored(bool v) { return set("Stored", v); }
    Channel& shown(bool v) { return set("Shown", v); }
    Channel& dataType(int v) { dataType_ = v; return set("DataType", v); }
    Channel& srDiv(int v) { srDiv_ = v; return set("SRDiv", v); }
    Channel& async(bool v) { async_ = v; return set("Async", v); }
    Channel& singleValue(bool v) { single_ = v; singleSet_ = true; return set("SingleValue", v); }
    Channel& calcSingleValue(int v) { calcSingle_ = v; return set("CalcSingleValue", v); }
    Channel& firstAsyncIBLevel(int v) { firstAsync_ = v; return set("StoredFirstAsyncIBLevel", v); }
    Channel& complexIBBuffers(bool v) { complexIB_ = v; return set("ComplexIBBuffers", v); }
    Channel& forceSinglePrecision(bool v) { forceSingle_ = v; return set("ForceSinglePrecision", v); }
    Channel& sigBitCount(int v) { sigBits_ = v; return set("SigBitCount", v); }
    Channel& bitCount(int v) { bitCount_ = v; return set("BitCount", v); }
    Channel& dlc(int v) { return set("DLC", v); }
    // Array axes, with the flags of "ArrayInfo".
    Channel& axis(const Axis& a) { axes_.push_back(a); return *this; }
    Channel& arrayFlags(bool itemChannels, bool storeIB, int maxIBArraySize = 512) {
        itemChannels_ = itemChannels;
        storeIB_ = storeIB;
        maxIB_ = maxIBArraySize;
        arrayFlags_ = true;
        return *this;
    }
    Channel& online(const OnlineInfo& o) { online_ = o; hasOnline_ = true; return *this; }
    Channel& offline(const OfflineInfo& o) { keys_.add(o.node()); return *this; }
    Channel& properties(const XmlNode& p) {
        XmlNode n = p;
        n.name = "Properties";
        return child(n);
    }
    Channel& customInt(const std::string& key, int64_t v) { return custom(key, "Int", XmlText(v)); }
    Channel& customId(const std::string& key, int64_t v) { return custom(key, "ID", XmlText(v)); }
    Channel& customFloat(const std::string& key, double v) { return custom(key, "Float", XmlText(v)); }
    Channel& customString(const std::string& key, const std::string& v) { return custom(key, "String", v); }

    // Stored-list entry: "AsyncSamples" and extra children (amplifier
    // overrides, "OnlineInfo"); unlisted() leaves the entry out.
    Channel& asyncSamples(int64_t n) { asyncSamples_ = n; return *this; }
    Channel& storedChild(const XmlNode& n) { storedChildren_.push_back(n); return *this; }
    Channel& unlisted() { listed_ = false; return *this; }
    // The element carries no "Index" child (ports and CAN outputs are found
    // through their parents).
    Channel& noIndexElement() { writeIndex_ = false; return *this; }

    // Layout hints the document alone does not show.
    Channel& decoded(bool v = true) { decoded_ = v; return *this; }          // DI bit, CAN signal
    Channel& notLaidOut(bool v = true) { skipLayout_ = v; return *this; }    // offline math module
    Channel& ibTimeStampsOnly(bool v = true) { tsOnly_ = v; return *this; }  // CAN message channel

    // The device element (any tag), remembering this channel for the builder.
    XmlNode node(const std::string& tag = "OutputChannel") const {
        XmlNode n(tag);
        if (writeIndex_) n.add("Index", index_);
        for (const XmlNode& c : keys_.children) n.add(c);
        if (!axes_.empty() || arrayFlags_) {
            XmlNode ai("ArrayInfo");
            if (arrayFlags_)
                ai.add("ItemChannels", itemChannels_).add("StoreIB", storeIB_).add("MaxIBArraySize", maxIB_);
            for (const Axis& a : axes_) ai.add(a.node());
            n.add(ai);
        }
        if (!customs_.children.empty()) n.add(customs_);
        if (hasOnline_) n.add(online_.node());
        n.channel = std::make_shared<Channel>(*this);
        return n;
    }

    // ---- what the layout uses ----
    const std::string& index() const { return index_; }
    bool listed() const { return listed_; }
    int64_t storedAsyncSamples() const { return asyncSamples_; }
    const std::vector<XmlNode>& storedChildren() const { return storedChildren_; }
    bool hasOnline() const { return hasOnline_; }
    bool isAsync() const { return async_; }
    bool isSingle() const { return single_; }
    bool singleValueGiven() const { return singleSet_; }
    // A variable without "SingleValue" is read as a single-value channel.
    Channel asVariable() const {
        Channel c = *this;
        if (!singleSet_) c.single_ = true;
        return c;
    }
    bool isDecoded() const { return decoded_; }
    bool skipsLayout() const { return skipLayout_; }
    int type() const { return dataType_; }
    int divider() const { return srDiv_; }
    int calcSingle() const { return calcSingle_; }
    int firstAsyncLevel() const { return firstAsync_; }

    int sampleBytes() const {
        static const int sizes[19] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 16, 4, 16, 12, 72, 8, 16, 32, 64};
        return dataType_ >= 0 && dataType_ < 19 ? sizes[dataType_] : 0;
    }
    // Values per sample: 256 characters for a text channel, else the product
    // of the axis sizes (1 without axes or for a product of 0).
    int arraySize() const {
        if (dataType_ == 11) return 256;
        int64_t n = 1;
        for (const Axis& a : axes_) n *= a.size;
        return axes_.empty() || n == 0 ? 1 : int(n);
    }
    // IB statistics are doubles: decided by the precision keys, the bit
    // count (default 16) and the type.
    bool ibDouble() const {
        if (forceSingle_) return false;
        if (sigBits_ > 0) return sigBits_ > 20;
        const int bits = bitCount_ != 0 ? bitCount_ : sampleBytes() * 8;
        if (bits <= 20) return false;
        return dataType_ != 5 && dataType_ != 9;
    }
    bool isComplex() const { return dataType_ == 9 || dataType_ == 10; }
    // First IB level with data: the async level for asynchronous channels,
    // the measurement's starting level for the others.
    int firstLevel(int startingIBLevel) const { return async_ ? firstAsync_ : startingIBLevel; }

    // Bytes of this channel's part of one IB record of a level: statistics
    // (min, max, average, RMS per item; 16 bytes single, 32 double), array
    // statistics (8 bytes each), the 24-byte async index record at the first
    // level, and the summary block of the levels above it.
    int ibPartBytes(int level, int startingIBLevel) const {
        const int first = firstLevel(startingIBLevel);
        if (level < first) return 0;
        const bool tsOnly = tsOnly_ || dataType_ == 12;
        const bool dbl = ibDouble();
        int items = axes_.empty() ? 1 : (itemChannels_ ? arraySize() : 0);
        int bytes = 0;
        if (!tsOnly) {
            int statItems = items;
            if (isComplex() && async_ && complexIB_) statItems *= 3;
            bytes += (dbl ? 32 : 16) * statItems;
            if (axes_.size() == 1 && storeIB_) {
                const int n = arraySize();
                const int per = int(std::ceil(double(n) / maxIB_));
                bytes += 8 * int(std::ceil(double(n) / per));
            }
        }
        if (async_ && level == first) bytes += 24;
        if (level >= first + 1 && !tsOnly) {
            if (isComplex() && async_ && complexIB_) bytes += (dbl ? 64 : 32) * items;
            else bytes += dbl ? 32 : 16;
        }
        return bytes;
    }

private:
    Channel& custom(const std::string& key, const std::string& tag, const std::string& value) {
        if (customs_.name.empty()) customs_.name = "CustomProps";
        customs_.add(XmlNode("Prop").attr("Key", key).add(tag, value));
        return *this;
    }

    std::string index_;
    XmlNode keys_{"keys"};
    XmlNode customs_;
    std::vector<Axis> axes_;
    bool arrayFlags_ = false, itemChannels_ = false, storeIB_ = false;
    int maxIB_ = 512;
    OnlineInfo online_;
    bool hasOnline_ = false;
    int64_t asyncSamples_ = -1;
    std::vector<XmlNode> storedChildren_;
    bool listed_ = true, writeIndex_ = true;
    int dataType_ = 2, srDiv_ = 1, calcSingle_ = 0, firstAsync_ = 0, sigBits_ = 0, bitCount_ = 16;
    bool async_ = false, single_ = false, singleSet_ = false, complexIB_ = false, forceSingle_ = false;
    bool decoded_ = false, skipLayout_ = false, tsOnly_ = false;
};

// ---- layout -------------------------------------------------------------------

struct ChannelLayout {
    std::string index;
    int32_t dbOffset = 0;  // data block part, or the single-value entry
    int32_t ibOffset[6] = {0, 0, 0, 0, 0, 0};
    bool hasDBPart = false;
    bool hasSVEntry = false;
};

struct Layout {
    int32_t dbBytes = 0;                      // one data block
    int32_t ibBytes[6] = {0, 0, 0, 0, 0, 0};  // one IB record per level
    int32_t svEntries = 0;                    // 8-byte entries of the single-value index
    std::vector<ChannelLayout> channels;      // stored-list order

    // The n-th channel with that index.
    const ChannelLayout& of(const std::string& index, int n = 0) const {
        for (const ChannelLayout& c : channels)
            if (c.index == index && n-- == 0) return c;
        throw std::out_of_range("no channel " + index);
    }
};

// ---- the setup document ---------------------------------------------------------

class SetupBuilder {
public:
    SetupBuilder& sampleRate(double v) { return prop("SampleRate", v); }
    SetupBuilder& startStoreTime(double v) { return prop("StartStoreTime", v); }
    SetupBuilder& externalClock(double v) { return prop("ExternalClock", v); }
    SetupBuilder& blockSize(int v) { blockSize_ = v; return prop("BlockSize", v); }
    SetupBuilder& ibRate(int v) { return prop("IBRate", v); }
    SetupBuilder& startingIBLevel(int v) { startingIBLevel_ = v; return prop("StartingIBLevel", v); }
    // Any other value under Devices, written as it is.
    template <typename T>
    SetupBuilder& prop(const std::string& key, T v) {
        props_.set(key, v);
        return *this;
    }
    SetupBuilder& dataStoreMode(int v) { dataStoreMode_ = XmlText(v); return *this; }

    // Record sizes as stated by the caller ("OnlineInfo" under Devices).
    SetupBuilder& recordSizes(int32_t dbBytes, const std::vector<int32_t>& ibBytes) {
        OnlineInfo o;
        o.dbOffset = dbBytes;
        o.ibOffsets = ibBytes;
        recordSizes_ = o;
        hasRecordSizes_ = true;
        return *this;
    }
    // Writes the computed layout: record sizes under Devices and an
    // "OnlineInfo" for every laid-out channel that has none of its own.
    SetupBuilder& writeLayout(bool on = true) { writeLayout_ = on; return *this; }

    // System monitor device names ("DeviceNamesForAnalyze"); an index of -1
    // leaves the "Index" attribute out.
    SetupBuilder& deviceName(int index, const std::string& name) {
        XmlNode n("Name");
        if (index >= 0) n.attr("Index", index);
        n.text(name);
        deviceNames_.push_back(n);
        return *this;
    }

    // A channel element directly under Devices.
    SetupBuilder& channel(const Channel& c) { return device(c.node()); }
    // A device subtree under Devices; every channel node inside is listed.
    SetupBuilder& device(const XmlNode& n) {
        devices_.push_back(n);
        Register(devices_.back());
        return *this;
    }
    // An element directly under the setup element (e.g. "SystemMonitor").
    SetupBuilder& setupChild(const XmlNode& n) {
        setupChildren_.push_back(n);
        Register(setupChildren_.back());
        return *this;
    }
    // A stored-list entry that no element fills.
    SetupBuilder& storedOnly(const std::string& index) {
        Channel c(index);
        stored_.push_back(std::make_shared<Channel>(c));
        return *this;
    }
    // A raw stored-list entry (attribute "Index" and any children).
    SetupBuilder& storedRaw(const XmlNode& n) {
        rawStored_.push_back(n);
        return *this;
    }
    // A variable channel of the project setup: its "VariableChannel" element
    // (with "Index" as a child) and its stored-list entry.
    SetupBuilder& variable(const Channel& c) {
        variables_.push_back(c.asVariable().node("VariableChannel"));
        Register(variables_.back());
        return *this;
    }
    // Drops the project setup's Variables element entirely.
    SetupBuilder& variablesElement(bool present) { variablesPresent_ = present; return *this; }

    int blockSizeValue() const { return blockSize_; }
    int storedCount() const { return int(stored_.size()); }

    // Offsets and record sizes from the stored data layout, in stored-list
    // order: synchronous channels own a data block part of
    // (sample bytes x block size / divider) x array size bytes; single-value
    // channels an 8-byte index entry (not when computed); every channel an IB
    // part from its first level up. Channels with their own OnlineInfo are
    // laid out all the same (a writer computes the same numbers).
    Layout layout() const {
        Layout lay;
        int64_t d = 0, s = 0, ib[6] = {0, 0, 0, 0, 0, 0};
        for (const auto& cp : stored_) {
            const Channel& c = *cp;
            ChannelLayout cl;
            cl.index = c.index();
            if (!c.skipsLayout()) {
                if (c.isSingle()) {
                    if (c.calcSingle() != 1) {
                        cl.dbOffset = int32_t(s);
                        cl.hasSVEntry = true;
                        s += 8;
                    }
                } else {
                    if (!c.isAsync() && !c.isDecoded()) {
                        cl.dbOffset = int32_t(d);
                        cl.hasDBPart = true;
                        if (c.divider() < 1) throw std::invalid_argument("divider below 1: " + c.index());
                        d += int64_t(c.sampleBytes() * blockSize_ / c.divider()) * c.arraySize();
                    }
                    for (int l = 0; l < 6; ++l) {
                        if (l < c.firstLevel(startingIBLevel_)) continue;
                        cl.ibOffset[l] = int32_t(ib[l]);
                        ib[l] += c.ibPartBytes(l, startingIBLevel_);
                    }
                }
            }
            lay.channels.push_back(cl);
        }
        lay.dbBytes = int32_t(d);
        for (int l = 0; l < 6; ++l) lay.ibBytes[l] = int32_t(ib[l]);
        lay.svEntries = int32_t(s / 8);
        return lay;
    }

    std::string toXml() const {
        const Layout lay = writeLayout_ ? layout() : Layout();
        XmlNode system("System");
        XmlNode setup("VelocantSetup");
        XmlNode devices = props_;
        devices.name = "Devices";
        if (hasRecordSizes_) {
            devices.add(recordSizes_.node());
        } else if (writeLayout_) {
            OnlineInfo o;
            o.dbOffset = lay.dbBytes;
            o.ibOffsets.assign(lay.ibBytes, lay.ibBytes + 6);
            devices.add(o.node());
        }
        for (const XmlNode& d : devices_) devices.add(WithLayout(d, lay));
        setup.add(devices);
        if (!dataStoreMode_.empty())
            setup.add(XmlNode("Storing").add(XmlNode("Trigger").add("DataStoreMode", dataStoreMode_)));
        if (!deviceNames_.empty()) {
            XmlNode names("DeviceNamesForAnalyze");
            for (const XmlNode& n : deviceNames_) names.add(n);
            setup.add(XmlNode("SystemMonitor").add(names));
        }
        for (const XmlNode& n : setupChildren_) setup.add(WithLayout(n, lay));
        XmlNode storedList("StoredChannels");
        for (const auto& cp : stored_) {
            XmlNode e("Channel");
            e.attr("Index", cp->index());
            if (cp->storedAsyncSamples() >= 0) e.add("AsyncSamples", cp->storedAsyncSamples());
            for (const XmlNode& c : cp->storedChildren()) e.add(c);
            storedList.add(e);
        }
        for (const XmlNode& n : rawStored_) storedList.add(n);
        setup.add(storedList);
        system.add(setup);
        if (variablesPresent_) {
            XmlNode vars("Variables");
            XmlNode vstored("StoredChannels");
            for (const XmlNode& v : variables_) vstored.add(WithLayout(v, lay));
            vars.add(vstored);
            system.add(XmlNode("ProjectSetup").add(vars));
        }
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        system.writeTo(out);
        return out;
    }

private:
    void Register(XmlNode& n) {
        if (n.channel && n.channel->listed()) {
            n.storedId = int(stored_.size());
            stored_.push_back(n.channel);
        }
        for (XmlNode& c : n.children) Register(c);
    }
    XmlNode WithLayout(const XmlNode& n, const Layout& lay) const {
        XmlNode out = n;
        out.children.clear();
        for (const XmlNode& c : n.children) out.children.push_back(WithLayout(c, lay));
        if (writeLayout_ && n.storedId >= 0 && !n.channel->hasOnline() && !n.channel->skipsLayout()) {
            const ChannelLayout& cl = lay.channels[size_t(n.storedId)];
            OnlineInfo o;
            o.dbOffset = cl.dbOffset;
            o.ibOffsets.assign(cl.ibOffset, cl.ibOffset + 6);
            out.add(o.node());
        }
        return out;
    }

    XmlNode props_{"Devices"};
    int blockSize_ = 100;
    int startingIBLevel_ = 0;
    std::string dataStoreMode_;
    OnlineInfo recordSizes_;
    bool hasRecordSizes_ = false;
    bool writeLayout_ = false;
    std::vector<XmlNode> deviceNames_;
    std::vector<XmlNode> devices_;
    std::vector<XmlNode> setupChildren_;
    std::vector<XmlNode> variables_;
    bool variablesPresent_ = true;
    std::vector<std::shared_ptr<const Channel>> stored_;
    std::vector<XmlNode> rawStored_;
};

// The measurement-information document.
inline std::string MeasInfoXml(int measIndex) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MeasIndex>" + std::to_string(measIndex) + "</MeasIndex>";
}

}  // namespace qxkit

#endif
