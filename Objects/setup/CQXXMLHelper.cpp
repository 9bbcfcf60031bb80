#include "setup/CQXXMLHelper.h"

#include <charconv>
#include <climits>
#include <clocale>
#include <locale.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "QXDataReader.h"
#include "setup/CArrayInfo.h"
#include "setup/CNTSettings.h"
#include "setup/CQXChannel.h"
#include "setup/CQXCustomProp.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/QXIndexUtils.h"
#include "setup/XMLDocument.h"
#include "setup/XMLElement.h"
#include "setup/XMLNameKey.h"
#include "setup/XMLNodeView.h"
#include "setup/XMLVariable.h"
#include "streams/CBaseStream.h"
#include "streams/Saturate.h"

namespace {

// Device walks deeper than this come from a damaged document.
constexpr int kMaxWalkDepth = 256;

// Longest element text a channel path is read from; the channel keeps at
// most QXIndexMaxLength characters of it.
constexpr int kPathBuffer = 256;

// Decimal integer as a 32-bit strtol reads it: values beyond the range
// saturate at its limits. The common form, digits with an optional minus
// and not too many of them, is read here; strtoll reads the rest.
int32_t ParseInt32(const char* text) {
    const char* p = text + (*text == '-');
    int64_t v = 0;
    int n = 0;
    for (; n < 18 && p[n] >= '0' && p[n] <= '9'; ++n) v = v * 10 + (p[n] - '0');
    if (n > 0 && !(p[n] >= '0' && p[n] <= '9')) return SaturateInt32(*text == '-' ? -v : v);
    return SaturateInt32(std::strtoll(text, nullptr, 10));
}

// Text content of the first child named key (ignoring case). present tells
// whether that child exists; the result is null when it has no content.
const char* ChildText(XMLElement* e, const char* key, bool* present) {
    if (e == nullptr) {
        if (present) *present = false;
        return nullptr;
    }
    return e->GetChildTextNoCase(key, present);
}

// Conversions of a child's first content text (null: child missing or
// without content, which gives the default).
bool TextToBool(const char* t, bool def) {
    if (t == nullptr) return def;
    // "TRUE" in any letter case; anything else is false.
    static const char kTrue[] = "TRUE";
    for (int i = 0; i < 4; ++i)
        if (t[i] == '\0' || (t[i] & ~0x20) != kTrue[i]) return false;
    return t[4] == '\0';
}
int32_t TextToInt(const char* t, int32_t def) { return t ? ParseInt32(t) : def; }
int64_t TextToInt64(const char* t, int64_t def) {
    if (t == nullptr) return def;
    const int32_t v = ParseInt32(t);
    if (v != INT32_MAX) return v;
    // At the 32-bit limit the text holds a larger value: read all its digits
    // (surrounding white space would count as digits, so it is left out).
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (space(*t)) ++t;
    std::string digits(t);
    while (!digits.empty() && space(digits.back())) digits.pop_back();
    return ato__int64(digits.c_str());
}
// strtod's value in the "C" locale: numbers in the setup document always
// use a decimal point, whatever locale the host sets after the reader set
// "C". A text that is one plain decimal number as a whole is read by
// from_chars, which rounds as correctly as strtod does and is much faster;
// anything else (white space, signs, hexadecimal, infinities, trailing
// text, out of range) by strtod_l.
double TextToDouble(const char* t, double def) {
    if (t == nullptr) return def;
    const char* p = t + (*t == '-');
    if (*p >= '0' && *p <= '9' && !(p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) {
        double v = 0.0;
        const std::from_chars_result r = std::from_chars(t, t + std::strlen(t), v);
        if (r.ec == std::errc() && *r.ptr == '\0') return v;
    }
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c != locale_t(0) ? strtod_l(t, nullptr, c) : std::strtod(t, nullptr);
}
uint32_t TextToColor(const char* t, uint32_t def) {
    if (t == nullptr) return def;
    if (t[0] == '#' && std::strlen(t) == 7) return static_cast<uint32_t>(HexToInteger(t));
    return static_cast<uint32_t>(ParseInt32(t));
}
// A child's text into a text field of the model (a channel's, a storage
// description's, a path buffer), cut to size - 1 characters: def for a
// missing child, "" without content. Written up to its terminator only:
// these fields are never read past it, and CopyStr would clear the rest of
// every one of them, 1.5 KB per channel.
void CopyToField(char* out, const char* t, size_t size) {
    size_t n = 0;
    if (t != nullptr)
        for (; n + 1 < size && t[n] != '\0'; ++n) out[n] = t[n];
    out[n] = '\0';
}
void ChildToField(XMLNodeView c, char* out, size_t size, const char* def) {
    CopyToField(out, c ? c.GetFirstContentText() : def, size);
}

// Typed reads of a child of a view, as the typed readers of an element.
int32_t ViewInt(XMLNodeView e, const char* key, int32_t def) {
    return TextToInt(e.GetChildTextNoCase(key, nullptr), def);
}
int64_t ViewInt64(XMLNodeView e, const char* key, int64_t def) {
    return TextToInt64(e.GetChildTextNoCase(key, nullptr), def);
}
void ViewString(XMLNodeView e, const char* key, char* out, int size, const char* def) {
    bool present = false;
    const char* t = e.GetChildTextNoCase(key, &present);
    CopyStr(out, present ? (t ? t : "") : (def ? def : ""), size);
}

// Storage descriptions from their elements (Fill...Info of the setup model).
// One pass over the children: the first "DBOffset", "BinStream" and
// "AsyncIndex" (names ignoring case) and the "IBStream" entries in order.
void OnlineInfoFrom(XMLNodeView e, CQXOnlineInfo* info) {
    XMLNodeView db, bin, async;
    int level = 0;
    for (XMLNodeView c = e.FirstChild(); c; c = c.NextSibling()) {
        const char* name = c.GetName();
        if (XMLSameNoCase(name, "IBStream")) {
            if (level < CQXOnlineInfo::IBLevelCount && c.GetVariableValue("Level"))
                info->ibOffset[level++] = ViewInt(c, "Offset", 0);
        } else if (!db && XMLSameNoCase(name, "DBOffset")) {
            db = c;
        } else if (!bin && XMLSameNoCase(name, "BinStream")) {
            bin = c;
        } else if (!async && XMLSameNoCase(name, "AsyncIndex")) {
            async = c;
        }
    }
    info->dbOffset = TextToInt(db.GetFirstContentText(), 0);
    for (; level < CQXOnlineInfo::IBLevelCount; ++level) info->ibOffset[level] = 0;
    ChildToField(bin, info->binStreamName, sizeof info->binStreamName, "");
    info->asyncIndex = TextToInt(async.GetFirstContentText(), -1);
}

void OfflineInfoFrom(XMLNodeView e, CQXOfflineInfo* info) {
    ViewString(e, "DBStreamName", info->dbStreamName, sizeof info->dbStreamName, "");
    info->posInDBStream = ViewInt64(e, "PosInDBStream", -1);
    int n = 0;
    for (XMLNodeView c = e.FirstChild(); c && n < CQXOfflineInfo::IBStreamMax; c = c.NextSibling()) {
        if (!c.NameIsNoCase("IBStream") || !c.GetVariableValue("Level")) continue;
        ViewString(c, "IBStreamName", info->ibStreamName[n], sizeof info->ibStreamName[n], "");
        info->posInIBStream[n] = ViewInt64(c, "PosInIBStream", -1);
        ++n;
    }
    info->ibStreamCount = n;
    for (; n < CQXOfflineInfo::IBStreamMax; ++n) {
        info->ibStreamName[n][0] = '\0';
        info->posInIBStream[n] = -1;
    }
    ViewString(e, "NodeStreamName", info->nodeStreamName, sizeof info->nodeStreamName, "");
    info->posInNodeStream = ViewInt64(e, "PosInNodeStream", -1);
    ViewString(e, "RootNodeStreamName", info->rootNodeStreamName, sizeof info->rootNodeStreamName, "");
    info->status = ViewInt(e, "Status", CQXOfflineInfo::StatusOwnStreams);
    info->startPos = ViewInt(e, "StartPos", -1);
    info->endPos = ViewInt(e, "EndPos", -1);
    info->asyncIndex = ViewInt(e, "AsyncIndex", -1);
}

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
const char* const kChannelKeyNames[kChannelKeyCount] = {
    "Used", "Stored", "Index", "Name", "LogicalName", "Unit", "Description", "DisplayColor", "SRDiv", "DataType",
    "SRDivType", "Scale", "Offset", "OrigScale", "OrigOffset", "Async", "ComplexIBBuffers", "SingleValue", "Shown",
    "DisplayFormat", "CalcSingleValue", "ExpectedAsyncRate", "StoredFirstAsyncIBLevel", "ForceSinglePrecision",
    "SigBitCount", "BitCount", "BitsLog", "Bits", "BitNo", "StartBit", "BitLength", "CANDataType", "DataDirection",
    "MultiplexType", "MultiplexValue", "DLC", "RealScale", "RealOffset", "Range", "SecondScale", "ArrayInfo",
    "OfflineInfo", "OnlineInfo", "Properties", "CustomProps"};
// Keys matched by their exact name; the others ignore letter case.
bool ExactKey(int id) { return id == kProperties || id == kCustomProps; }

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

char* NewCopy(const char* s) {
    const size_t n = std::strlen(s);
    char* out = new char[n + 1];
    std::memcpy(out, s, n + 1);
    return out;
}

// Reads the whole stream into a new buffer of *size bytes and a zero byte.
// A stream can claim more than it holds (a damaged container or zip entry),
// so beyond kTrusted bytes the buffer grows only as the bytes arrive, and a
// short stream fails at its end instead of causing one huge allocation.
std::unique_ptr<char[]> ReadWholeStream(CBaseStream* s, size_t* size) {
    const int64_t claimed = s->Size();
    if (claimed < 0) return nullptr;
    s->Seek(0, seekBeginning);
    constexpr int64_t kPiece = 1 << 20;
    constexpr int64_t kTrusted = int64_t(16) << 20;
    int64_t capacity = claimed < kTrusted ? claimed : kTrusted;
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(capacity) + 1]);
    int64_t done = 0;
    while (done < claimed) {
        const int64_t n = claimed - done < kPiece ? claimed - done : kPiece;
        if (done + n > capacity) {
            const int64_t grown = capacity * 2 < claimed ? capacity * 2 : claimed;
            std::unique_ptr<char[]> bigger(new char[static_cast<size_t>(grown) + 1]);
            std::memcpy(bigger.get(), out.get(), static_cast<size_t>(done));
            out = std::move(bigger);
            capacity = grown;
        }
        if (s->Read(out.get() + done, static_cast<int32_t>(n)) != n) return nullptr;
        done += n;
    }
    *size = static_cast<size_t>(done);
    return out;
}

