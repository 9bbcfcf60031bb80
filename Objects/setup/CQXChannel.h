// One channel of the measurement as the setup document describes it, with
// the rules by which its stored samples become values.
#ifndef QX_CQXCHANNEL_H
#define QX_CQXCHANNEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QXDataReader.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/ScaleType.h"

class CStream;
class CQXCustomProp;
class CQXOfflineInfo;
class CArrayInfo;
class XMLElement;
namespace pugi {
struct xml_node_struct;
}

class CQXChannel {
public:
    // Storage data type codes (`dataType`), indexes of DataTypeSizeArr: the
    // public QXDataType codes under the names the setup model uses.
    enum DataTypeCode : int32_t {
        UInt8 = dtUInt8,
        Int8 = dtInt8,
        Int16 = dtInt16,
        UInt16 = dtUInt16,
        Int32 = dtInt32,
        Float32 = dtFloat32,
        Int64 = dtInt64,
        Float64 = dtFloat64,
        UInt32 = dtUInt32,
        ComplexFloat32 = dtComplexFloat32,
        ComplexFloat64 = dtComplexFloat64,
        TextValue = dtTextValue,
        BinaryRef = dtBinaryRef,
        CANMessage = dtCANMessage,
        CANFDMessage = dtCANFDMessage,
        Bytes8 = dtBytes8,
        Bytes16 = dtBytes16,
        Bytes32 = dtBytes32,
        Bytes64 = dtBytes64
    };
    static constexpr int DataTypeCount = 19;
    // Largest stored sample (CANFDMessage).
    static constexpr int MaxSampleBytes = 72;

    // Device group codes (`group`).
    enum GroupCode : int32_t {
        GroupNone = 0,
        GroupAI = 1,
        GroupDI = 100,
        GroupCNT = 200,
        GroupDAQOut = 300,
        GroupPAD = 1000,
        GroupCAN = 2000,
        GroupMathOld = 3000,
        GroupGPS = 4000,
        GroupControl = 5000,
        GroupPower = 6000,
        GroupMath = 7000,
        GroupPlugins = 100000,
        GroupCOM = 101000,
        GroupRemote = 102000,
        GroupAO = 200000,
        Group500000 = 500000,
        GroupVariables = 600000,
        GroupVideo = 700000,
        GroupImport = 800000,
        GroupVCInfo = 900000,
        GroupSystemMonitor = 1000000,
        GroupRT = 1400000,
        GroupCirqLAB = 1500000
    };

    // Sample bytes per data type code.
    static const int32_t DataTypeSizeArr[DataTypeCount];
    // Indexed by a bit count n = 0..32: the n low bits; the top bit of an
    // n-bit field; all bits from n - 1 upward (32 bits). Entry 0 is 0.
    static const uint32_t CutMask[33];
    static const uint32_t BitMask[33];
    static const uint32_t SignedMask[33];

    CQXChannel();
    virtual ~CQXChannel();
    CQXChannel(const CQXChannel&) = delete;
    CQXChannel& operator=(const CQXChannel&) = delete;

    // ---- model ----------------------------------------------------------------

    // Derives group, level, list membership, kind flags and effective scales.
    void Initiate();
    // Appends moduleName + "/", deviceName + "/" (each when not empty) and
    // name to longName, cut to 199 characters.
    void initiateLongName();
    int32_t GetChGroup() const;
    // Copies path (cut to 31 characters) to out with a numeric group element
    // replaced by its keyword. out must hold 32 characters.
    static void ConvertToQXIndex(const char* path, char* out);
    void SetQXIndex(const char* path);

    // Sample bytes of `dataType`; 0 for a code outside the table.
    int32_t GetSampleBytes() const;
    int32_t GetDataTypeSize() const;
    bool IsDoublePrecision() const;
    int32_t GetArraySize() const;
    bool isArrayChannel() const { return !arrayAxes.empty(); }
    double GetAIRange() const;
    int32_t GetOffline() const;
    // True when the channel's data lie in the common streams of the file
    // (no offline description, or one whose status says so); false when they
    // lie in streams of its own.
    bool InCommonStreams() const;
    int32_t getFirstOrigIBLevel() const { return firstIBLevel; }
    int32_t getUpperIBLevel() const { return firstIBLevel + 1; }
    bool getOnlyIBTimeStamp() const { return messageChannel || dataType == BinaryRef; }
    int32_t getIBItemChSize() const;
    int32_t getIBArrayChSize() const;
    int32_t GetIBRecSize(int level) const;

