#include "setup/CQXChannel.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "setup/CArrayInfo.h"
#include "setup/CQXCustomProp.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/IBRecordLayout.h"
#include "setup/QXIndexUtils.h"
#include "setup/XMLElement.h"
#include "streams/CStream.h"
#include "common/LittleEndian.h"
#include "common/Saturate.h"

namespace {

// A stored value of any width, read as Le32/Le64 read theirs.
template <typename T>
T Load(const void* p) {
    // Copied bytewise because samples are packed at arbitrary offsets, where reading through a
    // cast pointer would break the alignment and aliasing rules.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Appends src to dst[0 .. size - 1], keeping dst terminated.
void AppendBounded(char* dst, size_t size, const char* src) {
    // dst must already be terminated. One byte is held back for the terminator and text that does
    // not fit is cut: with size 8 and "abcde" in dst, appending "xyz" adds only "xy".
    size_t len = std::strlen(dst);
    while (*src && len + 1 < size) dst[len++] = *src++;
    dst[len] = '\0';
}

// The lowest n bits set, so 5 gives 0x1F. A width of 32 is a case of its own because shifting a
// 32-bit value by 32 is undefined.
constexpr uint32_t MakeCut(int n) { return n == 0 ? 0u : (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1u)); }
// Only the top bit of an n-bit field, its sign bit: 5 gives 0x10.
constexpr uint32_t MakeBit(int n) { return n == 0 ? 0u : (1u << (n - 1)); }
// The sign bit and everything above it: 5 gives 0xFFFFFFF0. ORed onto a negative n-bit value, it
// extends the sign to 32 bits.
constexpr uint32_t MakeSigned(int n) { return n == 0 ? 0u : ~MakeCut(n - 1); }

}  // namespace

// Bytes per sample, looked up by data type code, so the entries have to stay in the order of those
// codes.
const int32_t CQXChannel::DataTypeSizeArr[CQXChannel::DataTypeCount] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8,
                                                                         16, 4, 16, 12, 72, 8, 16, 32, 64};

#define QX_MASK_ROW(F)                                                                                     \
    {F(0),  F(1),  F(2),  F(3),  F(4),  F(5),  F(6),  F(7),  F(8),  F(9),  F(10), F(11), F(12), F(13),  \
     F(14), F(15), F(16), F(17), F(18), F(19), F(20), F(21), F(22), F(23), F(24), F(25), F(26), F(27),  \
     F(28), F(29), F(30), F(31), F(32)}
// Indexed by a bit width from 0 to 32, hence 33 entries; DecodeCANCh rejects longer signals before
// it looks anything up.
const uint32_t CQXChannel::CutMask[33] = QX_MASK_ROW(MakeCut);
const uint32_t CQXChannel::BitMask[33] = QX_MASK_ROW(MakeBit);
const uint32_t CQXChannel::SignedMask[33] = QX_MASK_ROW(MakeSigned);
#undef QX_MASK_ROW

CQXChannel::CQXChannel()
    : number(0),
      indexLevel(0),
      group(0),
      displayColor(0),
      dataType(Int16),
      scale(1.0),
      offset(0.0),
      useCustomScaleForSingleValues(false),
      hasOrigScale(false),
      origOffset(0.0),
      origScale(1.0),
      async(false),
      complexIBBuffers(false),
      singleValue(false),
      isVariable(false),
      srDiv(1),
      displayFormat(0),
      isRemote(false),
      channelXML(nullptr),
      propertiesXML(nullptr),
      indexText(nullptr),
      offlineInfo(nullptr),
      onlineInfo(nullptr),
      binStream(nullptr),
      mathOffline(0),
      itemChannels(false),
      storeIB(false),
      maxIBArraySize(512),
      srDivType(0),
      expectedAsyncRate(100.0),
      firstIBLevel(0),
      asyncSamples(0),
      filled(false),
      forceSinglePrecision(false),
      sigBitCount(0),
      bitCount(16),
      bitsLog(16),
      shown(true),
      inChannelList(false),
      inTextList(false),
      inBinaryList(false),
      decodedFromParent(false),
      messageChannel(false),
      calcSingleValue(0),
      parent(nullptr),
      range(0),
      amplScale(1.0),
      amplOffset(0.0),
      aiScale(1.0),
      aiOffset(0.0),
      secondScale(1.0),
      cntScale(1.0),
      cntOffset(0.0),
      diCount(0),
      bitNo(0),
      startBit(0),
      bitLength(15),
      canDataType(0),
      dataDirection(0),
      multiplexType(0),
      multiplexValue(0),
      canFirstByte(0),
      canLastByte(0),
      canFirstShift(0),
      canBitLength(0),
      canByteCount(0),
      portChannel(false),
      dlc(4),
      canDecoded(false),
      realScale(1.0),
      realOffset(0.0) {
    // Texts start empty. They are only ever written terminated, and copied
    // out with CopyStr, so the bytes after a terminator are never read and
    // the 1.7 KB of text fields need not be cleared for every channel.
    index[0] = name[0] = unit[0] = description[0] = longName[0] = logicalName[0] = moduleName[0] = deviceName[0] =
        '\0';
}