// Parses a stream into doc, which keeps the text its tree lives in; false
// when it does not parse into a usable tree.
bool ParseStream(CBaseStream* s, XMLDocument& doc) {
    size_t size = 0;
    std::unique_ptr<char[]> text = ReadWholeStream(s, &size);
    if (text == nullptr) return false;
    doc.LoadBuffer(std::move(text), size);
    return doc.ParseStatus() != XMLDocument::StatusError && doc.IntegrityTest();
}

// First ";"-separated element of a path.
std::string_view FirstElement(const char* path) {
    const char* sep = std::strchr(path, ';');
    return sep ? std::string_view(path, static_cast<size_t>(sep - path)) : std::string_view(path);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

CQXXMLHelper::CQXXMLHelper()
    : document(nullptr),
      moduleOffline(0),
      moduleName{},
      pluginsSeen(false),
      measIndex(-1),
      sampleRate(1000.0),
      startStoreTime(0.0),
      externalClock(0.0),
      blockSize(100),
      startingIBLevel(0),
      ibRate(20),
      ibRates{100, 20, 20, 20, 20, 20},
      recordSizes(nullptr),
      dataStoreMode(0),
      fileVersion(0),
      deviceNames(nullptr),
      deviceNameCount(0) {}

CQXXMLHelper::~CQXXMLHelper() { CloseFile(); }

void CQXXMLHelper::CloseFile() {
    indexSlots_.clear();
    pathKeys_.clear();
    asyncSamples_.clear();
    nextSamePath_.clear();
    firstSamePath_.clear();
    storedSource_ = nullptr;
    storedBase_ = 0;
    for (CQXChannel* ch : channels) delete ch;
    channels.clear();
    delete recordSizes;
    recordSizes = nullptr;
    delete document;
    document = nullptr;
    delete[] deviceNames;
    deviceNames = nullptr;
    deviceNameCount = 0;
    moduleOffline = 0;
    moduleName[0] = '\0';
    dataStoreMode = 0;
    startingIBLevel = 0;
    pluginsSeen = false;
    walkDepth_ = 0;
    parentValues_ = ParentValues();
}

bool CQXXMLHelper::OpenAndParseFile(CBaseStream* setup, CBaseStream* measInfo, int fileVersion_) {
    // The reader closes before it opens again; a leftover model is released
    // rather than leaked.
    if (document != nullptr || !channels.empty()) CloseFile();
    fileVersion = fileVersion_;
    parentValues_ = ParentValues();
    if (setup == nullptr) return false;

    document = new XMLDocument();
    if (!ParseStream(setup, *document)) {
        delete document;
        document = nullptr;
        return false;
    }

    XMLElement* root = document->GetRootElement();
    XMLElement* system = root ? root->GetElementInSection("System") : nullptr;
    XMLElement* velo = system ? system->GetElementInSection("VelocantSetup") : nullptr;
    FillProperties(velo);
    FillChannelList(system);
    FilterChannelList();

    measIndex = -1;
    if (measInfo == nullptr) return true;
    XMLDocument info;
    if (!ParseStream(measInfo, info)) return false;
    measIndex = ReadInteger(info.GetRootElement(), "MeasIndex", -1);
    return true;
}

// ---------------------------------------------------------------------------
// Channel lookup
// ---------------------------------------------------------------------------

namespace {

// FNV-1a of a path; the table slot is taken from its high bits.
uint32_t PathHash(const char* s, size_t len) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    return h;
}

}  // namespace

void CQXXMLHelper::BuildIndexMap() {
    const size_t n = pathKeys_.size();
    indexSlots_.clear();
    nextSamePath_.assign(n, -1);
    firstSamePath_.assign(n, -1);
    size_t size = 16;
    while (size < n * 2) size *= 2;
    indexSlots_.resize(size);
    std::vector<int32_t> last(size, -1);  // last channel of each slot's chain
    const size_t mask = size - 1;
    for (size_t i = 0; i < n; ++i) {
        const char* path = pathKeys_[i].text;
        const size_t len = std::strlen(path);
        const uint32_t h = PathHash(path, len);
        IndexSlot* slot = FindSlot(path, len, h);
        const int32_t pos = static_cast<int32_t>(i);
        if (slot == nullptr) {
            size_t k = (h * 0x9E3779B1u) & mask;
            while (indexSlots_[k].first >= 0) k = (k + 1) & mask;
            slot = &indexSlots_[k];
            slot->hash = h;
            slot->first = slot->unfilled = pos;
            slot->length = static_cast<int32_t>(len);
        } else {
            nextSamePath_[static_cast<size_t>(last[static_cast<size_t>(slot - indexSlots_.data())])] = pos;
        }
        last[static_cast<size_t>(slot - indexSlots_.data())] = pos;
        firstSamePath_[i] = slot->first;
    }
}

CQXXMLHelper::IndexSlot* CQXXMLHelper::FindSlot(const char* key, size_t len, uint32_t h) {
    const size_t mask = indexSlots_.size() - 1;
    for (size_t k = (h * 0x9E3779B1u) & mask; indexSlots_[k].first >= 0; k = (k + 1) & mask) {
        IndexSlot& slot = indexSlots_[k];
        if (slot.hash == h && static_cast<size_t>(slot.length) == len &&
            std::memcmp(pathKeys_[static_cast<size_t>(slot.first)].text, key, len) == 0)
            return &slot;
    }
    return nullptr;
}