    bool IsCAN() const { return group == GroupCAN; }
    bool IsCANMsg() const;
    bool IsCANDecoded() const { return IsCAN() && canDecoded; }
    bool IsCANMessageCountChannels() const;
    bool IsDIPort() const { return group == GroupDI && indexLevel < 4; }
    bool IsComplex() const { return dataType == ComplexFloat32 || dataType == ComplexFloat64; }
    bool IsBinary() const { return dataType == BinaryRef; }
    bool IsDataHeader() const;

    void GetChannelInfo(QXChannel* out) const;

    // indexText becomes a copy of path (null for null), kept inside the
    // channel when it is short.
    void SetIndexText(const char* path);
    // onlineInfo becomes a new description with its defaults, kept inside
    // the channel.
    CQXOnlineInfo* ResetOnlineInfo();

    // ---- setup elements as text -------------------------------------------------

    // The elements channelXML and propertiesXML are written from, owned by
    // the setup document, which outlives the channel's use; null for none.
    // The texts are written on first use: most readers never ask for them.
    // properties is a node of channel's document, read without an
    // XMLElement (XMLNodeView); null for none.
    void SetSourceElements(const XMLElement* channel, pugi::xml_node_struct* properties);
    // Before the setup document is freed: the texts are then written from
    // where the elements lie in `text`, an unchanged copy of the text the
    // document parsed, which outlives the channel's use. A text whose
    // element cannot tell where it lies is written now.
    void KeepSourceRanges(const char* text);
    // channelXML (null when the channel has no element), written now if
    // it was not yet.
    const char* GetChannelXML();
    // propertiesXML, null when the element has no "Properties" child.
    const char* GetPropertiesXML();

    // ---- value decoding ---------------------------------------------------------
    // p points to one stored sample of the channel's own type unless noted.

    double GetValueToDouble(const void* p) const;
    // Truncated toward zero; NaN gives 0, values beyond int64 saturate.
    int64_t GetValueToInt64(const void* p) const;
    char GetValueToChar(const void* p) const;
    double GetScaledValue(double raw) const;
    void GetFactors(double* scale, double* offset) const;
    // The coefficients of GetScaledValue: it gives raw * a + b when this
    // returns true, and raw itself (DI channels) when it returns false.
    bool GetLinearScale(double* a, double* b) const;
    double GetValueRMS(double v) const;

    // Bytes one stored sample of this channel occupies: the parent's sample
    // size for a channel decoded from its parent, else its own.
    int32_t GetStoredSampleBytes() const;

    // One scaled value at buf + pos; pos advances by one stored sample. The
    // buffer must hold GetStoredSampleBytes() bytes at pos. rawOut, when not
    // null, receives the channel's own sample bytes (not for decoded channels).
    double GetScaledValueFromBuf(const char* buf, int64_t& pos, void* rawOut) const;
    // Up to count scaled values from buf[pos .. bufSize); stops before a
    // sample that does not fit. Returns the number written to out.
    int GetScaledValuesFromBuf(const char* buf, int64_t bufSize, int64_t& pos, double* out, int count) const;
    // A loop that writes n scaled values from samples `step` bytes apart.
    typedef void (*ScaledRun)(const char* p, int32_t step, double* out, int64_t n, double a, double b);
    // The loop GetScaledValuesFromBuf runs for this channel's type, with its
    // coefficients, so that a caller decoding many runs chooses it once;
    // null where the values are not a plain conversion of the channel's own
    // samples (bits and CAN signals taken from a parent, types without one).
    ScaledRun PlainScaledRun(double* a, double* b) const;
    double GetScaledValueFromStream(CStream* s, void* rawOut) const;

    void GetComplexValueFromBuf(const char* buf, int64_t& pos, QXComplex* out, ScaleType t) const;
    int GetComplexValuesFromBuf(const char* buf, int64_t bufSize, int64_t& pos, QXComplex* out, int count,
                                ScaleType t) const;
    void GetComplexValueFromStream(CStream* s, QXComplex* out, ScaleType t) const;

    char GetCharValueFromBuf(const char* buf, int64_t& pos) const;