// The channel owns its exported texts, custom properties, array axes and the offline and online
// info. parent and binStream are only borrowed and are left alone.
CQXChannel::~CQXChannel() {
    delete[] channelXML;
    delete[] propertiesXML;
    FreeIndexText();
    for (CQXCustomProp* p : customProps) delete p;
    for (CArrayInfo* a : arrayAxes) delete a;
    delete offlineInfo;
    FreeOnlineInfo();
}

// indexText points either into the channel itself or to a heap block, and only the heap block may
// be deleted. Comparing the pointer with the built-in room tells them apart.
void CQXChannel::FreeIndexText() {
    if (indexText != indexTextRoom_) delete[] indexText;
    indexText = nullptr;
}

// An object built in the channel's own room gets only its destructor call, as its memory is not
// from the heap; one from elsewhere, or null, goes through delete.
void CQXChannel::FreeOnlineInfo() {
    if (onlineInfo == reinterpret_cast<CQXOnlineInfo*>(onlineInfoRoom_))
        onlineInfo->~CQXOnlineInfo();
    else
        delete onlineInfo;
    onlineInfo = nullptr;
}

// The old text is released before the new one is copied, so path must not point into the current
// indexText.
void CQXChannel::SetIndexText(const char* path) {
    FreeIndexText();
    if (path == nullptr) return;
    const size_t n = std::strlen(path) + 1;
    // n counts the terminator, so paths of up to IndexTextRoom - 1 characters need no allocation.
    indexText = n <= IndexTextRoom ? indexTextRoom_ : new char[n];
    std::memcpy(indexText, path, n);
}

CQXOnlineInfo* CQXChannel::ResetOnlineInfo() {
    // The old object has to be destroyed first, since the new one may be built in the very same
    // bytes. Pointers from an earlier call are dead afterwards.
    FreeOnlineInfo();
    onlineInfo = new (onlineInfoRoom_) CQXOnlineInfo();
    return onlineInfo;
}

// ---- setup elements as text -------------------------------------------------------

namespace {
// Serialised setup elements start with this declaration.
const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
}  // namespace

// Only remembers where the elements are; nothing is serialised until a text is asked for. Both
// elements must stay alive until KeepSourceRanges has run or other elements are set.
void CQXChannel::SetSourceElements(const XMLElement* channel, pugi::xml_node_struct* properties) {
    delete[] channelXML;
    delete[] propertiesXML;
    channelXML = propertiesXML = nullptr;
    channelElement_ = channel;
    propertiesElement_ = properties;
    sourceText_ = nullptr;
    channelBegin_ = channelEnd_ = propertiesBegin_ = propertiesEnd_ = 0;
}

// Exchanges the element pointers for byte ranges in the source text. Afterwards the channel no
// longer needs the element tree, but text has to outlive any later export from it.
void CQXChannel::KeepSourceRanges(const char* text) {
    if (channelElement_ != nullptr) {
        // An element without a usable range is exported right now, while it can still be reached;
        // the call is made for the cached text it leaves in channelXML.
        if (!channelElement_->SourceRange(&channelBegin_, &channelEnd_)) GetChannelXML();
        if (propertiesElement_ != nullptr &&
            !channelElement_->SourceRangeOf(XMLNodeView(propertiesElement_), &propertiesBegin_, &propertiesEnd_))
            GetPropertiesXML();
    }
    channelElement_ = nullptr;
    propertiesElement_ = nullptr;
    sourceText_ = text;
}

// Exports on the first call and keeps the result, so later calls return the same pointer, which
// the channel owns. A live element is preferred to the source ranges; with neither, the result is
// null.
const char* CQXChannel::GetChannelXML() {
    if (channelXML == nullptr) {
        if (channelElement_ != nullptr)
            channelXML = channelElement_->ExportAlloc(kXmlDeclaration);
        else if (sourceText_ != nullptr)
            channelXML = XMLElement::ExportSourceAlloc(sourceText_, channelBegin_, channelEnd_, kXmlDeclaration);
    }
    return channelXML;
}

// Works as GetChannelXML does, and its text too is valid only until SetSourceElements or the
// destructor frees it.
const char* CQXChannel::GetPropertiesXML() {
    if (propertiesXML == nullptr) {
        if (propertiesElement_ != nullptr)
            propertiesXML = XMLElement::ExportNodeAlloc(XMLNodeView(propertiesElement_), kXmlDeclaration);
        else if (sourceText_ != nullptr)
            propertiesXML =
                XMLElement::ExportSourceAlloc(sourceText_, propertiesBegin_, propertiesEnd_, kXmlDeclaration);
    }
    return propertiesXML;
}

// ---- model --------------------------------------------------------------------