CQXXMLHelper::IndexSlot* CQXXMLHelper::FindSlot(const char* path) {
    if (path == nullptr || indexSlots_.empty()) return nullptr;
    // Only a group element in numeric form or a path longer than a channel
    // keeps needs converting; other paths are looked up as they are.
    size_t len = std::strlen(path);
    const bool plain = len <= static_cast<size_t>(QXIndexMaxLength) && !(path[0] >= '0' && path[0] <= '9') &&
                       std::memchr(path, ':', len) == nullptr;
    char converted[QXIndexMaxLength + 1];
    const char* key = path;
    if (!plain) {
        CQXChannel::ConvertToQXIndex(path, converted);
        key = converted;
        len = std::strlen(key);
    }
    return FindSlot(key, len, PathHash(key, len));
}

CQXChannel* CQXXMLHelper::FindChannelByQXIndex(const char* path, int n) {
    const IndexSlot* slot = FindSlot(path);
    if (slot == nullptr || n < 0) return nullptr;
    int32_t pos = slot->first;
    for (; pos >= 0 && n > 0; --n) pos = nextSamePath_[static_cast<size_t>(pos)];
    return pos < 0 ? nullptr : ChannelAt(static_cast<size_t>(pos));
}

CQXChannel* CQXXMLHelper::ChannelAt(size_t pos) {
    CQXChannel*& ch = channels[pos];
    if (ch == nullptr) {
        ch = new CQXChannel();
        ch->number = static_cast<int32_t>(pos);
        std::memcpy(ch->index, pathKeys_[pos].text, sizeof ch->index);  // the path as SetQXIndex keeps it
        ch->asyncSamples = asyncSamples_[pos];
    }
    return ch;
}

CQXChannel* CQXXMLHelper::FindUnfilledChannel(const char* path) {
    IndexSlot* slot = FindSlot(path);
    if (slot == nullptr) return nullptr;
    // Channels only ever become filled, so the cursor never moves back.
    int32_t& pos = slot->unfilled;
    while (pos >= 0 && channels[static_cast<size_t>(pos)] != nullptr && channels[static_cast<size_t>(pos)]->filled)
        pos = nextSamePath_[static_cast<size_t>(pos)];
    return pos < 0 ? nullptr : ChannelAt(static_cast<size_t>(pos));
}

void CQXXMLHelper::EnterWalk() {
    if (++walkDepth_ > kMaxWalkDepth) {
        walkDepth_ = 0;
        throw FileCorruptException();
    }
}

// ---------------------------------------------------------------------------
// Element lookups and typed readers
// ---------------------------------------------------------------------------

XMLElement* CQXXMLHelper::FindElement(XMLElement* e, const char* name) {
    return e ? e->GetElementInSectionNoCase(name) : nullptr;
}

XMLElement* CQXXMLHelper::FindElement(XMLElement* e, const char* name, const char* attr, const char* value, int n) {
    if (e == nullptr || name == nullptr || attr == nullptr || value == nullptr) return nullptr;
    for (int i = 0; i < e->GetChildrenNum(); ++i) {
        XMLElement* c = e->GetChild(i);
        if (!c->NameIsNoCase(name)) continue;
        XMLVariable* a = c->FindVariable(attr);
        if (a && std::strcmp(a->Value(), value) == 0 && n-- == 0) return c;
    }
    return nullptr;
}

XMLVariable* CQXXMLHelper::FindAttribute(XMLElement* e, const char* name) {
    return e ? e->FindVariable(name) : nullptr;
}

bool CQXXMLHelper::HasAttribute(XMLElement* e, const char* name) { return FindAttribute(e, name) != nullptr; }

bool CQXXMLHelper::IsNodeName(XMLElement* e, const char* name) { return e && name && e->NameIsNoCase(name); }

bool CQXXMLHelper::ReadBool(XMLElement* e, const char* key, bool def) {
    return TextToBool(ChildText(e, key, nullptr), def);
}

int32_t CQXXMLHelper::ReadInteger(XMLElement* e, const char* key, int32_t def) {
    return TextToInt(ChildText(e, key, nullptr), def);
}

uint32_t CQXXMLHelper::ReadUnsignedInt(XMLElement* e, const char* key, uint32_t def) {
    const char* t = ChildText(e, key, nullptr);
    return t ? static_cast<uint32_t>(ParseInt32(t)) : def;
}

int64_t CQXXMLHelper::ReadInt64(XMLElement* e, const char* key, int64_t def) {
    return TextToInt64(ChildText(e, key, nullptr), def);
}

double CQXXMLHelper::ReadDouble(XMLElement* e, const char* key, double def) {
    return TextToDouble(ChildText(e, key, nullptr), def);
}

float CQXXMLHelper::ReadFloat(XMLElement* e, const char* key, float def) {
    return static_cast<float>(TextToDouble(ChildText(e, key, nullptr), def));
}

uint32_t CQXXMLHelper::ReadColor(XMLElement* e, const char* key, uint32_t def) {
    return TextToColor(ChildText(e, key, nullptr), def);
}

void CQXXMLHelper::ReadString(XMLElement* e, const char* key, char* out, int size, const char* def) {
    if (out == nullptr || size < 1) return;
    bool present = false;
    const char* t = ChildText(e, key, &present);
    CopyStr(out, present ? (t ? t : "") : (def ? def : ""), size);
}

int CQXXMLHelper::ReadStringLength(XMLElement* e, const char* key) {
    const char* t = ChildText(e, key, nullptr);
    return t ? static_cast<int>(std::strlen(t)) : 0;
}

char* CQXXMLHelper::AllocateAndReadString(XMLElement* e, const char* key, const char* def) {
    bool present = false;
    const char* t = ChildText(e, key, &present);
    return NewCopy(present ? (t ? t : "") : (def ? def : ""));
}

// ---------------------------------------------------------------------------
// Measurement properties and the stored channel list
// ---------------------------------------------------------------------------

void CQXXMLHelper::FillProperties(XMLElement* setupElement) {
    XMLElement* devices = setupElement ? setupElement->GetElementInSection("Devices") : nullptr;
    sampleRate = ReadDouble(devices, "SampleRate", 1000.0);
    startStoreTime = ReadDouble(devices, "StartStoreTime", 0.0);
    startingIBLevel = ReadInteger(devices, "StartingIBLevel", 0);
    blockSize = ReadInteger(devices, "BlockSize", 100);
    ibRate = ReadInteger(devices, "IBRate", 20);
    externalClock = ReadDouble(devices, "ExternalClock", 0.0);
    SetDefaultIBRates(blockSize, ibRate);

    if (XMLElement* online = FindElement(devices, "OnlineInfo")) {
        if (recordSizes == nullptr) recordSizes = new CQXOnlineInfo();
        FillOnlineInfo(online, recordSizes);
    }

    dataStoreMode = 0;
    XMLElement* storing = setupElement ? setupElement->GetElementInSection("Storing") : nullptr;
    if (XMLElement* trigger = storing ? storing->GetElementInSection("Trigger") : nullptr)
        dataStoreMode = ReadInteger(trigger, "DataStoreMode", 0);

    XMLElement* monitor = setupElement ? setupElement->GetElementInSection("SystemMonitor") : nullptr;
    XMLElement* names = monitor ? monitor->GetElementInSection("DeviceNamesForAnalyze") : nullptr;
    delete[] deviceNames;
    deviceNames = nullptr;
    deviceNameCount = 0;
    if (names != nullptr && names->GetChildrenNum() > 0) {
        const int n = names->GetChildrenNum();
        deviceNames = new char[static_cast<size_t>(n)][DeviceNameSize]();
        deviceNameCount = n;
        for (int i = 0; i < n; ++i) {
            XMLElement* c = names->GetChild(i);
            XMLVariable* idx = c->FindVariable("Index");
            if (idx == nullptr) continue;
            const int32_t k = ParseInt32(idx->Value());
            if (k < 0 || k >= n) continue;
            const char* t = c->GetFirstContentText();
            CopyStr(deviceNames[k], t ? t : "", DeviceNameSize);
        }
    }
}