    // Copies count 16-byte binary sample references; pos advances 16 each.
    void GetBinRecFromBuf(const char* buf, int64_t& pos, char* out, unsigned count) const;
    // Copies the payload of the reference at buf + pos from binStream into
    // out (BinarySample) or appends it behind an int32 length at
    // out + *outLen (BinarySampleEx). Throws NoMemoryAllocException when it
    // does not fit outSize (nothing copied, pos unchanged) and
    // FileCorruptException for a reference outside the stream.
    void GetBinDataFromBuf(const char* buf, int64_t& pos, char* out, int* outLen, int outSize, ScaleType t);
    // Copies one payload into a ring buffer that mirrors binStream modulo
    // ringSize. Never writes outside ring; a payload longer than the ring
    // throws NoMemoryAllocException. Returns the bytes of the first piece
    // when the payload did not wrap, 0 when it did.
    int GetBinDataFromSample(const QXBinarySample* s, char* ring, int64_t* ringPos, int ringSize);

    // Bit bitNo of a port sample as 0.0 or 1.0; 0.0 for a bit outside the
    // sample's width.
    double DecodeDICh(const unsigned char* p) const;
    void CANCalcPositions();
    // The CAN signal from message bytes. p must hold the bytes from
    // canLastByte to canFirstByte; the sized form checks them against size.
    // Signals longer than 32 bits or outside the message decode to 0.0.
    double DecodeCANCh(const unsigned char* p) const;
    double DecodeCANCh(const unsigned char* p, int size) const;

    // ---- fields -------------------------------------------------------------------

    int32_t number;
    int32_t indexLevel;
    char index[32];
    int32_t group;
    char name[100];
    char unit[20];
    char description[200];
    char longName[200];
    uint32_t displayColor;
    int32_t dataType;
    double scale;
    double offset;
    bool useCustomScaleForSingleValues;
    bool hasOrigScale;
    double origOffset;
    double origScale;
    bool async;
    bool complexIBBuffers;
    bool singleValue;
    bool isVariable;
    int32_t srDiv;
    int32_t displayFormat;
    char logicalName[1000];
    bool isRemote;
    char* channelXML;     // owned new[] text, may be null; see GetChannelXML
    char* propertiesXML;  // owned new[] text, may be null; see GetPropertiesXML
    std::vector<CQXCustomProp*> customProps;  // owned
    char* indexText;      // owned new[] text or the channel's own buffer, may be null
    CQXOfflineInfo* offlineInfo;  // owned, may be null
    CQXOnlineInfo* onlineInfo;    // owned or the channel's own, may be null
    CStream* binStream;           // borrowed, may be null
    int32_t mathOffline;
    std::vector<CArrayInfo*> arrayAxes;  // owned
    bool itemChannels;
    bool storeIB;
    int32_t maxIBArraySize;
    int32_t srDivType;
    double expectedAsyncRate;
    int32_t firstIBLevel;
    int64_t asyncSamples;
    bool filled;
    bool forceSinglePrecision;
    int32_t sigBitCount;
    int32_t bitCount;
    int32_t bitsLog;
    bool shown;
    bool inChannelList;
    bool inTextList;
    bool inBinaryList;
    bool decodedFromParent;
    bool messageChannel;
    int32_t calcSingleValue;
    CQXChannel* parent;  // borrowed, may be null
    int64_t range;
    double amplScale;
    double amplOffset;
    double aiScale;
    double aiOffset;
    double secondScale;
    double cntScale;
    double cntOffset;
    int32_t diCount;
    int32_t bitNo;
    int32_t startBit;
    int32_t bitLength;
    int32_t canDataType;
    int32_t dataDirection;
    int32_t multiplexType;
    int32_t multiplexValue;
    int32_t canFirstByte, canLastByte, canFirstShift, canBitLength, canByteCount;
    bool portChannel;
    int32_t dlc;
    bool canDecoded;
    char moduleName[100];
    char deviceName[100];
    double realScale;
    double realOffset;

private:
    friend class CQXXMLHelper;
    bool pooled_ = false;  // placed in a block of the setup model's channels
    // Room for the index text and the storage description most channels
    // have, which then need no allocation of their own.
    static constexpr size_t IndexTextRoom = 32;
    char indexTextRoom_[IndexTextRoom];
    alignas(CQXOnlineInfo) unsigned char onlineInfoRoom_[sizeof(CQXOnlineInfo)];
    void FreeIndexText();
    void FreeOnlineInfo();
    const XMLElement* channelElement_ = nullptr;     // borrowed, may be null
    pugi::xml_node_struct* propertiesElement_ = nullptr;  // borrowed, may be null
    // Once the document is gone: the kept text and the elements' ranges in
    // it (begin == end: no element).
    const char* sourceText_ = nullptr;  // borrowed, may be null
    size_t channelBegin_ = 0, channelEnd_ = 0;
    size_t propertiesBegin_ = 0, propertiesEnd_ = 0;

    double DecodeFromParentSample(const unsigned char* p, int size) const;
};

#endif
