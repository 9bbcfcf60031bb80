// The channel model: index conversion, groups, list membership, kind
// tests, effective scales, precision and IB record sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "setup/CArrayInfo.h"
#include "setup/CQXChannel.h"
#include "setup/CQXCustomProp.h"
#include "setup/CQXOfflineInfo.h"
#include "setup/CQXOnlineInfo.h"
#include "setup/QXIndexUtils.h"

namespace {

using Ch = CQXChannel;

// Checks what a channel derives from its path and fields: the group, the lists it belongs to, its
// data type, effective scaling, precision, names and IB record sizes. The tests fill public fields
// and then usually call Initiate, which computes the derived fields; some set the fields and query
// a method directly, so that Initiate cannot change the inputs. This helper creates array axes on
// the heap, and the channel that receives one in arrayAxes takes ownership and frees it in its
// destructor. The last tests cover that ownership and the typed custom properties.
CArrayInfo* Axis(int size) {
    CArrayInfo* a = new CArrayInfo();
    a->size = size;
    return a;
}

TEST(IndexPath, ConvertNumericGroupToKeyword) {
    // Only the group element is replaced, and only when its number has a keyword. A leading
    // element such as PC1:X is kept, and the group is then looked for in the next element.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"2000;0;123", "CAN;0;123"},
        {"500000;1", "500000;1"},      // 500000 has no keyword
        {"AI;0", "AI;0"},
        {"1;3", "AI;3"},
        {"1000000;101", "System Monitor;101"},
        {"PC1:X;100;0", "PC1:X;DI;0"},
        {"12345;0", "12345;0"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Room for the longest index, 31 characters, and the terminator.
        char out[32];
        CQXChannel::ConvertToQXIndex(c.in, out);
        EXPECT_STREQ(out, c.out);
    }
}

TEST(IndexPath, ConvertCutsLongPaths) {
    // 64 characters, about twice what an index can hold. The cut keeps 100; and 27 sevens, and DI;
    // then makes the result one character shorter, 30 in total.
    const std::string path = "100;" + std::string(60, '7');
    char out[40];
    // Marks the spare bytes behind the 32 that the conversion may use, so that a write beyond the
    // terminator becomes visible.
    std::memset(out, 'x', sizeof out);
    CQXChannel::ConvertToQXIndex(path.c_str(), out);
    // The path is cut to 31 characters first, then its group element shrinks.
    EXPECT_EQ(std::string(out), "DI;" + std::string(QXIndexMaxLength - 4, '7'));
    EXPECT_EQ(out[QXIndexMaxLength + 1], 'x');
}

TEST(ChannelModel, SetQXIndexAndGroup) {
    // Keywords are case-sensitive: ai;0 keeps its text but gets group 0, like an unknown name.
    // Numeric groups give the same result as their keywords because the path is converted when it
    // is set.
    const struct {
        const char* path;
        const char* index;
        int32_t group;
    } cases[] = {
        {"2000;0;123", "CAN;0;123", Ch::GroupCAN},
        {"1;0", "AI;0", Ch::GroupAI},
        {"DI;3;1", "DI;3;1", Ch::GroupDI},
        {"500000;1", "500000;1", Ch::Group500000},
        {"1000000;103", "System Monitor;103", Ch::GroupSystemMonitor},
        {"600000;1;2", "Variables;1;2", Ch::GroupVariables},
        {"PC1:X;7000;4", "PC1:X;Math;4", Ch::GroupMath},
        {"Unknown;0", "Unknown;0", 0},
        {"ai;0", "ai;0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Ch ch;
        ch.SetQXIndex(c.path);
        EXPECT_STREQ(ch.index, c.index);
        // GetChGroup works from the path before Initiate has run. Initiate then stores the result
        // in the group field, which is checked separately below.
        EXPECT_EQ(ch.GetChGroup(), c.group);
        ch.Initiate();
        EXPECT_EQ(ch.group, c.group);
    }
    Ch remote;
    remote.SetQXIndex("AI;0");
    // Wins over the group in the path: the index still names AI, but Initiate assigns the remote
    // group.
    remote.isRemote = true;
    remote.Initiate();
    EXPECT_EQ(remote.group, Ch::GroupRemote);
}

// One row per channel kind: the flags set before Initiate and the lists and
// decoding that Initiate derives.
struct ListCase {
    const char* name;
    const char* path;
    int32_t dataType;
    // Decides membership of the text and binary lists. A CAN signal or a DI bit is in the channel
    // list even when this is false.
    bool shown;
    bool portChannel;
    // A value of 1 keeps Math and Video channels out of the channel list although they are shown.
    int32_t mathOffline;
    int32_t multiplexType;
    bool canDecoded;
    // The expected lists and kinds. A channel may be in none of the lists, as the shown DI port
    // and the plain CAN message are.
    bool inChannel, inText, inBinary, decoded, message;
};

TEST(ChannelModel, ListMembershipAndKinds) {
    // Four-part CAN paths are decoded from a parent unless multiplexType is 2, or the channel is
    // already decoded and its third element is 1610612736. The neighbouring value 1610612737 shows
    // that this exception needs an exact match.
    const ListCase cases[] = {
        // name                   path                      type             shown  port   mOff mux dec  | ch     text   bin    decoded msg
        {"analog shown",          "AI;0",                   Ch::Int16,       true,  false, 0,   0,  false, true,  false, false, false, false},
        {"analog hidden",         "AI;0",                   Ch::Int16,       false, false, 0,   0,  false, false, false, false, false, false},
        {"text shown",            "AI;1",                   Ch::TextValue,   true,  false, 0,   0,  false, false, true,  false, false, false},
        {"text hidden",           "AI;1",                   Ch::TextValue,   false, false, 0,   0,  false, false, false, false, false, false},
        {"binary shown",          "Import;1",               Ch::BinaryRef,   true,  false, 0,   0,  false, false, false, true,  false, false},
        {"binary hidden",         "Import;1",               Ch::BinaryRef,   false, false, 0,   0,  false, false, false, false, false, false},
        {"CAN signal hidden",     "CAN;0;123;5",            Ch::Int16,       false, false, 0,   0,  false, true,  false, false, true,  false},
        {"CAN mux 2 signal",      "CAN;0;123;6",            Ch::Bytes8,      false, false, 0,   2,  false, true,  false, false, false, false},
        {"CAN message",           "CAN;0;123",              Ch::Int16,       true,  false, 0,   0,  false, false, false, false, false, true},
        {"CAN port message",      "CAN;0;123",              Ch::Int16,       false, true,  0,   0,  false, true,  false, false, false, true},
        {"CAN count channel",     "CAN;0;1610612736;0",     Ch::Int16,       false, false, 0,   0,  false, true,  false, false, true,  false},
        {"CAN count decoded",     "CAN;0;1610612736;1",     Ch::Int16,       false, false, 0,   0,  true,  true,  false, false, false, false},
        {"CAN count, other id",   "CAN;0;1610612737;1",     Ch::Int16,       false, false, 0,   0,  true,  true,  false, false, true,  false},
        {"DI bit hidden",         "DI;3;1",                 Ch::UInt8,       false, false, 0,   0,  false, true,  false, false, true,  false},
        {"DI port shown",         "DI;3",                   Ch::UInt8,       true,  false, 0,   0,  false, false, false, false, false, false},
        {"math online",           "Math;0",                 Ch::Float32,     true,  false, 0,   0,  false, true,  false, false, false, false},
        {"math offline",          "Math;0",                 Ch::Float32,     true,  false, 1,   0,  false, false, false, false, false, false},
        {"video offline",         "Video;0",                Ch::Float32,     true,  false, 1,   0,  false, false, false, false, false, false},
        {"RT CAN message",        "RT;0;1",                 Ch::CANMessage,  true,  false, 0,   0,  false, true,  false, false, false, true},
        {"RT value",              "RT;0;2",                 Ch::Float64,     true,  false, 0,   0,  false, true,  false, false, false, false},
        {"unknown group",         "Nothing;0",              Ch::Int16,       true,  false, 0,   0,  false, true,  false, false, false, false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ch ch;
        ch.SetQXIndex(c.path);
        ch.dataType = c.dataType;
        ch.shown = c.shown;
        ch.portChannel = c.portChannel;
        ch.mathOffline = c.mathOffline;
        ch.multiplexType = c.multiplexType;
        ch.canDecoded = c.canDecoded;
        // Runs after the fields have been filled, because the lists and the decoding flags are
        // computed from them here.
        ch.Initiate();
        EXPECT_EQ(ch.inChannelList, c.inChannel);
        EXPECT_EQ(ch.inTextList, c.inText);
        EXPECT_EQ(ch.inBinaryList, c.inBinary);
        EXPECT_EQ(ch.decodedFromParent, c.decoded);
        EXPECT_EQ(ch.messageChannel, c.message);
    }
}

TEST(ChannelModel, KindTests) {
    Ch ch;
    ch.SetQXIndex("CAN;0;1610612736;0");
    ch.Initiate();
    EXPECT_TRUE(ch.IsCAN());
    EXPECT_FALSE(ch.IsCANMsg());
    EXPECT_TRUE(ch.IsCANMessageCountChannels());
    EXPECT_FALSE(ch.IsCANDecoded());
    // Set after Initiate, and IsCANDecoded follows at once: it reads the flag when called and does
    // not keep an earlier result.
    ch.canDecoded = true;
    EXPECT_TRUE(ch.IsCANDecoded());

    Ch count2;
    // Same message number, but the last element is 2, and that is enough for it not to be a count
    // channel.
    count2.SetQXIndex("CAN;0;1610612736;2");
    count2.Initiate();
    EXPECT_FALSE(count2.IsCANMessageCountChannels());

    Ch rt;
    rt.SetQXIndex("RT;0;1");
    rt.dataType = Ch::CANFDMessage;
    rt.Initiate();
    EXPECT_TRUE(rt.IsCANMsg());
    EXPECT_FALSE(rt.IsCAN());
    // For the RT group the data type alone decides whether the channel holds CAN messages.
    // Changing it after Initiate changes the answer.
    rt.dataType = Ch::Float64;
    EXPECT_FALSE(rt.IsCANMsg());

    // The number of path elements separates the two: DI;3 is the port, and DI;3;7 is a bit within
    // it.
    Ch port, bit;
    port.SetQXIndex("DI;3");
    bit.SetQXIndex("DI;3;7");
    port.Initiate();
    bit.Initiate();
    EXPECT_TRUE(port.IsDIPort());
    EXPECT_FALSE(bit.IsDIPort());

    Ch c;
    for (int32_t t = 0; t < Ch::DataTypeCount; ++t) {
        c.dataType = t;
        EXPECT_EQ(c.IsComplex(), t == Ch::ComplexFloat32 || t == Ch::ComplexFloat64) << t;
        EXPECT_EQ(c.IsBinary(), t == Ch::BinaryRef) << t;
        EXPECT_EQ(c.getOnlyIBTimeStamp(), t == Ch::BinaryRef) << t;
    }
}

TEST(ChannelModel, DataHeader) {
    // A data header needs three things together: the Variables group, 1 as the second element, and
    // a single value. Each of the last three rows breaks one of them.
    const struct {
        const char* path;
        bool single;
        bool header;
    } cases[] = {
        {"Variables;1;5", true, true},
        {"Variables;1", true, true},
        {"Variables;2;5", true, false},
        {"Variables;1;5", false, false},
        {"AI;1;5", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Ch ch;
        ch.SetQXIndex(c.path);
        ch.singleValue = c.single;
        ch.Initiate();
        EXPECT_EQ(ch.IsDataHeader(), c.header);
    }
}

TEST(ChannelModel, CANDataTypes) {
    // The length is rounded up to the next of 8, 16, 32 or 64 bytes, so 9 takes 16 and 17 takes
    // 32. A length of 0 still gets the smallest type.
    const struct {
        int32_t dlc;
        int32_t type;
        int32_t bytes;
    } messages[] = {{0, Ch::Bytes8, 8},  {8, Ch::Bytes8, 8},    {9, Ch::Bytes16, 16}, {12, Ch::Bytes16, 16},
                    {16, Ch::Bytes16, 16}, {17, Ch::Bytes32, 32}, {32, Ch::Bytes32, 32}, {33, Ch::Bytes64, 64}};
    for (const auto& m : messages) {
        Ch ch;
        ch.SetQXIndex("CAN;0;123");
        ch.dlc = m.dlc;
        ch.Initiate();
        EXPECT_EQ(ch.dataType, m.type) << m.dlc;
        EXPECT_EQ(ch.GetSampleBytes(), m.bytes) << m.dlc;
    }

    Ch fd;
    fd.SetQXIndex("CAN;0;123");
    fd.portChannel = true;
    // A port channel keeps this type when it is already set. The port channel below does not set
    // it and becomes a CANMessage of 12 bytes.
    fd.dataType = Ch::CANFDMessage;
    fd.Initiate();
    EXPECT_EQ(fd.dataType, Ch::CANFDMessage);
    EXPECT_EQ(fd.GetSampleBytes(), 72);

    Ch port;
    port.SetQXIndex("CAN;0;123");
    port.portChannel = true;
    port.Initiate();
    EXPECT_EQ(port.dataType, Ch::CANMessage);
    EXPECT_EQ(port.GetSampleBytes(), 12);

    Ch signedSignal;
    signedSignal.SetQXIndex("CAN;0;123;5");
    signedSignal.canDataType = 1;
    signedSignal.startBit = 4;
    signedSignal.bitLength = 12;
    signedSignal.Initiate();
    EXPECT_EQ(signedSignal.dataType, Ch::Int8);  // the CAN data type code is taken as it is
    EXPECT_EQ(signedSignal.canBitLength, 12);
    // The size of a signal is given in bits and comes from its bit length, so it is 12 here and
    // not the 8 bits of the Int8 type.
    EXPECT_EQ(signedSignal.GetDataTypeSize(), 12);

    Ch decodedCount;
    decodedCount.SetQXIndex("CAN;0;1610612736;1");
    decodedCount.canDecoded = true;
    decodedCount.Initiate();
    EXPECT_EQ(decodedCount.dataType, Ch::Float64);

    Ch mux2;
    mux2.SetQXIndex("CAN;0;123;7");
    mux2.multiplexType = 2;
    // Such a signal stores whole messages of its own. Replacing this type with the CAN data type
    // code, as for the signal above, would change its sample size.
    mux2.dataType = Ch::Bytes8;
    mux2.startBit = 8;
    mux2.bitLength = 8;
    mux2.Initiate();
    EXPECT_EQ(mux2.dataType, Ch::Bytes8);  // kept
    EXPECT_EQ(mux2.canFirstByte, 1);       // positions computed all the same
}

TEST(ChannelModel, ArraySize) {
    Ch plain;
    // A channel without axes counts as one value, so the size can be used as a factor without a
    // special case.
    EXPECT_EQ(plain.GetArraySize(), 1);
    EXPECT_FALSE(plain.isArrayChannel());

    Ch text;
    text.dataType = Ch::TextValue;
    EXPECT_EQ(text.GetArraySize(), 256);

    Ch empty;
    empty.arrayAxes.push_back(Axis(0));
    EXPECT_EQ(empty.GetArraySize(), 1);
    // Being an array depends on having an axis, not on its size: an axis of 0 gives size 1 but
    // still makes an array channel.
    EXPECT_TRUE(empty.isArrayChannel());

    Ch matrix;
    matrix.arrayAxes.push_back(Axis(8));
    matrix.arrayAxes.push_back(Axis(16));
    EXPECT_EQ(matrix.GetArraySize(), 128);

    Ch negative;  // a damaged axis size never gives a negative array size
    negative.arrayAxes.push_back(Axis(-4));
    EXPECT_EQ(negative.GetArraySize(), 1);

    Ch huge;  // nor an overflowing product
    huge.arrayAxes.push_back(Axis(1 << 20));
    huge.arrayAxes.push_back(Axis(1 << 20));
    // The product 2^20 * 2^20 = 2^40 does not fit int32, so the size stops at the largest int32
    // value.
    EXPECT_EQ(huge.GetArraySize(), INT32_MAX);
}

TEST(ChannelModel, EffectiveScales) {
    Ch ai;
    ai.SetQXIndex("AI;0");
    ai.bitsLog = 16;
    EXPECT_DOUBLE_EQ(ai.GetAIRange(), 65536.0);
    ai.range = 65536;
    ai.amplScale = 2.0;
    ai.scale = 3.0;
    ai.offset = 1.0;
    ai.amplOffset = 0.5;
    ai.Initiate();
    // A full range of 10 is spread over 65536 steps and then multiplied by the amplifier scale and
    // the user scale. The amplifier offset is scaled before it is subtracted: 1 - 0.5 * 3 = -0.5.
    EXPECT_DOUBLE_EQ(ai.aiScale, 10.0 / 65536.0 * 2.0 * 3.0);
    EXPECT_DOUBLE_EQ(ai.aiOffset, 1.0 - 0.5 * 3.0);

    Ch single;
    single.SetQXIndex("AI;1");
    single.singleValue = true;
    // Together with singleValue this bypasses the range and the amplifier, so scale and offset are
    // taken over as they are.
    single.useCustomScaleForSingleValues = true;
    single.scale = 4.0;
    single.offset = -2.0;
    single.Initiate();
    EXPECT_DOUBLE_EQ(single.aiScale, 4.0);
    EXPECT_DOUBLE_EQ(single.aiOffset, -2.0);

    Ch rangeFromBits;
    rangeFromBits.bitsLog = 12;
    // With a range of 0 the bit count supplies it instead: 2^12 = 4096. This also keeps a zero out
    // of the division in the AI scale.
    rangeFromBits.range = 0;
    EXPECT_DOUBLE_EQ(rangeFromBits.GetAIRange(), 4096.0);

    Ch cnt;
    cnt.SetQXIndex("CNT;0");
    cnt.secondScale = 2.0;
    cnt.scale = 3.0;
    cnt.offset = 1.5;
    cnt.Initiate();
    EXPECT_DOUBLE_EQ(cnt.cntScale, 6.0);
    EXPECT_DOUBLE_EQ(cnt.cntOffset, 1.5);

    Ch var;
    var.SetQXIndex("Variables;1;2");
    EXPECT_EQ(var.bitCount, 16);
    var.Initiate();
    // Initiate clears the default of 16 for a Variables channel. A bit count of 0 means that the
    // width is taken from the data type.
    EXPECT_EQ(var.bitCount, 0);
}

TEST(ChannelModel, FirstIBLevelOfSynchronousChannels) {
    Ch sync;
    sync.firstIBLevel = 3;
    sync.Initiate();
    // Only asynchronous channels may start at a higher IB level. For a synchronous one Initiate
    // puts the level back to 0.
    EXPECT_EQ(sync.firstIBLevel, 0);
    Ch async;
    async.async = true;
    async.firstIBLevel = 3;
    async.Initiate();
    EXPECT_EQ(async.firstIBLevel, 3);
    EXPECT_EQ(async.getUpperIBLevel(), 4);
    EXPECT_EQ(async.getFirstOrigIBLevel(), 3);
}

struct PrecisionCase {
    const char* name;
    int32_t dataType;
    int32_t bitCount;
    // When not 0, this takes precedence over the bit count: 24 makes a Float32 channel double, and
    // 16 makes a 64-bit Float64 channel single.
    int32_t sigBitCount;
    // Overrides the other fields, even 24 significant bits on a Float64 channel.
    bool forceSingle;
    bool dbl;
};

TEST(ChannelModel, IsDoublePrecision) {
    // For Int32 the limit lies between 20 and 21 bits. A bit count of 0 falls back to the type, so
    // Int32 counts as 32 bits and Int16 as 16. Float32 data stays single at 32 bits unless
    // significant bits are given.
    const PrecisionCase cases[] = {
        {"default bit count 16, Float64", Ch::Float64, 16, 0, false, false},
        {"64 bits, Float64", Ch::Float64, 64, 0, false, true},
        {"32 bits, Float32", Ch::Float32, 32, 0, false, false},
        {"64 bits, ComplexFloat32", Ch::ComplexFloat32, 64, 0, false, false},
        {"64 bits, ComplexFloat64", Ch::ComplexFloat64, 64, 0, false, true},
        {"bit count 0, Int32", Ch::Int32, 0, 0, false, true},
        {"bit count 0, Int16", Ch::Int16, 0, 0, false, false},
        {"bit count 21, Int32", Ch::Int32, 21, 0, false, true},
        {"bit count 20, Int32", Ch::Int32, 20, 0, false, false},
        {"24 significant bits, Float32", Ch::Float32, 32, 24, false, true},
        {"16 significant bits, Float64", Ch::Float64, 64, 16, false, false},
        {"forced single", Ch::Float64, 64, 24, true, false},
    };
    for (const PrecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ch ch;
        ch.dataType = c.dataType;
        ch.bitCount = c.bitCount;
        ch.sigBitCount = c.sigBitCount;
        ch.forceSinglePrecision = c.forceSingle;
        EXPECT_EQ(ch.IsDoublePrecision(), c.dbl);
    }

    Ch can;  // a CAN channel's width is its signal length
    can.SetQXIndex("CAN;0;1;2");
    can.dataType = Ch::Int32;
    can.bitLength = 24;
    can.Initiate();
    // Initiate replaces the type of a CAN signal with its CAN data type code, so the type under
    // test has to be set again.
    can.dataType = Ch::Int32;
    EXPECT_EQ(can.GetDataTypeSize(), 24);
    EXPECT_TRUE(can.IsDoublePrecision());
}

TEST(ChannelModel, IBArrayStatistics) {
    Ch ch;
    ch.storeIB = true;
    ch.arrayAxes.push_back(Axis(1000));
    ch.maxIBArraySize = 512;
    EXPECT_EQ(ch.getIBArrayChSize(), 500);  // two values per statistic: 1000 / 2
    ch.maxIBArraySize = 1000;
    // The limit now equals the axis size, so each value gets its own statistic: ceil(1000 / 1000)
    // = 1 value per entry.
    EXPECT_EQ(ch.getIBArrayChSize(), 1000);
    ch.maxIBArraySize = 300;
    EXPECT_EQ(ch.getIBArrayChSize(), 250);  // per = ceil(1000/300) = 4
    ch.maxIBArraySize = 0;
    EXPECT_EQ(ch.getIBArrayChSize(), 0);    // no division by zero
    ch.maxIBArraySize = 512;
    ch.storeIB = false;
    EXPECT_EQ(ch.getIBArrayChSize(), 0);
    // Switched on again so that the 0 below can only come from the second axis.
    ch.storeIB = true;
    ch.arrayAxes.push_back(Axis(2));
    EXPECT_EQ(ch.getIBArrayChSize(), 0);    // only single-axis arrays
}

struct RecSizeCase {
    const char* name;
    int32_t dataType;
    int32_t bitCount;
    bool async;
    bool complexBuffers;
    bool messageChannel;
    // Levels below this have no records and give size 0. The record at this level differs from
    // those above it.
    int32_t firstLevel;
    int32_t sizes[6];  // GetIBRecSize(0..5)
};

TEST(ChannelModel, IBRecordSizes) {
    // The first record takes 32 bytes in double and 16 in single precision, and asynchronous
    // channels add 24, giving 56 and 40. With three complex sets this becomes 3 * 32 + 24 = 120 or
    // 3 * 16 + 24 = 72; the sets count only when the channel is asynchronous. Message and binary
    // channels keep just the 24 bytes, at the first level only.
    const RecSizeCase cases[] = {
        {"sync double", Ch::Float64, 64, false, false, false, 0, {32, 64, 64, 64, 64, 64}},
        {"sync double from level 2", Ch::Float64, 64, false, false, false, 2, {0, 0, 32, 64, 64, 64}},
        {"sync single", Ch::Int16, 16, false, false, false, 0, {16, 32, 32, 32, 32, 32}},
        {"async single", Ch::Int16, 16, true, false, false, 1, {0, 40, 32, 32, 32, 32}},
        {"async double", Ch::Float64, 64, true, false, false, 0, {56, 64, 64, 64, 64, 64}},
        {"message channel", Ch::Bytes8, 16, true, false, true, 0, {24, 0, 0, 0, 0, 0}},
        {"binary", Ch::BinaryRef, 16, true, false, false, 0, {24, 0, 0, 0, 0, 0}},
        {"complex async, 3 sets, double", Ch::ComplexFloat64, 64, true, true, false, 0, {120, 160, 160, 160, 160, 160}},
        {"complex async, 3 sets, single", Ch::ComplexFloat32, 64, true, true, false, 0, {72, 80, 80, 80, 80, 80}},
        {"complex sync", Ch::ComplexFloat64, 64, false, true, false, 0, {32, 64, 64, 64, 64, 64}},
    };
    for (const RecSizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ch ch;
        ch.dataType = c.dataType;
        ch.bitCount = c.bitCount;
        ch.async = c.async;
        ch.complexIBBuffers = c.complexBuffers;
        ch.messageChannel = c.messageChannel;
        // Initiate is left out on purpose: it would reset this to 0 for the synchronous row that
        // starts at level 2.
        ch.firstIBLevel = c.firstLevel;
        for (int level = 0; level < 6; ++level) EXPECT_EQ(ch.GetIBRecSize(level), c.sizes[level]) << level;
    }
}

TEST(ChannelModel, IBRecordSizesOfArrays) {
    Ch stats;  // statistics of the whole array, no item channels
    stats.dataType = Ch::Int16;
    stats.storeIB = true;
    stats.maxIBArraySize = 512;
    stats.arrayAxes.push_back(Axis(1000));
    EXPECT_EQ(stats.getIBItemChSize(), 0);
    // The 1000 values are reduced to 500 statistics because of the limit of 512, at 8 bytes each.
    // Levels above the first add 16 bytes once per record, not per statistic.
    EXPECT_EQ(stats.GetIBRecSize(0), 8 * 500);
    EXPECT_EQ(stats.GetIBRecSize(1), 8 * 500 + 16);

    Ch items;  // item channels: one statistic per array value
    items.dataType = Ch::Int16;
    items.itemChannels = true;
    items.arrayAxes.push_back(Axis(4));
    EXPECT_EQ(items.getIBItemChSize(), 4);
    // Each of the four values has a full single-precision record of 16 bytes, so the first level
    // takes 64 bytes and the next one 80.
    EXPECT_EQ(items.GetIBRecSize(0), 16 * 4);
    EXPECT_EQ(items.GetIBRecSize(1), 16 * 4 + 16);
}

TEST(ChannelModel, LongName) {
    // Parts are joined with a slash, and an empty part leaves no slash behind.
    const struct {
        const char* module;
        const char* device;
        const char* name;
        const char* longName;
    } cases[] = {
        {"", "", "ch", "ch"},
        {"Mod", "", "ch", "Mod/ch"},
        {"", "Dev", "ch", "Dev/ch"},
        {"Mod", "Dev", "ch", "Mod/Dev/ch"},
    };
    for (const auto& c : cases) {
        Ch ch;
        std::strcpy(ch.moduleName, c.module);
        std::strcpy(ch.deviceName, c.device);
        std::strcpy(ch.name, c.name);
        ch.Initiate();
        EXPECT_STREQ(ch.longName, c.longName);
    }

    Ch cut;
    std::memset(cut.moduleName, 'm', 99);
    std::memset(cut.deviceName, 'd', 99);
    std::memset(cut.name, 'n', 99);
    cut.moduleName[99] = cut.deviceName[99] = cut.name[99] = '\0';
    cut.initiateLongName();
    // Module, slash and device fill 99 + 1 + 99 = 199 characters. Another slash and the name no
    // longer fit, so the result ends after the device name.
    const std::string expected = std::string(99, 'm') + "/" + std::string(99, 'd');
    EXPECT_EQ(std::string(cut.longName), expected);
    EXPECT_EQ(std::strlen(cut.longName), 199u);
}

TEST(ChannelModel, ChannelInfoRecord) {
    Ch ch;
    ch.number = 17;
    std::memset(ch.name, 'n', sizeof ch.name - 1);
    ch.name[sizeof ch.name - 1] = '\0';
    std::strcpy(ch.unit, "V");
    std::memset(ch.description, 'd', sizeof ch.description - 1);
    ch.description[sizeof ch.description - 1] = '\0';
    ch.displayColor = 0x00FF00;
    ch.dataType = Ch::Float32;
    ch.arrayAxes.push_back(Axis(3));

    QXChannel out;
    // Fills the record with rubbish first, so that a byte which GetChannelInfo forgets to set
    // shows up in the checks below.
    std::memset(&out, 'x', sizeof out);
    ch.GetChannelInfo(&out);
    EXPECT_EQ(out.index, 17);
    EXPECT_EQ(std::strlen(out.name), 99u);
    EXPECT_STREQ(out.unit, "V");
    // The unused rest of the field must be zeroed as well, not just terminated, or the old bytes
    // would travel with the record.
    for (size_t i = 1; i < sizeof out.unit; ++i) EXPECT_EQ(out.unit[i], '\0');
    EXPECT_EQ(std::strlen(out.description), 199u);
    EXPECT_EQ(out.color, 0x00FF00u);
    EXPECT_EQ(out.array_size, 3);
    EXPECT_EQ(out.data_type, Ch::Float32);
}

TEST(ChannelModel, SampleSizes) {
    // Indexed by the data type code, so the order must match the numbering of the types. A new
    // type needs an entry here.
    const int32_t sizes[Ch::DataTypeCount] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 16, 4, 16, 12, 72, 8, 16, 32, 64};
    Ch ch;
    // Makes GetDataTypeSize use the width of the type. The default bit count of 16 would otherwise
    // stand in its way.
    ch.bitCount = 0;
    for (int32_t t = 0; t < Ch::DataTypeCount; ++t) {
        ch.dataType = t;
        EXPECT_EQ(ch.GetSampleBytes(), sizes[t]) << t;
        EXPECT_EQ(ch.GetDataTypeSize(), sizes[t] * 8) << t;
    }
    for (int32_t t : {-1, 19, 1000}) {  // codes outside the table have no samples
        ch.dataType = t;
        EXPECT_EQ(ch.GetSampleBytes(), 0) << t;
    }
}

TEST(ChannelModel, OfflineStatusAndOwnership) {
    // Created with new so that the delete at the end runs the destructor at a known point, with
    // all the owned parts attached.
    Ch* ch = new Ch();
    EXPECT_EQ(ch->GetOffline(), 0);
    EXPECT_TRUE(ch->InCommonStreams());
    ch->offlineInfo = new CQXOfflineInfo();
    ch->offlineInfo->status = 3;
    EXPECT_EQ(ch->GetOffline(), 3);
    EXPECT_FALSE(ch->InCommonStreams());
    ch->offlineInfo->status = 1;  // any status but 0 keeps the data in own streams
    EXPECT_FALSE(ch->InCommonStreams());
    ch->offlineInfo->status = 0;
    EXPECT_EQ(ch->GetOffline(), 0);
    EXPECT_TRUE(ch->InCommonStreams());
    // The channel owns all of these; the leak checker sees what it forgets.
    ch->onlineInfo = new CQXOnlineInfo();
    // These text buffers are allocated with new[], so the channel has to release them with
    // delete[].
    ch->channelXML = new char[4]{'<', 'a', '>', 0};
    ch->propertiesXML = new char[1]{0};
    ch->indexText = new char[3]{'A', 'I', 0};
    CQXCustomProp* text = new CQXCustomProp();
    text->SetString("value");
    ch->customProps.push_back(text);
    CQXCustomProp* number = new CQXCustomProp();
    number->SetString("replaced");
    // Replaces a string with a number. The property must let go of the string at this point,
    // because its value then holds an integer and no longer refers to the text.
    number->SetInt(5);
    ch->customProps.push_back(number);
    CArrayInfo* axis = Axis(2);
    axis->SetValues("a;b");
    ch->arrayAxes.push_back(axis);
    delete ch;
}

TEST(CustomProp, TypedValues) {
    CQXCustomProp p;
    EXPECT_EQ(p.type, CQXCustomProp::TypeNone);
    p.SetInt(-7);
    EXPECT_EQ(p.type, CQXCustomProp::TypeInt);
    EXPECT_EQ(p.value.intValue, -7);
    p.SetFloat(2.5);
    EXPECT_EQ(p.type, CQXCustomProp::TypeFloat);
    EXPECT_EQ(p.value.floatValue, 2.5);
    const std::string longText(150, 's');
    // Strings are limited to 99 characters, so the last 51 of these 150 are dropped.
    p.SetString(longText.c_str());
    EXPECT_EQ(p.type, CQXCustomProp::TypeString);
    EXPECT_EQ(std::string(p.value.stringValue), std::string(99, 's'));
    // Setting a string over a longer one must replace it fully, with nothing of the old text left
    // behind the new end.
    p.SetString("short");
    EXPECT_STREQ(p.value.stringValue, "short");
}

}  // namespace