void CQXXMLHelper::FillChannelList(XMLElement* system) {
    XMLElement* velo = system ? system->GetElementInSection("VelocantSetup") : nullptr;
    XMLElement* stored = velo ? velo->GetElementInSection("StoredChannels") : nullptr;

    storedSource_ = stored;
    storedBase_ = channels.size();
    if (stored != nullptr) {
        for (XMLNodeView c = stored->View().FirstChild(); c; c = c.NextSibling()) {
            if (!c.NameIs("Channel")) continue;
            // The channel itself is made when it is first needed (ChannelAt).
            channels.push_back(nullptr);
            const char* idx = c.GetVariableValue("Index");
            pathKeys_.emplace_back();
            CQXChannel::ConvertToQXIndex(idx ? idx : "", pathKeys_.back().text);
            asyncSamples_.push_back(ViewInt64(c, "AsyncSamples", 0));
        }
    }
    BuildIndexMap();

    if (velo != nullptr) FillOutPutChannels(velo);
    if (XMLElement* project = system ? system->GetElementInSection("ProjectSetup") : nullptr)
        FillVariables(project->GetElementInSection("Variables"));
    StoredChannelsUpdate(stored);

    // A channel that no element filled has no values to initiate or lay out
    // (one that nothing asked for was not even made).
    for (CQXChannel* ch : channels)
        if (ch == nullptr || !ch->filled) throw FileCorruptException();

    for (CQXChannel* ch : channels) {
        ch->Initiate();
        if (!ch->async) ch->firstIBLevel = startingIBLevel;
        // IB levels run from 0 to 5; a first level outside them cannot be
        // located in any IB record.
        if (ch->firstIBLevel < 0 || ch->firstIBLevel >= IBLevelCount) throw FileCorruptException();
    }
    PrepareOnlineInfo();
    ChBinding();
}

void CQXXMLHelper::FilterChannelList() {
    for (size_t i = 0; i < channels.size(); ++i) channels[i]->number = static_cast<int32_t>(i);
}

// ---------------------------------------------------------------------------
// One channel element
// ---------------------------------------------------------------------------

CQXChannel* CQXXMLHelper::FillChannel(XMLElement* e, CQXChannel* ch) {
    if (e == nullptr) return nullptr;
    const ChannelChildren k(e);
    char path[kPathBuffer];
    if (ch == nullptr) {
        const bool used = TextToBool(k.text(kUsed), false);
        const bool stored = TextToBool(k.text(kStored), true);
        ChildToField(k[kIndex], path, sizeof path, "");
        ch = FindUnfilledChannel(path);
        if (ch == nullptr || !used || !stored) return nullptr;
    } else if (ch->isVariable) {
        ChildToField(k[kIndex], path, sizeof path, "");
    } else {
        CopyToField(path, ch->index, sizeof path);
    }

    // A channel filled again (a port found by its path) replaces what the
    // earlier element gave.
    delete[] ch->indexText;
    ch->indexText = nullptr;
    for (CQXCustomProp* p : ch->customProps) delete p;
    ch->customProps.clear();
    for (CArrayInfo* a : ch->arrayAxes) delete a;
    ch->arrayAxes.clear();

    ch->SetSourceElements(e, k.element(kProperties));

    if (XMLElement* custom = k.element(kCustomProps)) {
        for (int i = 0; i < custom->GetChildrenNum(); ++i) {
            XMLElement* p = custom->GetChild(i);
            if (!p->NameIs("Prop")) continue;
            XMLVariable* key = p->FindVariable("Key");
            if (key == nullptr) continue;
            CQXCustomProp* prop = new CQXCustomProp();
            ch->customProps.push_back(prop);
            CopyStr(prop->key, key->Value(), sizeof prop->key);
            if (p->GetElementInSection("Int")) prop->SetInt(ReadInt64(p, "Int", 0));
            if (p->GetElementInSection("ID")) prop->SetInt(ReadInt64(p, "ID", 0));
            if (p->GetElementInSection("Float")) prop->SetFloat(ReadDouble(p, "Float", 0.0));
            if (p->GetElementInSection("String")) {
                char text[CQXCustomProp::StringSize] = {};
                if (ReadStringLength(p, "String") <= CQXCustomProp::StringSize - 1)
                    ReadString(p, "String", text, sizeof text, "");
                prop->SetString(text);
            }
        }
    }

    ch->indexText = NewCopy(path);

    ChildToField(k[kName], ch->name, sizeof ch->name, "");
    ChildToField(k[kLogicalName], ch->logicalName, sizeof ch->logicalName, "");
    ChildToField(k[kUnit], ch->unit, sizeof ch->unit, "");
    ChildToField(k[kDescription], ch->description, sizeof ch->description, "");
    ch->displayColor = TextToColor(k.text(kDisplayColor), 0);
    ch->srDiv = TextToInt(k.text(kSRDiv), 1);
    ch->dataType = TextToInt(k.text(kDataType), CQXChannel::Int16);
    ch->srDivType = TextToInt(k.text(kSRDivType), 0);
    ch->scale = TextToDouble(k.text(kScale), 1.0);
    ch->offset = TextToDouble(k.text(kOffset), 0.0);
    ch->hasOrigScale = k.has(kOrigScale);
    ch->origScale = TextToDouble(k.text(kOrigScale), 1.0);
    ch->origOffset = ch->hasOrigScale ? TextToDouble(k.text(kOrigOffset), 0.0) : 0.0;
    XMLElement* parent = e->GetParent();
    const ParentValues* fromParent = parent ? &ParentValuesOf(parent) : nullptr;
    ch->useCustomScaleForSingleValues = fromParent && fromParent->useCustomScaleForSingleValues;
    ch->async = TextToBool(k.text(kAsync), false);
    ch->complexIBBuffers = TextToBool(k.text(kComplexIBBuffers), false);
    ch->singleValue = TextToBool(k.text(kSingleValue), false);
    ch->shown = TextToBool(k.text(kShown), true);
    ch->displayFormat = TextToInt(k.text(kDisplayFormat), 0);
    ch->calcSingleValue = TextToInt(k.text(kCalcSingleValue), 0);
    ch->expectedAsyncRate = TextToDouble(k.text(kExpectedAsyncRate), 100.0);
    ch->firstIBLevel = TextToInt(k.text(kStoredFirstAsyncIBLevel), 0);
    ch->forceSinglePrecision = TextToBool(k.text(kForceSinglePrecision), false);
    ch->sigBitCount = TextToInt(k.text(kSigBitCount), 0);
    ch->bitCount = TextToInt(k.text(kBitCount), 16);
    ch->bitsLog = TextToInt(k.text(kBitsLog), 99999);
    ch->bitNo = TextToInt(k.text(kBitNo), 0);
    ch->startBit = TextToInt(k.text(kStartBit), 0);
    ch->bitLength = TextToInt(k.text(kBitLength), 15);
    ch->canDataType = TextToInt(k.text(kCANDataType), 0);
    ch->dataDirection = TextToInt(k.text(kDataDirection), 0);
    ch->multiplexType = TextToInt(k.text(kMultiplexType), 0);
    ch->multiplexValue = TextToInt(k.text(kMultiplexValue), 0);
    ch->dlc = TextToInt(k.text(kDLC), 4);
    ch->realScale = TextToDouble(k.text(kRealScale), 1.0);
    ch->realOffset = TextToDouble(k.text(kRealOffset), 0.0);
    ch->range = TextToInt64(k.text(kRange), 0);

    if (ch->bitsLog == 99999) {
        const int64_t bits = TextToInt64(k.text(kBits), 65536);
        ch->bitsLog = bits > 0 ? static_cast<int32_t>(std::log2(static_cast<double>(bits)) + 0.5)
                               : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(bits)));
    }

    ch->amplScale = 1.0;
    ch->amplOffset = 0.0;
    if (fromParent != nullptr) {
        ch->amplScale = fromParent->amplScale;
        ch->amplOffset = fromParent->amplOffset;
        if (fromParent->hasCustomRange) ch->range = fromParent->customRange;
    }

    ch->secondScale = TextToDouble(k.text(kSecondScale), 1.0);
    FillArrayInfo(k.element(kArrayInfo), ch);

    ch->mathOffline = moduleOffline;
    CopyToField(ch->moduleName, moduleName, sizeof ch->moduleName);

    // System monitor channels take their device name from the number after
    // the group element (100 is the first device).
    if (deviceNameCount > 0) {
        char converted[QXIndexMaxLength + 1];
        CQXChannel::ConvertToQXIndex(path, converted);
        if (FirstElement(converted) == "System Monitor") {
            char second[QXIndexMaxLength + 1];
            GetQXIndexAtPos(converted, 2, second);
            const int64_t n = static_cast<int64_t>(ParseInt32(second)) - 100;
            if (n >= 0 && n < deviceNameCount) CopyStr(ch->deviceName, deviceNames[n], sizeof ch->deviceName);
        }
    }

    if (k.has(kOfflineInfo)) {
        if (ch->offlineInfo == nullptr) ch->offlineInfo = new CQXOfflineInfo();
        OfflineInfoFrom(k[kOfflineInfo], ch->offlineInfo);
    }
    if (k.has(kOnlineInfo)) {
        if (ch->onlineInfo == nullptr) ch->onlineInfo = new CQXOnlineInfo();
        OnlineInfoFrom(k[kOnlineInfo], ch->onlineInfo);
    }

    ch->filled = true;
    return ch;
}