void CQXChannel::Initiate() {
    // Level and group come first because IsCANMsg and the switch below depend on them. A remote
    // channel gets its group from the flag, whatever its index says.
    indexLevel = GetQXIndexLevel(index);
    group = isRemote ? GroupRemote : GetChGroup();

    // A shown channel lands in exactly one of the three lists here; some groups below then
    // override inChannelList.
    inTextList = dataType == TextValue && shown;
    inBinaryList = dataType == BinaryRef && shown;
    inChannelList = shown && !inTextList && !inBinaryList;

    // GetIBRecSize gives 0 below firstIBLevel, so a synchronous channel has to start at level 0 to
    // have records on each level.
    if (!async) firstIBLevel = 0;

    switch (group) {
    case GroupCAN: {
        const bool msg = IsCANMsg();
        // For CAN the shown flag no longer counts: signals are listed in any case, messages only
        // when they are the port channel.
        inChannelList = msg ? portChannel : true;
        // Messages and channels of multiplex type 2 have samples of their own. Message count
        // channels do only when they are already decoded, and the remaining signals are cut out of
        // the parent's message.
        if (msg || multiplexType == 2)
            decodedFromParent = false;
        else if (IsCANMessageCountChannels())
            decodedFromParent = !IsCANDecoded();
        else
            decodedFromParent = true;
        messageChannel = msg;
        if (portChannel) {
            // A port already marked as CAN FD keeps that type; any other setting becomes a plain
            // CAN message.
            if (dataType != CANFDMessage) dataType = CANMessage;
        } else if (msg) {
            // Picks the smallest byte block that holds dlc bytes: a dlc of 12 gives Bytes16.
            if (dlc <= 8) dataType = Bytes8;
            else if (dlc <= 16) dataType = Bytes16;
            else if (dlc <= 32) dataType = Bytes32;
            else dataType = Bytes64;
        } else {
            // Multiplex type 2 keeps the data type it was given, since that describes its own
            // stored sample. The bit positions are needed either way, as DecodeCANCh reads them.
            if (multiplexType != 2) dataType = IsCANDecoded() ? Float64 : canDataType;
            CANCalcPositions();
        }
        break;
    }
    case GroupDI:
        // The bits of a port are listed and decoded from the port's sample; the port itself is
        // neither.
        inChannelList = decodedFromParent = !IsDIPort();
        break;
    case GroupCNT:
        cntScale = secondScale * scale;
        cntOffset = offset;
        break;
    case GroupAI:
        if (singleValue && useCustomScaleForSingleValues) {
            // A custom scale maps the single value directly, so the input range and the amplifier
            // are left out.
            aiScale = scale;
            aiOffset = offset;
        } else {
            // Folds two steps into one linear pair: raw * 10 / range * amplScale - amplOffset,
            // then * scale + offset. With a range of 65536, unit scales and no offsets, raw 32768
            // gives 5.
            aiScale = 10.0 / GetAIRange() * amplScale * scale;
            aiOffset = offset - amplOffset * scale;
        }
        break;
    case GroupVariables:
        // Zero makes GetDataTypeSize fall back on the width of the data type, not the
        // constructor's 16 bits.
        bitCount = 0;
        break;
    case GroupMath:
    case GroupVideo:
        inChannelList = inChannelList && mathOffline != 1;
        break;
    case GroupRT:
        messageChannel = IsCANMsg();
        break;
    default:
        break;
    }

    initiateLongName();
}

// The parts are appended, so longName has to be empty on entry. Module "M", device "D" and name
// "Ch" give "M/D/Ch"; an empty module or device is left out with its slash.
void CQXChannel::initiateLongName() {
    if (moduleName[0] != '\0') {
        AppendBounded(longName, sizeof longName, moduleName);
        AppendBounded(longName, sizeof longName, "/");
    }
    if (deviceName[0] != '\0') {
        AppendBounded(longName, sizeof longName, deviceName);
        AppendBounded(longName, sizeof longName, "/");
    }
    AppendBounded(longName, sizeof longName, name);
}

int32_t CQXChannel::GetChGroup() const {
    char element[QXIndexMaxLength + 1];
    GetQXIndexAtPos(index, 1, element);
    return GroupCodeOfKeyword(element);
}

void CQXChannel::ConvertToQXIndex(const char* path, char* out) {
    if (out == nullptr) return;
    // Converting works on the copy, so path stays untouched.
    CopyStr(out, path, QXIndexMaxLength + 1);
    // Group codes are numbers: a path whose group element cannot be one
    // stays as it is.
    if (!(out[0] >= '0' && out[0] <= '9') && std::strchr(out, ':') == nullptr) return;
    char element[QXIndexMaxLength + 1];
    GetQXIndexAtPos(out, 1, element);
    // Only an element that is a known group code is replaced by its keyword; otherwise the copied
    // path stands as it is.
    if (const char* keyword = GroupKeywordOfCode(element)) SetQXIndexAtPos(out, 1, keyword);
}