const CQXXMLHelper::ParentValues& CQXXMLHelper::ParentValuesOf(XMLElement* parent) {
    if (parentValues_.element != parent) {
        ParentValues v;
        v.element = parent;
        v.useCustomScaleForSingleValues = ReadBool(parent, "UseCustomScaleForSingleValues", false);
        v.amplScale = ReadDouble(parent, "AmplScale", 1.0);
        v.amplOffset = ReadDouble(parent, "AmplOffset", 0.0);
        v.hasCustomRange = FindElement(parent, "CustomRange") != nullptr;
        if (v.hasCustomRange) v.customRange = ReadInt64(parent, "CustomRange", 0);
        parentValues_ = v;
    }
    return parentValues_;
}

void CQXXMLHelper::FillArrayInfo(XMLElement* arrayInfo, CQXChannel* ch) {
    if (arrayInfo == nullptr || ch == nullptr) return;
    ch->itemChannels = ReadBool(arrayInfo, "ItemChannels", false);
    ch->storeIB = ReadBool(arrayInfo, "StoreIB", false);
    ch->maxIBArraySize = ReadInteger(arrayInfo, "MaxIBArraySize", 512);
    for (int i = 0; i < arrayInfo->GetChildrenNum(); ++i) {
        XMLElement* a = arrayInfo->GetChild(i);
        if (!a->NameIsNoCase("Axis")) continue;
        CArrayInfo* axis = new CArrayInfo();
        ch->arrayAxes.push_back(axis);
        axis->index = static_cast<int32_t>(ch->arrayAxes.size() - 1);
        axis->size = ReadInteger(a, "Size", 1);
        ReadString(a, "Name", axis->name, sizeof axis->name, "");
        ReadString(a, "Unit", axis->unit, sizeof axis->unit, "");
        axis->axisType = ReadInteger(a, "AxisType", CArrayInfo::AxisNone);
        axis->prec = ReadInteger(a, "Prec", 0);
        const char* values = nullptr;
        if (axis->axisType == CArrayInfo::AxisListed) {
            values = ChildText(a, "FloatValues", nullptr);
            axis->SetValues(values ? values : "");
        } else if (axis->axisType == CArrayInfo::AxisLinear) {
            axis->start = ReadDouble(a, "Start", 0.0);
            axis->step = ReadDouble(a, "Step", 1.0);
        } else if (axis->axisType == CArrayInfo::AxisText) {
            values = ChildText(a, "StringValues", nullptr);
            axis->SetValues(values ? values : "");
        }
    }
}

// ---------------------------------------------------------------------------
// Device tree
// ---------------------------------------------------------------------------

void CQXXMLHelper::FillOutPutChannels(XMLElement* e) {
    if (e == nullptr) return;
    EnterWalk();
    bool videoRead = false;
    for (int i = 0; i < e->GetChildrenNum(); ++i) {
        XMLElement* c = e->GetChild(i);
        if (c->NameIs("OutputChannel")) {
            FillChannel(c, nullptr);
            continue;
        }
        if (c->NameIs("Port") && c->FindVariable("Index") && c->FindVariable("DICount")) {
            FillDIPort(c);
            continue;
        }
        XMLVariable* type = c->NameIs("Device") ? c->FindVariable("Type") : nullptr;
        if (type != nullptr) {
            const std::string_view t(type->Value());
            if (t == "CAN") {
                FillCANDevice(c);
            } else if (t == "Video" && !videoRead) {
                // The second video device of the element carries the channels.
                XMLElement* video = nullptr;
                int seen = 0;
                for (int j = 0; j < e->GetChildrenNum() && video == nullptr; ++j) {
                    XMLElement* d = e->GetChild(j);
                    XMLVariable* dt = d->NameIs("Device") ? d->FindVariable("Type") : nullptr;
                    if (dt && std::strcmp(dt->Value(), "Video") == 0 && seen++ == 1) video = d;
                }
                FillVideoDevice(video ? video : c);
                videoRead = true;
            } else if (t == "Import" || t == "RT") {
                FillImportDeviceOrRT(c);
            } else if (t == "Event log" || t == "Control channels" || t == "Daq/Additional") {
                for (int j = 0; j < c->GetChildrenNum(); ++j) FillChannel(c->GetChild(j), nullptr);
            } else if (t == "Remote") {
                FillRemote(c);
            } else if (t == "MathOld") {
                FillMathOld(c);
            } else if (t == "Plugins") {
                pluginsSeen = true;
                FillPlugins(c);
            } else if (t == "DAQ Out") {
                FillDAQOut(c);
            } else if (t == "CNT") {
                FillCNT(c);
            } else if (t == "cirqLAB") {
                FillCirqLAB(c);
            } else {
                FillOutPutChannels(c);
            }
            continue;
        }
        if (c->NameIs("SystemMonitor")) {
            FillSystemMonitor(c);
        } else if (c->NameIs("Math") && e->NameIs("Math")) {
            FillMathModule(c);
        } else if (c->NameIs("Plugins") && pluginsSeen) {
            // already read through the plug-in device
        } else {
            FillOutPutChannels(c);
        }
    }
    LeaveWalk();
}

namespace {
void FillSlots(CQXXMLHelper& h, XMLElement* device) {
    if (device == nullptr) return;
    for (int i = 0; i < device->GetChildrenNum(); ++i)
        if (device->GetChild(i)->NameIs("Slot")) h.FillChannel(device->GetChild(i), nullptr);
}
}  // namespace

void CQXXMLHelper::FillVideoDevice(XMLElement* device) { FillSlots(*this, device); }
void CQXXMLHelper::FillImportDeviceOrRT(XMLElement* device) { FillSlots(*this, device); }
void CQXXMLHelper::FillDAQOut(XMLElement* device) { FillSlots(*this, device); }
void CQXXMLHelper::FillCirqLAB(XMLElement* device) { FillSlots(*this, device); }

void CQXXMLHelper::FillMathOld(XMLElement* device) {
    if (device == nullptr) return;
    for (int i = 0; i < device->GetChildrenNum(); ++i) FillChannel(device->GetChild(i), nullptr);
}

void CQXXMLHelper::FillPlugins(XMLElement* device) {
    if (device == nullptr) return;
    EnterWalk();
    for (int i = 0; i < device->GetChildrenNum(); ++i) {
        XMLElement* c = device->GetChild(i);
        if (c->NameIs("OutputChannel")) {
            FillChannel(c, nullptr);
        } else if (c->NameIs("Slot")) {
            if (FillChannel(c, nullptr) == nullptr) FillPlugins(c);
        } else {
            FillPlugins(c);
        }
    }
    LeaveWalk();
}

void CQXXMLHelper::FillSystemMonitor(XMLElement* e) {
    if (e == nullptr) return;
    EnterWalk();
    for (int i = 0; i < e->GetChildrenNum(); ++i) {
        XMLElement* c = e->GetChild(i);
        if (c->NameIs("OutputChannel")) {
            FillChannel(c, nullptr);
        } else if (c->NameIs("Slot")) {
            if (FillChannel(c, nullptr) == nullptr) FillSystemMonitor(c);
        }
    }
    LeaveWalk();
}

void CQXXMLHelper::FillRemote(XMLElement* device) {
    if (device == nullptr) return;
    EnterWalk();
    for (int i = 0; i < device->GetChildrenNum(); ++i) {
        XMLElement* c = device->GetChild(i);
        if (c->NameIs("OutputChannel")) {
            if (CQXChannel* ch = FillChannel(c, nullptr)) ch->isRemote = true;
        } else {
            FillRemote(c);
        }
    }
    LeaveWalk();
}

void CQXXMLHelper::FillMathModule(XMLElement* module) {
    if (module == nullptr) return;
    moduleOffline = ReadInteger(module, "Offline", 0);
    ReadString(module, "Name", moduleName, sizeof moduleName, "");
    FillOutPutChannels(module);
    moduleOffline = 0;
    moduleName[0] = '\0';
}

void CQXXMLHelper::FillDIPort(XMLElement* port) {
    if (port == nullptr) return;
    char idx[10] = {};
    char count[10] = {};
    if (XMLVariable* v = port->FindVariable("Index")) CopyStr(idx, v->Value(), sizeof idx);
    if (XMLVariable* v = port->FindVariable("DICount")) CopyStr(count, v->Value(), sizeof count);
    char path[QXIndexMaxLength + 1];
    CopyStr(path, "DI;", sizeof path);
    AppendStr(path, idx);
    CQXChannel* ch = FindChannelByQXIndex(path);
    if (ch == nullptr) return;
    FillChannel(port, ch);
    ch->diCount = ParseInt32(count);
    ch->dataType = ch->diCount > 16 ? CQXChannel::Int32 : ch->diCount >= 9 ? CQXChannel::Int16 : CQXChannel::Int8;
}

void CQXXMLHelper::FillCANDevice(XMLElement* device) {
    if (device == nullptr) return;
    for (int i = 0; i < device->GetChildrenNum(); ++i) {
        XMLElement* port = device->GetChild(i);
        if (!port->NameIs("Port")) continue;
        const bool decoded = ReadBool(port, "StoreDecoded", false);
        for (int j = 0; j < port->GetChildrenNum(); ++j) {
            XMLElement* m = port->GetChild(j);
            const bool isPortChannel = m->NameIs("PortChannel");
            if (!(m->NameIs("Message") || isPortChannel || m->NameIs("MsgCountChannelNode") ||
                  m->NameIs("BadMsgCountChannelNode")))
                continue;
            CQXChannel* ch = FillChannel(m, nullptr);
            if (ch == nullptr) continue;
            if (isPortChannel) ch->portChannel = true;
            ch->async = true;
            for (int k = 0; k < m->GetChildrenNum(); ++k) {
                XMLElement* o = m->GetChild(k);
                if (!o->NameIs("OutputChannel")) continue;
                char id[QXIndexMaxLength + 1];
                ReadString(o, "UniqueId", id, sizeof id, "6");
                std::string path(ch->index);
                path += ';';
                path += id;
                CQXChannel* sub = FindChannelByQXIndex(path.c_str());
                if (sub == nullptr) continue;
                FillChannel(o, sub);
                sub->async = true;
                sub->canDecoded = decoded;
            }
        }
    }
}

void CQXXMLHelper::FillVariables(XMLElement* variables) {
    XMLElement* stored = variables ? variables->GetElementInSection("StoredChannels") : nullptr;
    if (stored == nullptr) return;
    for (int i = 0; i < stored->GetChildrenNum(); ++i) {
        XMLElement* v = stored->GetChild(i);
        if (!v->NameIs("VariableChannel")) continue;
        char path[kPathBuffer];
        ReadString(v, "Index", path, sizeof path, "");
        CQXChannel* ch = FindUnfilledChannel(path);
        if (ch == nullptr) throw FileCorruptException();
        ch->isVariable = true;
        FillChannel(v, ch);
        ch->singleValue = ReadBool(v, "SingleValue", true);
        if (ch->offlineInfo != nullptr) ch->offlineInfo->status = ReadInteger(v, "Offline", 0);
    }
}

// ---------------------------------------------------------------------------
// Counters
// ---------------------------------------------------------------------------

void CQXXMLHelper::FillCNT(XMLElement* device) {
    if (device == nullptr) return;
    for (int i = 0; i < device->GetChildrenNum(); ++i) {
        XMLElement* d = device->GetChild(i);
        CNTSettings s;
        s.periodBaseClock = ReadInt64(d, "PeriodBaseClock", 40000000);
        std::vector<CQXChannel*> outputs;
        for (int j = 0; j < d->GetChildrenNum(); ++j)
            if (d->GetChild(j)->NameIs("OutputChannel")) outputs.push_back(FillChannel(d->GetChild(j), nullptr));
        // Older files carry no usable counter settings.
        if (fileVersion <= 7302) continue;

        if (XMLElement* sensor = FindElement(d, "Sensor")) {
            CNTSensor& sn = s.sensor;
            sn.sensorType = ReadInteger(sensor, "SensorType", INT32_MAX);
            sn.linearPulsesPerMM = ReadFloat(sensor, "LinearPulsesPerMM", 10.0f);
            if (ReadStringLength(sensor, "LinOutputUnit") < static_cast<int>(sizeof sn.linOutputUnit))
                ReadString(sensor, "LinOutputUnit", sn.linOutputUnit, sizeof sn.linOutputUnit, "");
            sn.encPulsesPerRev = ReadInteger(sensor, "EncPulsesPerRev", INT32_MAX);
            sn.encoderMode = ReadInteger(sensor, "EncoderMode", 0);
            sn.resGap1 = ReadFloat(sensor, "ResGap1", 0.0f);
            if (XMLElement* sectors = FindElement(sensor, "Sectors")) {
                sn.sectors.reserve(static_cast<size_t>(sectors->GetChildrenNum()));
                for (int k = 0; k < sectors->GetChildrenNum(); ++k) {
                    XMLElement* sec = sectors->GetChild(k);
                    sn.sectors.emplace_back(ReadInteger(sec, "Teeth", INT32_MAX), ReadInteger(sec, "Gap", INT32_MAX));
                }
            } else {
                static const char* const kTeeth[3] = {"Teeth1", "Teeth2", "Teeth3"};
                static const char* const kGap[3] = {"Gap1", "Gap2", "Gap3"};
                for (int k = 0; k < 3; ++k) {
                    const int32_t teeth = ReadInteger(sensor, kTeeth[k], INT32_MAX);
                    const int32_t gap = ReadInteger(sensor, kGap[k], INT32_MAX);
                    if (teeth != 0 && teeth != INT32_MAX && gap != INT32_MAX) sn.sectors.emplace_back(teeth, gap);
                }
            }
        }
        s.baseMode = ReadInteger(d, "BaseMode", 0);
        s.timingMode = ReadInteger(d, "TimingMode", 0);
        s.countingMode = ReadInteger(d, "CountingMode", 0);
        s.timingUnit1 = ReadInteger(d, "TimingUnit1", 1);
        s.timingUnit2 = ReadInteger(d, "TimingUnit2", 1);
        s.frequencyUnit = ReadInteger(d, "FrequencyUnit", 0);
        s.angleFrequencyUnit = ReadInteger(d, "AngleFrequencyUnit", 0);
        s.linFrequencyUnit = ReadInteger(d, "LinFrequencyUnit", 0);
        s.cntEncoder = ReadInteger(d, "CntEncoder", 0);
        s.cntEncoderPulses = ReadInteger(d, "CntEncoderPulses", 360);
        s.countingUnit = ReadInteger(d, "CountingUnit", 0);
        s.gateTime = ReadInteger(d, "GateTime", 0);
        CalculateCNTScaling(outputs, s);
    }
}