void CQXChannel::SetQXIndex(const char* path) {
    ConvertToQXIndex(path, index);
}

int32_t CQXChannel::GetSampleBytes() const {
    // An unknown type code gives 0 bytes, which the block readers take as nothing to read.
    return dataType >= 0 && dataType < DataTypeCount ? DataTypeSizeArr[dataType] : 0;
}

// The result is in bits: the signal length for CAN, else an explicit bitCount, else the full width
// of the sample type.
int32_t CQXChannel::GetDataTypeSize() const {
    if (group == GroupCAN) return canBitLength;
    if (bitCount != 0) return bitCount;
    return GetSampleBytes() * 8;
}

// The first rule that applies wins: the forced setting, then the significant bits, then the width.
// An Int32 with bitCount 0 is 32 bits wide and needs double, while Float32 stays single although
// it is just as wide.
bool CQXChannel::IsDoublePrecision() const {
    if (forceSinglePrecision) return false;
    if (sigBitCount > 0) return sigBitCount > 20;
    if (GetDataTypeSize() <= 20) return false;
    return dataType != Float32 && dataType != ComplexFloat32;
}

int32_t CQXChannel::GetArraySize() const {
    if (dataType == TextValue) return 256;
    if (arrayAxes.empty()) return 1;
    int64_t product = 1;
    for (const CArrayInfo* a : arrayAxes) {
        // The limit is tested after each axis, so the product never exceeds the int32 maximum
        // going into the next multiplication. Axes of 3 and 4 give 12.
        product *= a->size;
        if (product <= 0) return 1;  // an empty (or damaged) axis
        if (product > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(product);
}

double CQXChannel::GetAIRange() const {
    // Without an explicit range the full span of the converter counts: bitsLog 16 gives 65536.
    return range != 0 ? static_cast<double>(range) : std::pow(2.0, bitsLog);
}

int32_t CQXChannel::GetOffline() const {
    return offlineInfo != nullptr ? offlineInfo->status : CQXOfflineInfo::StatusCommonStreams;
}

bool CQXChannel::InCommonStreams() const { return GetOffline() == CQXOfflineInfo::StatusCommonStreams; }

// A plain channel is one item. An array counts all its elements with itemChannels set, and none
// otherwise.
int32_t CQXChannel::getIBItemChSize() const {
    if (arrayAxes.empty()) return 1;
    return itemChannels ? GetArraySize() : 0;
}

int32_t CQXChannel::getIBArrayChSize() const {
    if (arrayAxes.size() != 1 || !storeIB || maxIBArraySize <= 0) return 0;
    const double n = GetArraySize();
    // Takes as many neighbouring elements per group as needed to stay within maxIBArraySize
    // groups: 1000 elements with a limit of 512 make groups of 2, so 500 groups.
    const int32_t per = static_cast<int32_t>(std::ceil(n / maxIBArraySize));
    if (per <= 0) return 0;
    return static_cast<int32_t>(std::ceil(n / per));
}

int32_t CQXChannel::GetIBRecSize(int level) const {
    if (level < firstIBLevel) return 0;
    const bool dbl = IsDoublePrecision();
    const bool complexBuffers = IsComplex() && async && complexIBBuffers;
    const int64_t stat = dbl ? qxlayout::kStatBytesDouble : qxlayout::kStatBytesSingle;
    int64_t size = 0;
    if (!getOnlyIBTimeStamp()) {
        // An array without itemChannels contributes no items here and is represented only by its
        // groups, at 8 bytes each: 500 groups add 4000 bytes.
        int64_t items = getIBItemChSize();
        if (complexBuffers) items *= qxlayout::kComplexIBStatSets;
        size += stat * items;
        size += 8 * static_cast<int64_t>(getIBArrayChSize());
    }
    // The index record exists only on the first level of an asynchronous channel, and it remains
    // even when nothing but time stamps is kept.
    if (async && level == firstIBLevel) size += qxlayout::kAsyncIndexRecordBytes;
    if (level >= getUpperIBLevel() && !getOnlyIBTimeStamp()) {
        // Two more sets per item for a complex channel with IB buffers, else one.
        if (complexBuffers)
            size += 2 * stat * static_cast<int64_t>(getIBItemChSize());
        else
            size += stat;
    }
    return SaturateInt32(size);
}

// CAN messages are told by their index level, those of the RT group by their data type, so group
// and indexLevel must be set before this is asked.
bool CQXChannel::IsCANMsg() const {
    if (group == GroupCAN) return indexLevel < 5;
    if (group == GroupRT) return dataType == CANMessage || dataType == CANFDMessage;
    return false;
}

bool CQXChannel::IsCANMessageCountChannels() const {
    if (group != GroupCAN || indexLevel != 5) return false;
    char element[QXIndexMaxLength + 1];
    GetQXIndexAtPos(index, 3, element);
    if (std::strcmp(element, "1610612736") != 0) return false;
    GetQXIndexAtPos(index, 4, element);
    return std::strcmp(element, "0") == 0 || std::strcmp(element, "1") == 0;
}

bool CQXChannel::IsDataHeader() const {
    if (group != GroupVariables || indexLevel < 3 || !singleValue) return false;
    char element[QXIndexMaxLength + 1];
    GetQXIndexAtPos(index, 2, element);
    return std::strcmp(element, "1") == 0;
}

void CQXChannel::GetChannelInfo(QXChannel* out) const {
    if (out == nullptr) return;
    // The caller's index is the channel number, not the index path, which is text in this class.
    out->index = number;
    CopyStr(out->name, name, sizeof out->name);
    CopyStr(out->unit, unit, sizeof out->unit);
    CopyStr(out->description, description, sizeof out->description);
    out->color = displayColor;
    out->array_size = GetArraySize();
    out->data_type = dataType;
}

// ---- value decoding -------------------------------------------------------------

double CQXChannel::GetValueToDouble(const void* p) const {
    // Complex types give only their first component here; GetComplexValueFromBuf calls again at
    // the second half for the other. Types without a single numeric value give 0.
    switch (dataType) {
    case UInt8: return Load<uint8_t>(p);
    case Int8: return Load<int8_t>(p);
    case Int16: return Load<int16_t>(p);
    case UInt16: return Load<uint16_t>(p);
    case Int32: return Load<int32_t>(p);
    case Float32:
    case ComplexFloat32: return Load<float>(p);
    case Int64: return static_cast<double>(Load<int64_t>(p));
    case Float64:
    case ComplexFloat64: return Load<double>(p);
    case UInt32: return static_cast<double>(static_cast<int64_t>(Load<uint32_t>(p)));
    default: return 0.0;
    }
}

int64_t CQXChannel::GetValueToInt64(const void* p) const {
    const double v = GetValueToDouble(p);
    // Converting NaN or an out-of-range double to int64 is undefined, so these cases are settled
    // first: NaN becomes 0 and the rest is clamped.
    if (std::isnan(v)) return 0;
    // 2^63 is the first double beyond int64.
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    // Strictly less, because -2^63 itself is both an exact double and a valid int64.
    if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

char CQXChannel::GetValueToChar(const void* p) const {
    // Keeps the lowest byte of the integer value, so 65 and 321 both give 'A'.
    const uint16_t low16 = static_cast<uint16_t>(static_cast<uint64_t>(GetValueToInt64(p)));
    return static_cast<char>(static_cast<uint8_t>(low16 & 0xFFu));
}

// The scaling of every group is linear: value = raw * a + b.
static inline void ScaleCoefficients(const CQXChannel& ch, double& a, double& b) {
    switch (ch.group) {
    case CQXChannel::GroupDI: a = 1.0; b = 0.0; return;
    // These factors, like those for analog inputs, are derived in Initiate and do not follow later
    // changes to scale or offset.
    case CQXChannel::GroupCNT: a = ch.cntScale; b = ch.cntOffset; return;
    case CQXChannel::GroupRemote: a = ch.realScale; b = ch.realOffset; return;
    case CQXChannel::GroupAI: a = ch.aiScale; b = ch.aiOffset; return;
    default: a = ch.scale; b = ch.offset; return;
    }
}

double CQXChannel::GetScaledValue(double raw) const {
    if (group == GroupDI) return raw;
    double a, b;
    ScaleCoefficients(*this, a, b);
    return raw * a + b;
}

// a and b must not be null. Digital channels return false but still get 1 and 0, so using the pair
// regardless leaves the raw value unchanged.
bool CQXChannel::GetLinearScale(double* a, double* b) const {
    ScaleCoefficients(*this, *a, *b);
    return group != GroupDI;
}

void CQXChannel::GetFactors(double* scaleOut, double* offsetOut) const {
    // Finds the line from two points: the value at 0 is the offset, and the value at 1 less that
    // offset is the scale. Results of 3 and 5 mean scale 2, offset 3.
    const double o = GetScaledValue(0.0);
    if (offsetOut != nullptr) *offsetOut = o;
    if (scaleOut != nullptr) *scaleOut = GetScaledValue(1.0) - o;
}

double CQXChannel::GetValueRMS(double v) const {
    // Takes the original scale out and puts the current one in: 10 with origScale 2 and scale 3
    // gives 15. Offsets play no part.
    return hasOrigScale ? v / origScale * scale : v;
}

// The distance from one stored sample to the next. A sub-channel shares its parent's samples, so
// the parent's size counts rather than its own.
int32_t CQXChannel::GetStoredSampleBytes() const {
    if (decodedFromParent && parent != nullptr) return parent->GetSampleBytes();
    return GetSampleBytes();
}

// A sub-channel's value from `size` bytes of its parent's sample.
double CQXChannel::DecodeFromParentSample(const unsigned char* p, int size) const {
    if (group == GroupDI) {
        const int own = GetSampleBytes();
        // DecodeDICh loads as many bytes as the channel's own type has, which is only possible
        // when the parent's sample is at least that long.
        if (own <= size) return DecodeDICh(p);
        // The port sample is narrower than the bit channel's type: widen it.
        unsigned char widened[MaxSampleBytes] = {0};
        if (size > 0) std::memcpy(widened, p, static_cast<size_t>(size));
        return DecodeDICh(widened);
    }
    if (group == GroupCAN) return DecodeCANCh(p, size);
    return 0.0;
}

double CQXChannel::GetScaledValueFromBuf(const char* buf, int64_t& pos, void* rawOut) const {
    // The caller guarantees a whole stored sample at pos; GetScaledValuesFromBuf makes sure of
    // that from the buffer size.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(buf + pos);
    double value;
    int32_t step;
    if (decodedFromParent) {
        step = GetStoredSampleBytes();
        value = DecodeFromParentSample(p, step);
    } else if (group == GroupCAN && multiplexType == 2) {
        // Such a channel has its own samples, yet its value still has to be cut out of them bit by
        // bit.
        step = GetSampleBytes();
        value = DecodeCANCh(p, step);
    } else {
        step = GetSampleBytes();
        // Only directly stored values are copied to rawOut; for the decoded kinds above it is left
        // untouched.
        if (rawOut != nullptr && step > 0) std::memcpy(rawOut, p, static_cast<size_t>(step));
        value = GetValueToDouble(p);
    }
    pos += step;
    return GetScaledValue(value);
}

namespace {

template <typename T>
void ScaleRun(const char* p, int32_t step, double* out, int64_t n, double a, double b) {
    if (step == static_cast<int32_t>(sizeof(T))) {
        // Samples next to each other: a loop the compiler vectorises.
        for (int64_t i = 0; i < n; ++i)
            out[i] = static_cast<double>(Load<T>(p + static_cast<size_t>(i) * sizeof(T))) * a + b;
        return;
    }
    for (int64_t i = 0; i < n; ++i, p += step) out[i] = static_cast<double>(Load<T>(p)) * a + b;
}

}  // namespace

CQXChannel::ScaledRun CQXChannel::PlainScaledRun(double* a, double* b) const {
    if (decodedFromParent || (group == GroupCAN && multiplexType == 2)) return nullptr;
    ScaleCoefficients(*this, *a, *b);
    switch (dataType) {
    case UInt8: return ScaleRun<uint8_t>;
    case Int8: return ScaleRun<int8_t>;
    case Int16: return ScaleRun<int16_t>;
    case UInt16: return ScaleRun<uint16_t>;
    case Int32: return ScaleRun<int32_t>;
    case Float32:
    case ComplexFloat32: return ScaleRun<float>;
    case Int64: return ScaleRun<int64_t>;
    case Float64:
    case ComplexFloat64: return ScaleRun<double>;
    case UInt32: return ScaleRun<uint32_t>;
    default: return nullptr;
    }
}

int CQXChannel::GetScaledValuesFromBuf(const char* buf, int64_t bufSize, int64_t& pos, double* out,
                                       int count) const {
    const int32_t step = GetStoredSampleBytes();
    if (buf == nullptr || out == nullptr || count <= 0 || step <= 0 || pos < 0 || pos > bufSize) return 0;
    const int64_t fit = (bufSize - pos) / step;
    const int n = fit < count ? static_cast<int>(fit) : count;
    if (n <= 0) return 0;

    double a, b;
    if (const ScaledRun run = PlainScaledRun(&a, &b)) {
        run(buf + pos, step, out, n, a, b);
    } else if (decodedFromParent || (group == GroupCAN && multiplexType == 2)) {
        for (int i = 0; i < n; ++i) out[i] = GetScaledValueFromBuf(buf, pos, nullptr);
        return n;
    } else {
        for (int i = 0; i < n; ++i) out[i] = GetScaledValue(0.0);
    }
    pos += static_cast<int64_t>(n) * step;
    return n;
}

double CQXChannel::GetScaledValueFromStream(CStream* s, void* rawOut) const {
    // Zeroed so that bytes a failed or short read does not deliver count as 0.
    char buf[MaxSampleBytes] = {0};
    int32_t n = GetStoredSampleBytes();
    if (n > MaxSampleBytes) n = MaxSampleBytes;
    if (s != nullptr && n > 0) s->Read(buf, n);
    int64_t pos = 0;
    return GetScaledValueFromBuf(buf, pos, rawOut);
}

void CQXChannel::GetComplexValueFromBuf(const char* buf, int64_t& pos, QXComplex* out, ScaleType t) const {
    const char* p = buf + pos;
    const int32_t bytes = GetSampleBytes();
    double re = 0.0, im = 0.0;
    if (IsComplex()) {
        // The two components lie side by side, real part first, each taking half of the sample.
        const int32_t h = bytes / 2;
        re = GetValueToDouble(p);
        im = GetValueToDouble(p + h);
        if (t != Raw) {
            im = GetScaledValue(im);
            re = GetScaledValue(re);
        }
    } else if (bytes > 0) {
        // A real-valued sample has no imaginary part.
        re = GetValueToDouble(p);
        if (t != Raw) re = GetScaledValue(re);
    }
    pos += bytes;
    if (out != nullptr) {
        out->re = re;
        out->im = im;
    }
}

int CQXChannel::GetComplexValuesFromBuf(const char* buf, int64_t bufSize, int64_t& pos, QXComplex* out,
                                        int count, ScaleType t) const {
    const int32_t step = GetSampleBytes();
    if (buf == nullptr || out == nullptr || count <= 0 || step <= 0 || pos < 0 || pos > bufSize) return 0;
    const int64_t fit = (bufSize - pos) / step;
    const int n = fit < count ? static_cast<int>(fit) : count;
    // Each call moves pos on by one sample, so it ends just behind the last value delivered.
    for (int i = 0; i < n; ++i) GetComplexValueFromBuf(buf, pos, out + i, t);
    return n < 0 ? 0 : n;
}

void CQXChannel::GetComplexValueFromStream(CStream* s, QXComplex* out, ScaleType t) const {
    char buf[MaxSampleBytes] = {0};
    int32_t n = GetStoredSampleBytes();
    if (n > MaxSampleBytes) n = MaxSampleBytes;
    if (s != nullptr && n > 0) s->Read(buf, n);
    int64_t pos = 0;
    GetComplexValueFromBuf(buf, pos, out, t);
}

char CQXChannel::GetCharValueFromBuf(const char* buf, int64_t& pos) const {
    const char c = GetValueToChar(buf + pos);
    // Steps over the whole sample, although only one byte of its value is returned.
    pos += GetSampleBytes();
    return c;
}

void CQXChannel::GetBinRecFromBuf(const char* buf, int64_t& pos, char* out, unsigned count) const {
    const size_t bytes = static_cast<size_t>(count) * sizeof(QXBinarySample);
    if (out != nullptr && bytes > 0) std::memcpy(out, buf + pos, bytes);
    // The position moves on even when out is null, which lets a caller skip records.
    pos += static_cast<int64_t>(bytes);
}

namespace {

// Copies size payload bytes from position of the binary stream.
void ReadPayload(CStream* stream, int64_t position, char* dst, int64_t size) {
    // An empty payload succeeds before the stream is looked at, so it needs no stream at all.
    if (size == 0) return;
    if (stream == nullptr) throw FileCorruptException();
    stream->Seek(position, seekBeginning);
    if (stream->Read(dst, static_cast<int32_t>(size)) < 0) throw FileCorruptException();
}

}  // namespace

void CQXChannel::GetBinDataFromBuf(const char* buf, int64_t& pos, char* out, int* outLen, int outSize,
                                   ScaleType t) {
    // Any other scale type returns with pos, out and outLen unchanged.
    if (t != BinarySample && t != BinarySampleEx) return;
    // A record is two 64-bit numbers: where the payload lies in the binary stream, then its
    // length.
    const int64_t position = Load<int64_t>(buf + pos);
    const int64_t size = Load<int64_t>(buf + pos + 8);
    if (outLen == nullptr || out == nullptr) throw NoMemoryAllocException();
    if (t == BinarySample) {
        if (size > outSize) throw NoMemoryAllocException();
        if (size < 0 || position < 0) throw FileCorruptException();
        ReadPayload(binStream, position, out, size);
        *outLen = static_cast<int>(size);
    } else {
        // Here outLen is also an input, the bytes already used in out. Each payload is appended
        // behind them with a 4-byte length in front.
        const int64_t used = *outLen;
        // Subtracting on the side of the small numbers keeps a huge size from overflowing the
        // test. With outSize 100 and 20 bytes used, at most 76 payload bytes fit.
        if (used < 0 || size > static_cast<int64_t>(outSize) - used - 4) throw NoMemoryAllocException();
        if (size < 0 || position < 0) throw FileCorruptException();
        const int32_t len = static_cast<int32_t>(size);
        std::memcpy(out + used, &len, 4);
        ReadPayload(binStream, position, out + used + 4, size);
        *outLen = static_cast<int>(used + 4 + size);
    }
    // Reached only on success; after an exception pos still points at the same record.
    pos += sizeof(QXBinarySample);
}

int CQXChannel::GetBinDataFromSample(const QXBinarySample* s, char* ring, int64_t* ringPos, int ringSize) {
    if (s == nullptr || ring == nullptr || ringPos == nullptr || ringSize <= 0) return 0;
    const int64_t size = s->length;
    const int64_t position = s->position;
    if (size < 0 || position < 0) throw FileCorruptException();
    if (size > ringSize) throw NoMemoryAllocException();
    const int64_t r = ringSize;
    const int64_t off = ((*ringPos % r) + r) % r;
    // The first piece ends where the ring does, seen both from the payload's
    // place in the stream and from the caller's offset, so it never runs past
    // the end of the ring.
    int64_t first = r - position % r;
    if (r - off < first) first = r - off;
    if (size < first) first = size;
    if (first > 0) ReadPayload(binStream, position, ring + off, first);
    // The offset advances by the piece; one so large that the sum leaves
    // int64 continues from its place in the ring, which is all it means.
    if (*ringPos > INT64_MAX - first)
        *ringPos = off + first;
    else
        *ringPos += first;
    const int64_t rest = size - first;
    if (rest > 0) {
        if (binStream == nullptr || binStream->Read(ring, static_cast<int32_t>(rest)) < 0)
            throw FileCorruptException();
        *ringPos = rest;
        return 0;
    }
    return static_cast<int>(first);
}

double CQXChannel::DecodeDICh(const unsigned char* p) const {
    int width = GetSampleBytes() * 8;
    if (width > 64) width = 64;
    // A bit outside the sample reads as 0; the test also keeps the shift below 64, beyond which it
    // would be undefined.
    if (bitNo < 0 || bitNo >= width) return 0.0;
    const uint64_t v = static_cast<uint64_t>(GetValueToInt64(p));
    return ((v >> bitNo) & 1u) != 0 ? 1.0 : 0.0;
}

void CQXChannel::CANCalcPositions() {
    const int64_t s = startBit;
    const int64_t l = bitLength;
    // Without a length the old positions stay, which does no harm because DecodeCANCh checks
    // bitLength as well.
    if (l < 1) return;
    const int64_t first = s / 8;
    const int64_t shift = s % 8;
    // With direction 1 the signal runs on into lower byte numbers, otherwise into higher ones.
    // Start bit 12 and length 10 begin in byte 1 at shift 4 and end in byte 0 or byte 2.
    const int64_t last = dataDirection == 1 ? first - (l - 1 + shift) / 8 : (s + l - 1) / 8;
    canFirstByte = SaturateInt32(first);
    canFirstShift = SaturateInt32(shift);
    canLastByte = SaturateInt32(last);
    canBitLength = bitLength;
    canByteCount = SaturateInt32(l / 8 + (l % 8 > 0 ? 1 : 0));
}

// For callers that do not pass a size: p must reach at least to the farthest byte of the signal.
double CQXChannel::DecodeCANCh(const unsigned char* p) const {
    return DecodeCANCh(p, MaxSampleBytes);
}

double CQXChannel::DecodeCANCh(const unsigned char* p, int size) const {
    const int32_t len = canBitLength;
    if (p == nullptr || bitLength < 1 || len < 1 || len > 32) return 0.0;
    if (canFirstShift < 0 || canFirstShift > 7) return 0.0;
    // Both ends must lie inside the sample, which covers all bytes between them that the loops
    // read.
    if (canFirstByte < 0 || canFirstByte >= size || canLastByte < 0 || canLastByte >= size) return 0.0;
    // A signal of at most 32 bits spans at most five bytes.
    const int32_t span = canFirstByte > canLastByte ? canFirstByte - canLastByte : canLastByte - canFirstByte;
    if (span > 4) return 0.0;

    // Start bit 12, length 10, ascending, with bytes 1 and 2 being 0xA5 and 0x3C: the first gives
    // 0xA in 4 bits, the second adds 0x3C0, making 0x3CA or 970.
    uint64_t v = static_cast<uint64_t>(p[canFirstByte] >> canFirstShift);
    int n = 8 - canFirstShift;
    if (dataDirection == 1) {
        if (canFirstByte > canLastByte) {
            v &= CutMask[n];
            // Each lower-numbered byte is more significant than the one before. The 64-bit v has
            // room for the 40 bits that five bytes can bring.
            for (int i = canFirstByte - 1; i >= canLastByte; --i, n += 8) v |= static_cast<uint64_t>(p[i]) << n;
        }
    } else if (canFirstByte < canLastByte) {
        v &= CutMask[n];
        for (int i = canFirstByte + 1; i <= canLastByte; ++i, n += 8) v |= static_cast<uint64_t>(p[i]) << n;
    }
    // Drops the bits of the last byte that lie above the signal and belong to something else.
    uint32_t bits = static_cast<uint32_t>(v & CutMask[len]);

    if (canDataType == 1) {
        // If the sign bit is set, the bits above it are filled with ones: 0x3CA in 10 bits becomes
        // -54.
        if ((bits & BitMask[len]) != 0) {
            bits |= SignedMask[len];
            return static_cast<double>(static_cast<int32_t>(bits));
        }
        return static_cast<double>(bits);
    }
    if (canDataType == 2) {
        float f;
        // The bit pattern itself is the float, so it is copied rather than converted as a number.
        std::memcpy(&f, &bits, sizeof f);
        return static_cast<double>(f);
    }
    return static_cast<double>(bits);
}