void CQXXMLHelper::setUnitIfScale1(CQXChannel* ch, const char* unit) {
    if (ch != nullptr && ch->scale == 1.0) CopyStr(ch->unit, unit, sizeof ch->unit);
}

namespace {

// The counter output at position i, or null for an empty or missing slot.
CQXChannel* Out(const std::vector<CQXChannel*>& outputs, size_t i) { return i < outputs.size() ? outputs[i] : nullptr; }

// A factor num / den; a zero denominator (a setting that is not given)
// leaves the factor as it is rather than making it infinite.
void SetRatio(CQXChannel* ch, double num, double den) {
    if (ch != nullptr && den != 0.0) ch->secondScale = num / den;
}
void SetFactor(CQXChannel* ch, double f) {
    if (ch != nullptr) ch->secondScale = f;
}
void ForceUnit(CQXChannel* ch, const char* unit) {
    if (ch != nullptr) CopyStr(ch->unit, unit, sizeof ch->unit);
}
void ForceUnit(CQXChannel* ch, const std::string& unit) { ForceUnit(ch, unit.c_str()); }

// Frequency output of a rotating sensor: RPM or Hz.
void AngleFrequency(CQXChannel* ch, int32_t unit) {
    if (unit == 0) {
        CQXXMLHelper::setUnitIfScale1(ch, "RPM");
        SetFactor(ch, 60.0);
    } else if (unit == 1) {
        CQXXMLHelper::setUnitIfScale1(ch, "Hz");
        SetFactor(ch, 1.0);
    }
}

// Period output: msec, usec or s of the period base clock.
void PeriodOutput(CQXChannel* ch, int32_t unit, double clock) {
    if (unit == 1) {
        CQXXMLHelper::setUnitIfScale1(ch, "msec");
        SetRatio(ch, 1000.0, clock);
    } else if (unit == 2) {
        CQXXMLHelper::setUnitIfScale1(ch, "usec");
        SetRatio(ch, 1000000.0, clock);
    } else if (unit == 0) {
        CQXXMLHelper::setUnitIfScale1(ch, "s");
        SetRatio(ch, 1.0, clock);
    }
}

int EncoderMultiplier(int32_t cntEncoder) { return cntEncoder == 1 ? 2 : cntEncoder == 2 ? 4 : 1; }

}  // namespace

void CQXXMLHelper::CalculateCNTScaling(const std::vector<CQXChannel*>& outputs, const CNTSettings& s) {
    for (CQXChannel* ch : outputs)
        if (ch != nullptr) ch->secondScale = 1.0;
    CQXChannel* out0 = Out(outputs, 0);
    CQXChannel* out1 = Out(outputs, 1);
    const CNTSensor& sn = s.sensor;

    if (s.baseMode == 0) {
        const int type = sn.sensorType;
        const double m = (type == 0 || type == 6) ? EncoderMultiplier(s.cntEncoder) : 1;
        if (outputs.size() < 2) return;
        const double ppr = sn.getPPR(true);
        if (type == 6 || type == 7) {
            const double lp = sn.linearPulsesPerMM;
            const std::string unit(sn.linOutputUnit);
            if (out0 != nullptr) {
                SetRatio(out0, 1.0 / m, lp);
                ForceUnit(out0, unit);
            }
            if (out1 == nullptr) return;
            if (s.linFrequencyUnit == 0) {
                SetRatio(out1, 1.0 / m, lp);
                ForceUnit(out1, unit + "/s");
            } else if (s.linFrequencyUnit == 1) {
                SetRatio(out1, 60.0 / m, lp);
                ForceUnit(out1, unit + "/min");
            } else if (s.linFrequencyUnit == 2) {
                SetRatio(out1, 3600.0 / m, lp);
                ForceUnit(out1, unit + "/h");
            }
        } else if (type == 4 || type == 5 || type == 8) {
            const double den = type == 8 ? ppr + sn.resGap1 : ppr;
            if (s.countingUnit == 1) {
                setUnitIfScale1(out0, "Degrees");
                SetRatio(out0, 360.0, den);
            } else if (s.countingUnit == 2) {
                setUnitIfScale1(out0, "Pulses");
                SetFactor(out0, 1.0);
            } else if (s.countingUnit == 0) {
                setUnitIfScale1(out0, "Revs");
                SetRatio(out0, 1.0, den);
            }
            AngleFrequency(out1, s.angleFrequencyUnit);
        } else if (type == 1) {
            if (s.countingUnit == 1) {
                setUnitIfScale1(out0, "Degrees");
                SetFactor(out0, 1.0);
            } else if (s.countingUnit == 2) {
                setUnitIfScale1(out0, "Pulses");
                SetFactor(out0, 1.0 / 360.0);
            } else if (s.countingUnit == 0) {
                setUnitIfScale1(out0, "Revs");
                SetFactor(out0, 1.0 / 360.0);
            }
            AngleFrequency(out1, s.angleFrequencyUnit);
        } else {
            if (s.countingUnit == 1) {
                setUnitIfScale1(out0, "Degrees");
                SetRatio(out0, 360.0, ppr * m);
            } else if (s.countingUnit == 2) {
                setUnitIfScale1(out0, "Pulses");
                SetFactor(out0, 1.0);
            } else if (s.countingUnit == 0) {
                setUnitIfScale1(out0, "Revs");
                SetRatio(out0, 1.0, ppr * m);
            }
            if (s.angleFrequencyUnit == 0) {
                setUnitIfScale1(out1, "RPM");
                SetRatio(out1, 60.0, ppr * m);
            } else if (s.angleFrequencyUnit == 1) {
                setUnitIfScale1(out1, "Hz");
                SetRatio(out1, 1.0, ppr * m);
            }
        }
        return;
    }

    if (s.baseMode == 1) {
        if (outputs.size() >= 2) {
            if (s.frequencyUnit == 1) {
                SetFactor(out1, 0.001);
                setUnitIfScale1(out1, "kHz");
            } else if (s.frequencyUnit == 2) {
                SetFactor(out1, 0.000001);
                setUnitIfScale1(out1, "MHz");
            } else if (s.frequencyUnit == 0) {
                setUnitIfScale1(out1, "Hz");
                SetFactor(out1, 1.0);
            }
        }
        if (s.countingMode != 3) return;
        int64_t n = int64_t(EncoderMultiplier(s.cntEncoder)) * s.cntEncoderPulses;
        if (n < 1) n = 1;
        const double nd = static_cast<double>(n);
        if (s.countingUnit == 1) {
            setUnitIfScale1(out0, "Degrees");
            SetFactor(out0, 360.0 / nd);
        } else if (s.countingUnit == 2) {
            setUnitIfScale1(out0, "Pulses");
            SetFactor(out0, 1.0);
        } else if (s.countingUnit == 0) {
            setUnitIfScale1(out0, "Revs");
            SetFactor(out0, 1.0 / nd);
        }
        if (outputs.size() >= 2 && out1 != nullptr) out1->secondScale /= nd;
        return;
    }

    if (s.baseMode == 2) {
        const double clock = static_cast<double>(s.periodBaseClock);
        if (s.timingMode == 4) {
            AngleFrequency(out0, s.angleFrequencyUnit);
            if (s.gateTime > 0 && out0 != nullptr) out0->secondScale = 1000.0 * out0->secondScale / s.gateTime;
        } else {
            PeriodOutput(out0, s.timingUnit1, clock);
        }
        size_t k = 1;
        if (s.timingMode == 2) {
            PeriodOutput(out1, s.timingUnit2, clock);
            k = 2;
        }
        CQXChannel* outK = Out(outputs, k);
        if (s.frequencyUnit == 1) {
            ForceUnit(outK, "kHz");
            SetFactor(outK, 0.001);
        } else if (s.frequencyUnit == 2) {
            ForceUnit(outK, "MHz");
            SetFactor(outK, 0.000001);
        } else if (s.frequencyUnit == 0) {
            ForceUnit(outK, "Hz");
            SetFactor(outK, 1.0);
        }
    }
}

// ---------------------------------------------------------------------------
// Storage binding
// ---------------------------------------------------------------------------

void CQXXMLHelper::FillOnlineInfo(XMLElement* e, CQXOnlineInfo* info) {
    if (e == nullptr || info == nullptr) return;
    OnlineInfoFrom(e->View(), info);
}

void CQXXMLHelper::FillOfflineInfo(XMLElement* e, CQXOfflineInfo* info) {
    if (e == nullptr || info == nullptr) return;
    OfflineInfoFrom(e->View(), info);
}

void CQXXMLHelper::StoredChannelsUpdate(XMLElement* storedChannels) {
    if (storedChannels == nullptr) return;
    // The list the channels were made from needs no lookups: its n-th
    // "Channel" element made channel storedBase_ + n, and the first channel
    // with that one's path is the one its "Index" finds.
    const bool madeFrom = storedChannels == storedSource_;
    size_t made = storedBase_;
    for (XMLNodeView c = storedChannels->View().FirstChild(); c; c = c.NextSibling()) {
        if (!c.NameIs("Channel")) continue;
        CQXChannel* ch = nullptr;
        if (madeFrom && made < firstSamePath_.size()) {
            // A channel not made yet was filled by no element, which makes
            // the document unusable right after this pass.
            ch = channels[static_cast<size_t>(firstSamePath_[made++])];
        } else {
            const char* idx = c.GetVariableValue("Index");
            ch = FindChannelByQXIndex(idx ? idx : "");
        }
        if (ch == nullptr) continue;
        // One pass over the element's children for the keys read here (names
        // ignoring case, the first of each).
        XMLNodeView amplScale, amplOffset, online;
        bool amplifier = false;
        for (XMLNodeView k = c.FirstChild(); k; k = k.NextSibling()) {
            const char* name = k.GetName();
            if (XMLSameNoCase(name, "AmplScale")) {
                amplifier = true;
                if (!amplScale) amplScale = k;
            } else if (XMLSameNoCase(name, "AmplOffset")) {
                amplifier = true;
                if (!amplOffset) amplOffset = k;
            } else if (XMLSameNoCase(name, "OnlineInfo")) {
                if (!online) online = k;
            } else if (XMLSameNoCase(name, "AmplifierScaleMin") || XMLSameNoCase(name, "AmplifierScaleMax") ||
                       XMLSameNoCase(name, "AmplShortInfo")) {
                amplifier = true;
            }
        }
        if (amplifier) {
            ch->amplScale = TextToDouble(amplScale.GetFirstContentText(), 1.0);
            ch->amplOffset = TextToDouble(amplOffset.GetFirstContentText(), 0.0);
        }
        if (online) {
            if (ch->onlineInfo == nullptr) ch->onlineInfo = new CQXOnlineInfo();
            OnlineInfoFrom(online, ch->onlineInfo);
        }
    }
}

void CQXXMLHelper::PrepareOnlineInfo() {
    if (recordSizes != nullptr) return;
    // Totals are kept in 64 bits; a layout that does not fit the 32-bit
    // offsets of the stored records is a damaged document.
    int64_t d = 0, sv = 0;
    int64_t ib[IBLevelCount] = {0, 0, 0, 0, 0, 0};
    for (CQXChannel* ch : channels) {
        if (ch->mathOffline != 0) continue;
        delete ch->onlineInfo;
        ch->onlineInfo = new CQXOnlineInfo();
        if (ch->singleValue) {
            if (ch->calcSingleValue != 1) {
                ch->onlineInfo->dbOffset = static_cast<int32_t>(sv);
                sv += 8;
                if (sv > INT32_MAX) throw FileCorruptException();
            }
            continue;
        }
        if (!ch->async && !ch->decodedFromParent) {
            if (ch->srDiv < 1) throw FileCorruptException();
            const int64_t perBlock = int64_t(ch->GetSampleBytes()) * blockSize;
            if (perBlock < 0 || perBlock > INT32_MAX) throw FileCorruptException();
            const int64_t part = (perBlock / ch->srDiv) * ch->GetArraySize();
            if (part > INT32_MAX - d) throw FileCorruptException();
            ch->onlineInfo->dbOffset = static_cast<int32_t>(d);
            d += part;
        }
        for (int level = 0; level < IBLevelCount; ++level) {
            if (level < ch->firstIBLevel) continue;
            const int64_t size = ch->GetIBRecSize(level);
            if (size < 0 || size > INT32_MAX - ib[level]) throw FileCorruptException();
            ch->onlineInfo->ibOffset[level] = static_cast<int32_t>(ib[level]);
            ib[level] += size;
        }
    }
    recordSizes = new CQXOnlineInfo();
    recordSizes->dbOffset = static_cast<int32_t>(d);
    for (int level = 0; level < IBLevelCount; ++level) recordSizes->ibOffset[level] = static_cast<int32_t>(ib[level]);
}

void CQXXMLHelper::ChBinding() {
    // Last port (DI) and last message channel (CAN) per path key, so that each
    // sub-channel finds its parent without a search of the list.
    std::unordered_map<std::string, CQXChannel*> ports, messages;
    char e2[QXIndexMaxLength + 1], e3[QXIndexMaxLength + 1];
    auto key2 = [&](const CQXChannel* ch) {
        GetQXIndexAtPos(ch->index, 2, e2);
        return std::string(e2);
    };
    auto key23 = [&](const CQXChannel* ch) {
        GetQXIndexAtPos(ch->index, 2, e2);
        GetQXIndexAtPos(ch->index, 3, e3);
        std::string k(e2);
        k += ';';
        k += e3;
        return k;
    };
    for (CQXChannel* ch : channels) {
        if (ch->decodedFromParent) continue;
        if (ch->group == CQXChannel::GroupDI) ports[key2(ch)] = ch;
        else if (ch->group == CQXChannel::GroupCAN && ch->IsCANMsg()) messages[key23(ch)] = ch;
    }
    for (CQXChannel* ch : channels) {
        if (!ch->decodedFromParent) continue;
        if (ch->group == CQXChannel::GroupDI) {
            auto it = ports.find(key2(ch));
            if (it == ports.end()) throw FileCorruptException();
            ch->parent = it->second;
        } else if (ch->group == CQXChannel::GroupCAN) {
            auto it = messages.find(key23(ch));
            if (it == messages.end()) throw FileCorruptException();
            ch->parent = it->second;
        }
    }
}

void CQXXMLHelper::SetDefaultIBRates(int blockSize_, int ibRate_) {
    ibRates[0] = blockSize_;
    for (int i = 1; i < IBLevelCount; ++i) ibRates[i] = ibRate_;
}

int32_t CQXXMLHelper::GetIBAbsRate(int level) const {
    if (level < 0) return 1;
    int64_t r = 1;
    for (int i = 0; i <= level && i < IBLevelCount; ++i) r = SaturateInt32(r * ibRates[i]);
    return static_cast<int32_t>(r);
}

int32_t CQXXMLHelper::GetIBAbsMidRate(int level) const {
    int64_t r = 1;
    for (int i = 1; i <= level && i < IBLevelCount; ++i) r = SaturateInt32(r * ibRates[i]);
    return static_cast<int32_t>(r);
}
