// Turning stored bytes into values: type conversion, scaling by group,
// digital bits, CAN signals, complex values, characters and binary payloads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kit/Bytes.h"
#include "kit/MemoryStream.h"
#include "setup/CQXChannel.h"

namespace {

using Ch = CQXChannel;
using qxkit::ByteWriter;
using qxkit::Bytes;

// Checks how a channel turns stored bytes into numbers, characters, complex pairs and binary
// payloads. The tests give a channel a path and a data type, add scale factors or bit positions,
// and mostly call Initiate so that the group, the effective scaling and the CAN positions are
// derived before a read. The buffer readers share a position held by the caller, which moves on by
// one stored sample per value read. Digital bits and CAN signals linked to a parent channel take
// their sample size from that parent. The binary tests read 16-byte references from a buffer and
// fetch the payload they point to from a separate stream.
void Init(Ch& ch, const char* path, int32_t dataType) {
    ch.SetQXIndex(path);
    ch.dataType = dataType;
}

// ---- conversion ---------------------------------------------------------------

struct ConversionCase {
    const char* name;
    // Selects the conversion. The last row uses 19, which lies outside the type table and must
    // still give 0 instead of failing.
    int32_t dataType;
    Bytes bytes;
    // The expected double. The integer expectation is derived from it by a cast, so the row with
    // -2.25 also demands -2.
    double value;
};

TEST(Decoding, ConversionOfEveryDataType) {
    // Types without a numeric reading expect 0, yet their bytes are filled with non-zero data. A
    // conversion that read them as a number by mistake would therefore give something other than
    // 0.
    const ConversionCase cases[] = {
        {"UInt8 max", Ch::UInt8, ByteWriter().u8(0xFF).bytes(), 255.0},
        {"Int8 all bits", Ch::Int8, ByteWriter().u8(0xFF).bytes(), -1.0},
        {"Int8 min", Ch::Int8, ByteWriter().u8(0x80).bytes(), -128.0},
        {"Int16 all bits", Ch::Int16, ByteWriter().u16(0xFFFF).bytes(), -1.0},
        {"Int16 min", Ch::Int16, ByteWriter().u16(0x8000).bytes(), -32768.0},
        {"Int16 little-endian", Ch::Int16, Bytes{0x34, 0x12}, 4660.0},
        {"UInt16 max", Ch::UInt16, ByteWriter().u16(0xFFFF).bytes(), 65535.0},
        {"Int32 all bits", Ch::Int32, ByteWriter().u32(0xFFFFFFFF).bytes(), -1.0},
        {"Float32", Ch::Float32, ByteWriter().f32(1.5f).bytes(), 1.5},
        {"Int64 negative", Ch::Int64, ByteWriter().i64(-5).bytes(), -5.0},
        {"Int64 2^40", Ch::Int64, ByteWriter().i64(int64_t(1) << 40).bytes(), 1099511627776.0},
        {"Float64", Ch::Float64, ByteWriter().f64(-2.25).bytes(), -2.25},
        {"UInt32 all bits", Ch::UInt32, ByteWriter().u32(0xFFFFFFFF).bytes(), 4294967295.0},
        {"ComplexFloat32 real part", Ch::ComplexFloat32, ByteWriter().f32(3.5f).f32(9.0f).bytes(), 3.5},
        {"ComplexFloat64 real part", Ch::ComplexFloat64, ByteWriter().f64(-7.25).f64(1.0).bytes(), -7.25},
        {"TextValue", Ch::TextValue, ByteWriter().u32(5).bytes(), 0.0},
        {"BinaryRef", Ch::BinaryRef, ByteWriter().i64(1).i64(2).bytes(), 0.0},
        {"CANMessage", Ch::CANMessage, Bytes(12, 0x11), 0.0},
        {"CANFDMessage", Ch::CANFDMessage, Bytes(72, 0x11), 0.0},
        {"Bytes8", Ch::Bytes8, Bytes(8, 0x11), 0.0},
        {"Bytes16", Ch::Bytes16, Bytes(16, 0x11), 0.0},
        {"Bytes32", Ch::Bytes32, Bytes(32, 0x11), 0.0},
        {"Bytes64", Ch::Bytes64, Bytes(64, 0x11), 0.0},
        {"unknown code", 19, Bytes(8, 0x11), 0.0},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ch ch;
        // Initiate is not called here: both conversions must work from the data type alone.
        Init(ch, "Math;0", c.dataType);
        // Exact comparison is possible because each expected value fits a double without rounding.
        // Even 2^40 and 4294967295 lie far below 2^53.
        EXPECT_EQ(ch.GetValueToDouble(c.bytes.data()), c.value);
        // The cast drops the fraction towards zero, so 3.5 demands 3 and -7.25 demands -7. The
        // values in the table all fit int64, which keeps the cast itself well defined.
        EXPECT_EQ(ch.GetValueToInt64(c.bytes.data()), static_cast<int64_t>(c.value));
    }
}

// The character form is the low byte of the integer form, and the integer form cuts the fraction
// and limits the range. The expectations therefore come in pairs taken from the same bytes.
TEST(Decoding, IntegerAndCharacterForms) {
    Ch f64;
    Init(f64, "Math;0", Ch::Float64);
    const Bytes v300 = ByteWriter().f64(300.7).bytes();
    EXPECT_EQ(f64.GetValueToInt64(v300.data()), 300);
    EXPECT_EQ(f64.GetValueToChar(v300.data()), static_cast<char>(44));  // 300 & 0xFF
    // Tells truncation from rounding down: -1.9 must become -1, not -2. Its low byte is then 0xFF,
    // which is the character -1.
    const Bytes neg = ByteWriter().f64(-1.9).bytes();
    EXPECT_EQ(f64.GetValueToInt64(neg.data()), -1);
    EXPECT_EQ(f64.GetValueToChar(neg.data()), static_cast<char>(-1));
    const Bytes wide = ByteWriter().f64(70000.0).bytes();  // 70000 mod 65536 = 4464, low byte 0x70
    EXPECT_EQ(f64.GetValueToChar(wide.data()), static_cast<char>(0x70));

    // Values beyond int64 and NaN convert without undefined behaviour.
    const Bytes big = ByteWriter().f64(1e300).bytes();
    // Out-of-range values stop at the nearest int64 limit. A plain C++ cast of 1e300 to int64_t
    // would be undefined.
    EXPECT_EQ(f64.GetValueToInt64(big.data()), std::numeric_limits<int64_t>::max());
    const Bytes small = ByteWriter().f64(-1e300).bytes();
    EXPECT_EQ(f64.GetValueToInt64(small.data()), std::numeric_limits<int64_t>::min());
    const Bytes nan = ByteWriter().f64(std::nan("")).bytes();
    EXPECT_EQ(f64.GetValueToInt64(nan.data()), 0);
    // The character follows from the limited integer: the largest int64 is 0x7FFFFFFFFFFFFFFF, so
    // its low byte is 0xFF.
    EXPECT_EQ(f64.GetValueToChar(big.data()), static_cast<char>(0xFF));

    Ch i16;
    Init(i16, "Math;0", Ch::Int16);
    const Bytes a = ByteWriter().i16(65).i16(-2).bytes();
    // The reader takes this by reference and moves it by the sample size. The second call
    // therefore reads the next Int16 without any work by the caller: 0, then 2, then 4.
    int64_t pos = 0;
    EXPECT_EQ(i16.GetCharValueFromBuf(reinterpret_cast<const char*>(a.data()), pos), 'A');
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(i16.GetCharValueFromBuf(reinterpret_cast<const char*>(a.data()), pos), static_cast<char>(-2));
    EXPECT_EQ(pos, 4);
}

// ---- scaling --------------------------------------------------------------------

struct ScaleCase {
    const char* name;
    const char* path;
    // Overrides the group named by the path: the remote row also uses AI;0 but expects the real
    // scale and offset, not the AI formula.
    bool remote;
    double raw;
    double scaled;
};

// The rows share one set of coefficients, so the result shows which formula the group picked. A
// raw 10 gives 10 for DI, 61 for CNT, 4 for a remote channel and 31 for Math.
TEST(Decoding, ScalingByGroup) {
    const ScaleCase cases[] = {
        {"DI is never scaled", "DI;0;1", false, 10.0, 10.0},
        {"CNT: second scale times scale", "CNT;0", false, 10.0, 10.0 * 2.0 * 3.0 + 1.0},
        {"Remote: real scale", "AI;0", true, 10.0, 10.0 * 0.5 - 1.0},
        {"AI: range, amplifier and scale", "AI;0", false, 100.0, 100.0 * (10.0 / 65536.0 * 4.0 * 3.0) + (1.0 - 0.25 * 3.0)},
        {"other groups: scale and offset", "Math;0", false, 10.0, 10.0 * 3.0 + 1.0},
        {"unknown group", "Nothing;0", false, -2.0, -2.0 * 3.0 + 1.0},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ch ch;
        Init(ch, c.path, Ch::Int16);
        // Set before Initiate, because Initiate derives the group and this flag takes part in that
        // choice.
        ch.isRemote = c.remote;
        ch.scale = 3.0;
        ch.offset = 1.0;
        // Enters only the CNT result: 10 * 2 * 3 + 1 = 61. The Math row ignores it and gives 10 *
        // 3 + 1 = 31.
        ch.secondScale = 2.0;
        ch.realScale = 0.5;
        ch.realOffset = -1.0;
        // The AI scale is 10 / range * amplScale * scale, and the amplifier offset is multiplied
        // by the scale and subtracted. Here the effective offset is 1 - 0.25 * 3 = 0.25, so a raw
        // 100 gives about 0.4331.
        ch.range = 65536;
        ch.amplScale = 4.0;
        ch.amplOffset = 0.25;
        ch.Initiate();
        EXPECT_DOUBLE_EQ(ch.GetScaledValue(c.raw), c.scaled);

        double factor = 0, shift = 0;
        ch.GetFactors(&factor, &shift);
        // Ties GetFactors to GetScaledValue for each group: the shift is the scaled zero and the
        // factor is the step from 0 to 1. For CNT these are 1 and 7 - 1 = 6. A change to one
        // formula alone breaks this check.
        EXPECT_DOUBLE_EQ(shift, ch.GetScaledValue(0.0));
        EXPECT_DOUBLE_EQ(factor, ch.GetScaledValue(1.0) - ch.GetScaledValue(0.0));
    }
}

TEST(Decoding, RMSRescaling) {
    Ch ch;
    ch.scale = 4.0;
    // Without an original scale the value passes through unchanged, even though scale is already
    // 4.
    EXPECT_EQ(ch.GetValueRMS(3.0), 3.0);
    // Turns on the rescaling by scale / origScale. With 4 / 2 the factor is 2, so 3 becomes 6.
    ch.hasOrigScale = true;
    ch.origScale = 2.0;
    EXPECT_EQ(ch.GetValueRMS(3.0), 6.0);
}

// ---- buffer and stream readers ---------------------------------------------------

TEST(Decoding, ScaledValuesFromBuffer) {
    Ch ch;
    Init(ch, "Math;0", Ch::Int16);
    // Scaled values are raw * 0.5 + 10, so the samples 2, -4 and 100 become 11, 8 and 60.
    ch.scale = 0.5;
    ch.offset = 10.0;
    ch.Initiate();
    const Bytes b = ByteWriter().i16(2).i16(-4).i16(100).u8(0x7F).bytes();  // three samples and a stray byte
    const char* buf = reinterpret_cast<const char*>(b.data());

    int64_t pos = 0;
    int16_t raw = 0;
    // The last argument receives the unscaled sample in the channel's own type, so the caller must
    // pass room for an Int16 here. The next call shows that null is accepted when the raw value is
    // not wanted.
    EXPECT_EQ(ch.GetScaledValueFromBuf(buf, pos, &raw), 11.0);
    EXPECT_EQ(raw, 2);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(ch.GetScaledValueFromBuf(buf, pos, nullptr), 8.0);
    EXPECT_EQ(pos, 4);

    // The run form stops before a sample that does not fit.
    double out[5] = {0, 0, 0, 0, -99};
    pos = 0;
    // Five values are asked for, but seven bytes hold only three Int16 samples. The return value
    // is the number written, and the position stops at 6, in front of the stray byte.
    EXPECT_EQ(ch.GetScaledValuesFromBuf(buf, int64_t(b.size()), pos, out, 5), 3);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(out[0], 11.0);
    EXPECT_EQ(out[1], 8.0);
    EXPECT_EQ(out[2], 60.0);
    EXPECT_EQ(out[3], 0.0);  // untouched
    pos = 2;
    // Here the requested count is the limit, not the buffer: one value is read from offset 2
    // although another sample follows it.
    EXPECT_EQ(ch.GetScaledValuesFromBuf(buf, int64_t(b.size()), pos, out, 1), 1);
    EXPECT_EQ(out[0], 8.0);
    EXPECT_EQ(pos, 4);
    // Offset 8 already lies behind the seven bytes. The run form must return 0 here and must not
    // compute a negative remainder and read on.
    pos = 8;
    EXPECT_EQ(ch.GetScaledValuesFromBuf(buf, int64_t(b.size()), pos, out, 1), 0);
    pos = 100;
    EXPECT_EQ(ch.GetScaledValuesFromBuf(buf, int64_t(b.size()), pos, out, 1), 0);
    // A call that reads nothing leaves the position where it was, even when it lies far outside
    // the buffer.
    EXPECT_EQ(pos, 100);
}

TEST(Decoding, RunFormAgreesWithSingleValuesForEveryNumericType) {
    // The run form hoists the type and the scaling out of the loop; every
    // value must equal the one-at-a-time result bit for bit.
    Bytes b;
    // The multiplier is odd, so the 64 bytes all differ. A reader that used a wrong offset or
    // width would pick up other data and disagree.
    for (int i = 0; i < 64; ++i) b.push_back(uint8_t(i * 37 + 11));
    const char* buf = reinterpret_cast<const char*>(b.data());
    for (const char* path : {"AI;0", "CNT;0", "DI;0;1", "Math;0"}) {
        for (int32_t t = 0; t < Ch::DataTypeCount; ++t) {
            Ch ch;
        Init(ch, path, t);
            ch.scale = 1.25;
            ch.offset = -3.0;
            ch.secondScale = 0.75;
            ch.range = 4096;
            ch.Initiate();
            ch.dataType = t;  // keep the type under test
            // Initiate marks the path DI;0;1 as decoded from a parent port, but no parent is
            // linked here. Clearing the flag makes both readers use the channel's own samples.
            ch.decodedFromParent = false;
            const int step = ch.GetSampleBytes();
            // Whole samples that fit into 64 bytes: 8 for Float64 and 1 for Bytes64. CANFDMessage
            // takes 72 bytes, so its count is 0 and the run form must accept an empty request.
            const int count = int(b.size()) / step;
            std::vector<double> run(count, -1.0);
            int64_t pos = 0;
            ASSERT_EQ(ch.GetScaledValuesFromBuf(buf, int64_t(b.size()), pos, run.data(), count), count);
            int64_t p1 = 0;
            for (int i = 0; i < count; ++i) {
                const double one = ch.GetScaledValueFromBuf(buf, p1, nullptr);
                // NaN does not compare equal to itself, so a pair of NaN results has to be
                // accepted explicitly.
                EXPECT_TRUE(one == run[i] || (std::isnan(one) && std::isnan(run[i])))
                    << path << " type " << t << " #" << i;
            }
            // Equal values are not enough: both forms must also consume the same number of bytes,
            // or a caller that mixes them would lose its place.
            EXPECT_EQ(pos, p1);
        }
    }
}

TEST(Decoding, ScaledValuesFromStream) {
    Ch ch;
    Init(ch, "Math;0", Ch::Float32);
    ch.scale = 2.0;
    ch.offset = 1.0;
    ch.Initiate();
    // Two full Float32 samples and half of a third. The stream keeps its own position, so the
    // calls below read on from one another: 1.5 * 2 + 1 = 4, then -3 * 2 + 1 = -5.
    qxkit::MemoryStream s(ByteWriter().f32(1.5f).f32(-3.0f).u16(0x4040).bytes());
    float raw = 0;
    EXPECT_EQ(ch.GetScaledValueFromStream(&s, &raw), 4.0);
    EXPECT_EQ(raw, 1.5f);
    EXPECT_EQ(ch.GetScaledValueFromStream(&s, nullptr), -5.0);
    // Only two bytes remain: the missing bytes read as zero, never as stale data.
    const double partial = ch.GetScaledValueFromStream(&s, nullptr);
    float expected;
    // Builds the expected sample from the two bytes left in the stream followed by two zeros. The
    // memcpy below turns them into a float without breaking the aliasing rules.
    const uint8_t bytes[4] = {0x40, 0x40, 0, 0};
    std::memcpy(&expected, bytes, 4);
    EXPECT_EQ(partial, double(expected) * 2.0 + 1.0);
    EXPECT_EQ(ch.GetScaledValueFromStream(&s, nullptr), 1.0);  // at the end: a zero sample
}

TEST(Decoding, ComplexValues) {
    // Holds two Float32 pairs. The first equals the single Float64 pair, so the loop can use the
    // same expectations for both types; the second pair serves the run form further down.
    const Bytes f32 = ByteWriter().f32(1.5f).f32(-2.5f).f32(4.0f).f32(8.0f).bytes();
    const Bytes f64 = ByteWriter().f64(1.5).f64(-2.5).bytes();
    for (int32_t t : {Ch::ComplexFloat32, Ch::ComplexFloat64}) {
        SCOPED_TRACE(t);
        const Bytes& b = t == Ch::ComplexFloat32 ? f32 : f64;
        const char* buf = reinterpret_cast<const char*>(b.data());
        Ch ch;
        Init(ch, "Math;0", t);
        ch.scale = 2.0;
        ch.offset = 1.0;
        ch.Initiate();

        QXComplex v{0, 0};
        int64_t pos = 0;
        ch.GetComplexValueFromBuf(buf, pos, &v, Scaled);
        EXPECT_EQ(v.re, 4.0);
        // Scale and offset apply to the imaginary part as well: -2.5 * 2 + 1 = -4. Without the
        // offset it would be -5.
        EXPECT_EQ(v.im, -4.0);
        // One complex sample covers both parts, so the position moves by 8 bytes for
        // ComplexFloat32 and by 16 for ComplexFloat64.
        EXPECT_EQ(pos, ch.GetSampleBytes());

        pos = 0;
        ch.GetComplexValueFromBuf(buf, pos, &v, Raw);
        EXPECT_EQ(v.re, 1.5);
        EXPECT_EQ(v.im, -2.5);

        qxkit::MemoryStream s(b);
        ch.GetComplexValueFromStream(&s, &v, Scaled);
        EXPECT_EQ(v.re, 4.0);
        EXPECT_EQ(v.im, -4.0);
    }

    Ch ch;
    Init(ch, "Math;0", Ch::ComplexFloat32);
    ch.Initiate();
    // Filled with -1 to show which entries get written. The 16 bytes hold two pairs, so a request
    // for three must return 2 and leave the last entry alone.
    QXComplex run[3] = {{-1, -1}, {-1, -1}, {-1, -1}};
    int64_t pos = 0;
    EXPECT_EQ(ch.GetComplexValuesFromBuf(reinterpret_cast<const char*>(f32.data()), int64_t(f32.size()), pos, run,
                                         3, Raw),
              2);
    EXPECT_EQ(run[1].re, 4.0);
    EXPECT_EQ(run[1].im, 8.0);
    EXPECT_EQ(run[2].re, -1.0);
    EXPECT_EQ(pos, 16);

    // A real-valued sample has no imaginary part, and only its own bytes are read.
    Ch real;
    Init(real, "Math;0", Ch::Float64);
    real.scale = 2.0;
    real.Initiate();
    // Exactly one Float64 on the heap. Reading a second part for the imaginary value would leave
    // the allocation.
    std::vector<char> one(8);
    const double x = 3.0;
    std::memcpy(one.data(), &x, 8);
    pos = 0;
    QXComplex v{0, 0};
    real.GetComplexValueFromBuf(one.data(), pos, &v, Scaled);
    EXPECT_EQ(v.re, 6.0);
    // The imaginary part of a real sample is set to 0, while the real part is scaled as usual: 3 *
    // 2 = 6.
    EXPECT_EQ(v.im, 0.0);
    EXPECT_EQ(pos, 8);
}

// ---- digital bits --------------------------------------------------------------------

TEST(Decoding, DigitalBits) {
    const struct {
        int32_t dataType;
        // Counts from 0 at the lowest bit and is valid up to the width of the port type minus one.
        // Other numbers must give 0, because a C++ shift by a negative count or by the full width
        // is undefined.
        int32_t bitNo;
        uint64_t port;
        double value;
    } cases[] = {
        {Ch::UInt8, 3, 0x08, 1.0},
        {Ch::UInt8, 3, 0x07, 0.0},
        {Ch::UInt8, 0, 0x01, 1.0},
        {Ch::UInt8, 7, 0x80, 1.0},
        {Ch::UInt8, 8, 0xFF, 0.0},    // outside an 8-bit port
        {Ch::UInt8, -1, 0xFF, 0.0},
        {Ch::UInt16, 15, 0x8000, 1.0},
        {Ch::UInt32, 31, 0x80000000u, 1.0},
        {Ch::UInt32, 32, 0xFFFFFFFFu, 0.0},
        {Ch::Int64, 40, uint64_t(1) << 40, 1.0},
        {Ch::Int64, 64, ~uint64_t(0), 0.0},
        {Ch::Int64, 1000, ~uint64_t(0), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dataType) + " bit " + std::to_string(c.bitNo));
        Ch bit;
        Init(bit, "DI;0;1", c.dataType);
        bit.bitNo = c.bitNo;
        // The port value is written as eight bytes, lowest first, for each of the types. A UInt8
        // channel then sees only the first byte, which is why bit 8 of 0xFF counts as outside.
        const Bytes b = ByteWriter().u64(c.port).bytes();
        EXPECT_EQ(bit.DecodeDICh(b.data()), c.value);
    }
}

TEST(Decoding, DigitalBitFromItsPortSample) {
    Ch port;
    Init(port, "DI;0", Ch::UInt16);
    Ch bit;
    Init(bit, "DI;0;3", Ch::UInt16);
    port.Initiate();
    bit.Initiate();
    // Initiate derives this flag from the three-part DI path. The test stops here if it is
    // missing, since the reads below depend on taking the parent's sample.
    ASSERT_TRUE(bit.decodedFromParent);
    bit.parent = &port;
    bit.bitNo = 3;
    bit.scale = 5.0;  // digital values are not scaled
    // Bit 3 is set in 0x0008, clear in 0x0007 and set in 0xFFFF, which gives 1, 0 and 1. A scale
    // of 5 that was applied by mistake would show as 5.
    const Bytes b = ByteWriter().u16(0x0008).u16(0x0007).u16(0xFFFF).bytes();
    const char* buf = reinterpret_cast<const char*>(b.data());
    int64_t pos = 0;
    uint16_t raw = 0xABCD;
    EXPECT_EQ(bit.GetScaledValueFromBuf(buf, pos, &raw), 1.0);
    EXPECT_EQ(raw, 0xABCD);  // a decoded channel leaves the raw output alone
    EXPECT_EQ(pos, 2);
    double run[2];
    // Continues at offset 2, where the single read stopped, and takes the remaining two port
    // samples up to offset 6.
    EXPECT_EQ(bit.GetScaledValuesFromBuf(buf, int64_t(b.size()), pos, run, 2), 2);
    EXPECT_EQ(run[0], 0.0);
    EXPECT_EQ(run[1], 1.0);
    EXPECT_EQ(pos, 6);

    // A bit channel typed wider than its port reads only the port's bytes.
    Ch narrowPort;
    Init(narrowPort, "DI;1", Ch::UInt8);
    Ch wideBit;
    Init(wideBit, "DI;1;2", Ch::UInt32);
    narrowPort.Initiate();
    wideBit.Initiate();
    wideBit.parent = &narrowPort;
    wideBit.bitNo = 2;
    std::vector<char> one(1, 0x04);  // exactly one byte: an over-read shows under the sanitizer
    pos = 0;
    EXPECT_EQ(wideBit.GetScaledValueFromBuf(one.data(), pos, nullptr), 1.0);
    // The position moves by the port's one byte, not by the four bytes of the bit channel's own
    // UInt32 type.
    EXPECT_EQ(pos, 1);
}

// ---- CAN signals ---------------------------------------------------------------------

struct CanCase {
    const char* name;
    // Counted from bit 0 of byte 0. Dividing by 8 gives the first byte and the remainder gives the
    // shift: 12 leads to byte 1 and shift 4.
    int32_t startBit;
    int32_t bitLength;
    int32_t direction;  // 1: bytes run downwards
    int32_t canType;    // 0 unsigned, 1 signed, 2 float
    Bytes bytes;
    // The positions that Initiate derives. The byte count is the bit length rounded up to bytes,
    // not the span touched: 32 bits from bit 7 reach from byte 0 to byte 4, but the count stays 4.
    int32_t firstByte, lastByte, shift, byteCount;
    double value;
};

Bytes FloatBytes(float f, bool bigEndian) {
    Bytes b = ByteWriter().f32(f).bytes();
    // Reverses the four bytes for Motorola order. The comma joins both swaps into one statement,
    // so the condition governs the two together.
    if (bigEndian) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    return b;
}

TEST(Decoding, CANSignals) {
    // In the signed rows the top bit of the signal decides: 0xCDA is 3290 unsigned and 3290 - 4096
    // = -806 signed, while 0x7DA stays positive. With five bytes, the last one lands at bit 32 - 7
    // = 25, so 0x01 there adds 0x02000000 to the 1 from byte 0. In Motorola order the 8-bit row
    // gives 0x123 cut to 0x23.
    const CanCase cases[] = {
        // Intel order: bits 4..15 of AB CD are 0xCDA.
        {"intel 12 bits", 4, 12, 0, 0, Bytes{0xAB, 0xCD}, 0, 1, 4, 2, 3290.0},
        {"intel 12 bits signed", 4, 12, 0, 1, Bytes{0xAB, 0xCD}, 0, 1, 4, 2, -806.0},
        {"intel 12 bits signed, positive", 4, 12, 0, 1, Bytes{0xAB, 0x7D}, 0, 1, 4, 2, 0x7DA},
        {"intel one bit", 9, 1, 0, 0, Bytes{0x00, 0x02}, 1, 1, 1, 1, 1.0},
        {"intel one bit signed", 9, 1, 0, 1, Bytes{0x00, 0x02}, 1, 1, 1, 1, -1.0},
        {"intel 32 bits", 0, 32, 0, 0, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 0, 3, 0, 4, 4294967295.0},
        {"intel 32 bits signed", 0, 32, 0, 1, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 0, 3, 0, 4, -1.0},
        // 32 bits from bit 7 span five bytes: 1 bit of byte 0, then bytes 1..4.
        {"intel 32 bits over five bytes", 7, 32, 0, 0, Bytes{0x80, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 4, 7, 4, 4294967295.0},
        {"intel 32 bits over five bytes, top byte low", 7, 32, 0, 0, Bytes{0x80, 0x00, 0x00, 0x00, 0x01}, 0, 4, 7, 4,
         double(0x02000001u)},
        {"intel float", 0, 32, 0, 2, FloatBytes(1.25f, false), 0, 3, 0, 4, 1.25},
        // Motorola order: byte 1 shifted right by 4, then byte 0 above it.
        {"motorola 8 bits", 12, 8, 1, 0, Bytes{0x12, 0x34}, 1, 0, 4, 1, double(((0x12 << 4) | (0x34 >> 4)) & 0xFF)},
        {"motorola 16 bits signed", 8, 16, 1, 1, Bytes{0xFF, 0x38}, 1, 0, 0, 2, -200.0},
        {"motorola 16 bits unsigned", 8, 16, 1, 0, Bytes{0xFF, 0x38}, 1, 0, 0, 2, 65336.0},
        {"motorola float", 24, 32, 1, 2, FloatBytes(-6.5f, true), 3, 0, 0, 4, -6.5},
        {"motorola within one byte", 3, 4, 1, 0, Bytes{0xA8}, 0, 0, 3, 1, 0x5},
    };
    for (const CanCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ch sig;
        Init(sig, "CAN;0;1;2", Ch::Int16);
        sig.startBit = c.startBit;
        sig.bitLength = c.bitLength;
        sig.dataDirection = c.direction;
        sig.canDataType = c.canType;
        sig.Initiate();
        EXPECT_EQ(sig.canFirstByte, c.firstByte);
        // In Motorola order the signal runs towards lower byte numbers, so the last byte can be
        // smaller than the first: a 32-bit signal from bit 24 goes from byte 3 to byte 0.
        EXPECT_EQ(sig.canLastByte, c.lastByte);
        EXPECT_EQ(sig.canFirstShift, c.shift);
        EXPECT_EQ(sig.canBitLength, c.bitLength);
        EXPECT_EQ(sig.canByteCount, c.byteCount);
        std::vector<unsigned char> msg(c.bytes.begin(), c.bytes.end());  // exactly the message bytes
        EXPECT_EQ(sig.DecodeCANCh(msg.data(), int(msg.size())), c.value);
        // The call without a length must agree with the one above that gets the exact message
        // size.
        EXPECT_EQ(sig.DecodeCANCh(msg.data()), c.value);
    }
}

TEST(Decoding, CANSignalsThatCannotBeDecodedGiveZero) {
    // Each row breaks one limit. Bits 60 to 67 need a ninth byte, and a 16-bit Motorola signal
    // from bit 4 would continue below byte 0. The start bit 2147483640 plus 8 exceeds the int32
    // range, so the end must not be computed in a way that wraps.
    const struct {
        const char* name;
        int32_t startBit;
        int32_t bitLength;
        int32_t direction;
        int size;
    } cases[] = {
        {"zero length", 0, 0, 0, 8},
        {"negative length", 0, -3, 0, 8},
        {"longer than 32 bits", 0, 33, 0, 8},
        {"64 bits", 0, 64, 0, 8},
        {"negative start bit", -3, 8, 0, 8},
        {"past the message", 60, 8, 0, 8},
        {"motorola below byte 0", 4, 16, 1, 8},
        {"huge start bit", 2147483640, 8, 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ch sig;
        Init(sig, "CAN;0;1;2", Ch::Int16);
        sig.startBit = c.startBit;
        sig.bitLength = c.bitLength;
        sig.dataDirection = c.direction;
        sig.canDataType = 1;
        sig.Initiate();
        // With set bits throughout and a signed type, a signal decoded by mistake would give a
        // non-zero value such as -1, so a result of 0 means that it was refused.
        std::vector<unsigned char> msg(size_t(c.size), 0xFF);
        EXPECT_EQ(sig.DecodeCANCh(msg.data(), c.size), 0.0);
    }

    Ch keep;
    Init(keep, "CAN;0;1;2", Ch::Int16);
    // A marker value. It must survive the call below, which shows that the position was not
    // overwritten.
    keep.canFirstByte = 7;
    keep.bitLength = 0;
    keep.CANCalcPositions();  // nothing is computed for an empty signal
    EXPECT_EQ(keep.canFirstByte, 7);
}

TEST(Decoding, CANSignalFromItsMessage) {
    Ch msg;
    Init(msg, "CAN;0;5", Ch::Int16);
    msg.dlc = 8;
    msg.Initiate();
    // With a length of 8 the message becomes an 8-byte type. The signal below relies on this,
    // because it steps through the buffer by its parent's sample size.
    ASSERT_EQ(msg.dataType, Ch::Bytes8);
    Ch sig;
    Init(sig, "CAN;0;5;1", Ch::Int16);
    sig.startBit = 8;
    sig.bitLength = 16;
    sig.canDataType = 1;
    sig.scale = 0.5;
    sig.offset = 1.0;
    sig.Initiate();
    ASSERT_TRUE(sig.decodedFromParent);
    sig.parent = &msg;
    // The stored size is that of the message, although the signal itself is only 16 bits long.
    EXPECT_EQ(sig.GetStoredSampleBytes(), 8);

    // Each message is 1 + 2 + 5 = 8 bytes, with the signal in bytes 1 and 2 to match start bit 8.
    // The values -10 and 300 scale to -4 and 151.
    const Bytes b = ByteWriter().u8(0).i16(-10).zeros(5).u8(0).i16(300).zeros(5).bytes();  // two messages
    const char* buf = reinterpret_cast<const char*>(b.data());
    int64_t pos = 0;
    EXPECT_EQ(sig.GetScaledValueFromBuf(buf, pos, nullptr), -10 * 0.5 + 1.0);
    EXPECT_EQ(pos, 8);
    double run[2] = {0, 0};
    pos = 0;
    EXPECT_EQ(sig.GetScaledValuesFromBuf(buf, int64_t(b.size()), pos, run, 2), 2);
    EXPECT_EQ(run[0], -4.0);
    EXPECT_EQ(run[1], 151.0);

    // A signal placed beyond its (shorter) parent message decodes to 0.
    Ch shortMsg;
    Init(shortMsg, "CAN;0;6", Ch::Int16);
    shortMsg.dlc = 8;
    shortMsg.Initiate();
    Ch far;
    Init(far, "CAN;0;6;1", Ch::Int16);
    // Bit 70 lies in byte 8, while the message ends with byte 7. Its bytes are all 0xFF, so
    // reading any of them would not give 0.
    far.startBit = 70;
    far.bitLength = 4;
    far.Initiate();
    far.parent = &shortMsg;
    std::vector<char> one(8, char(0xFF));
    pos = 0;
    EXPECT_EQ(far.GetScaledValueFromBuf(one.data(), pos, nullptr), 0.0);
    // The position still moves past the message when the signal cannot be decoded, so later reads
    // stay aligned.
    EXPECT_EQ(pos, 8);

    // Multiplex type 2: the signal reads its own stored message.
    Ch own;
    Init(own, "CAN;0;7;1", Ch::Bytes8);
    // Set before Initiate, which then leaves the signal undecoded from a parent. No parent is
    // linked, and the 8-byte sample is the channel's own.
    own.multiplexType = 2;
    own.startBit = 0;
    own.bitLength = 8;
    own.Initiate();
    ASSERT_FALSE(own.decodedFromParent);
    const Bytes m = ByteWriter().u8(42).zeros(7).bytes();
    pos = 0;
    EXPECT_EQ(own.GetScaledValueFromBuf(reinterpret_cast<const char*>(m.data()), pos, nullptr), 42.0);
    EXPECT_EQ(pos, 8);
}

TEST(Decoding, BitTables) {
    // For a length n, the first mask keeps the low n bits, the second picks the sign bit n - 1,
    // and the third covers the sign bit and everything above it. For 12 bits, 0xCDA has 0x800 set,
    // and combining it with 0xFFFFF800 gives 0xFFFFFCDA, which is -806.
    const struct {
        int n;
        uint32_t cut, bit, sign;
    } rows[] = {
        {0, 0u, 0u, 0u},
        {1, 0x1u, 0x1u, 0xFFFFFFFFu},
        {8, 0xFFu, 0x80u, 0xFFFFFF80u},
        {12, 0xFFFu, 0x800u, 0xFFFFF800u},
        {31, 0x7FFFFFFFu, 0x40000000u, 0xC0000000u},
        {32, 0xFFFFFFFFu, 0x80000000u, 0x80000000u},
    };
    // The index is the bit length itself and goes up to 32, so each table needs at least 33
    // entries.
    for (const auto& r : rows) {
        EXPECT_EQ(Ch::CutMask[r.n], r.cut) << r.n;
        EXPECT_EQ(Ch::BitMask[r.n], r.bit) << r.n;
        EXPECT_EQ(Ch::SignedMask[r.n], r.sign) << r.n;
    }
}

// ---- binary samples --------------------------------------------------------------------

// A binary data stream whose byte i is (i * 7) & 0xFF, and references into it.
class BinaryData : public ::testing::Test {
protected:
    void SetUp() override {
        Bytes data(2000);
        // Since 7 is odd, any 256 neighbouring bytes differ, so a payload copied from a slightly
        // wrong offset is noticed.
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
        stream.reset(new qxkit::MemoryStream(data));
        Init(ch, "Import;0", Ch::BinaryRef);
        ch.binStream = stream.get();
    }
    // Builds the stored form of a reference: an int64 position followed by an int64 size, 16 bytes
    // in total. Readers move their buffer position by this amount, not by the payload length.
    static Bytes Refs(std::initializer_list<std::pair<int64_t, int64_t>> refs) {
        ByteWriter w;
        for (const auto& r : refs) w.i64(r.first).i64(r.second);
        return w.bytes();
    }
    static char At(int64_t i) { return char(uint8_t(i * 7)); }

    // The fixture owns the stream and the channel only points to it. It is declared before the
    // channel, so it is destroyed after it.
    std::unique_ptr<qxkit::MemoryStream> stream;
    Ch ch;
};

TEST_F(BinaryData, OnePayload) {
    const Bytes refs = Refs({{100, 5}});
    const char* buf = reinterpret_cast<const char*>(refs.data());
    std::vector<char> out(5, 'x');
    int len = -1;
    int64_t pos = 0;
    ch.GetBinDataFromBuf(buf, pos, out.data(), &len, 5, BinarySample);  // exactly as long as the room
    EXPECT_EQ(len, 5);
    EXPECT_EQ(pos, 16);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], At(100 + i)) << i;

    pos = 0;
    len = -1;
    std::vector<char> small(4, 'x');
    // Caught by hand because the status and the message text are checked too, which EXPECT_THROW
    // alone does not do.
    try {
        ch.GetBinDataFromBuf(buf, pos, small.data(), &len, 4, BinarySample);
        FAIL() << "no exception";
    } catch (const NoMemoryAllocException& e) {
        EXPECT_EQ(e.status, qxNoMemoryAlloc);
        EXPECT_STREQ(e.what(), "Memory allocation failed");
    }
    // A refused payload leaves the position, the length and the output unchanged, so the caller
    // can repeat the call with more room.
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(small, std::vector<char>(4, 'x'));
}

TEST_F(BinaryData, AppendedPayloads) {
    const Bytes refs = Refs({{10, 5}, {500, 0}, {1000, 7}});
    const char* buf = reinterpret_cast<const char*>(refs.data());

    std::vector<char> out(24, 'x');
    // For this form the length is input as well as output: it is the offset at which the next
    // payload is appended, so it must start at 0.
    int len = 0;
    int64_t pos = 0;
    for (int i = 0; i < 3; ++i) ch.GetBinDataFromBuf(buf, pos, out.data(), &len, 24, BinarySampleEx);
    // Each payload is preceded by its int32 length: 4 + 5 = 9, then 4 + 0 = 13, then 4 + 7 = 24.
    // An empty payload still writes its length.
    EXPECT_EQ(len, 24);
    EXPECT_EQ(pos, 48);
    int32_t n;
    std::memcpy(&n, &out[0], 4);
    EXPECT_EQ(n, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[4 + i], At(10 + i));
    std::memcpy(&n, &out[9], 4);
    EXPECT_EQ(n, 0);
    std::memcpy(&n, &out[13], 4);
    EXPECT_EQ(n, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[17 + i], At(1000 + i));

    // One byte less: the third payload does not fit; what was written stays.
    std::vector<char> tight(23, 'x');
    len = 0;
    pos = 0;
    ch.GetBinDataFromBuf(buf, pos, tight.data(), &len, 23, BinarySampleEx);
    ch.GetBinDataFromBuf(buf, pos, tight.data(), &len, 23, BinarySampleEx);
    EXPECT_THROW(ch.GetBinDataFromBuf(buf, pos, tight.data(), &len, 23, BinarySampleEx), NoMemoryAllocException);
    // The length stays at 13 and the position at 32, the start of the third reference. Not even
    // that payload's length field has been written.
    EXPECT_EQ(len, 13);
    EXPECT_EQ(pos, 32);
    for (int i = 13; i < 23; ++i) EXPECT_EQ(tight[size_t(i)], 'x') << i;
}

TEST_F(BinaryData, OtherFormsCopyNothing) {
    const Bytes refs = Refs({{10, 5}});
    char out[8] = "xxxxxxx";
    int len = 3;
    int64_t pos = 0;
    // Only BinarySample and BinarySampleEx fetch payloads. The other forms return without an
    // exception and without moving the position.
    for (ScaleType t : {Scaled, Raw, Text, BinaryRecord}) {
        ch.GetBinDataFromBuf(reinterpret_cast<const char*>(refs.data()), pos, out, &len, 8, t);
        EXPECT_EQ(pos, 0);
        EXPECT_EQ(len, 3);
        EXPECT_STREQ(out, "xxxxxxx");
    }
}

TEST_F(BinaryData, DamagedReferences) {
    const struct {
        const char* name;
        int64_t position;
        int64_t size;
    } cases[] = {
        {"past the end of the stream", 1998, 5},
        {"negative size", 10, -1},
        {"negative position", -10, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes refs = Refs({{c.position, c.size}});
        // The room of 64 bytes exceeds each size in the table, so a failure must come from the
        // reference and not from a lack of space.
        std::vector<char> out(64);
        for (ScaleType t : {BinarySample, BinarySampleEx}) {
            int len = 0;
            int64_t pos = 0;
            EXPECT_THROW(ch.GetBinDataFromBuf(reinterpret_cast<const char*>(refs.data()), pos, out.data(), &len,
                                              int(out.size()), t),
                         FileCorruptException);
        }
    }
    ch.binStream = nullptr;  // a payload without its stream
    // The reference itself is valid here, which leaves the absent stream as the only reason for
    // the exception.
    const Bytes refs = Refs({{10, 4}});
    std::vector<char> out(8);
    int len = 0;
    int64_t pos = 0;
    EXPECT_THROW(ch.GetBinDataFromBuf(reinterpret_cast<const char*>(refs.data()), pos, out.data(), &len, 8,
                                      BinarySample),
                 FileCorruptException);
}

TEST_F(BinaryData, References) {
    const Bytes refs = Refs({{10, 5}, {20, 6}, {30, 7}});
    QXBinarySample out[3] = {};
    // Starts at the second reference. Two records are copied as they are, without touching the
    // payloads, and the position ends at 16 + 2 * 16 = 48.
    int64_t pos = 16;
    ch.GetBinRecFromBuf(reinterpret_cast<const char*>(refs.data()), pos, reinterpret_cast<char*>(out), 2);
    EXPECT_EQ(pos, 48);
    EXPECT_EQ(out[0].position, 20);
    EXPECT_EQ(out[0].length, 6);
    EXPECT_EQ(out[1].position, 30);
    EXPECT_EQ(out[1].length, 7);
    EXPECT_EQ(out[2].position, 0);
}

TEST_F(BinaryData, RingBufferCopies) {
    std::vector<char> ring(100, 'x');
    int64_t ringPos = 90;
    QXBinarySample s{1090, 25};
    // Ten bytes fit before the end of the ring and the other 15 go to its start, so the offset
    // becomes 15. A wrapped copy returns 0; a copy in one piece returns its length, as the next
    // call shows.
    EXPECT_EQ(ch.GetBinDataFromSample(&s, ring.data(), &ringPos, 100), 0);  // wrapped
    EXPECT_EQ(ringPos, 15);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ring[size_t(90 + i)], At(1090 + i)) << i;
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ring[size_t(i)], At(1100 + i)) << i;
    EXPECT_EQ(ring[15], 'x');

    QXBinarySample next{1115, 20};  // continues at offset 15
    EXPECT_EQ(ch.GetBinDataFromSample(&next, ring.data(), &ringPos, 100), 20);
    EXPECT_EQ(ringPos, 35);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ring[size_t(15 + i)], At(1115 + i)) << i;

    std::vector<char> big(1024, 'x');
    int64_t offset = 1020;
    QXBinarySample t{1020, 10};
    EXPECT_EQ(ch.GetBinDataFromSample(&t, big.data(), &offset, 1024), 0);
    EXPECT_EQ(offset, 6);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(big[size_t(1020 + i)], At(1020 + i));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(big[size_t(i)], At(1024 + i));
}

TEST_F(BinaryData, RingCopiesStayInsideTheRing) {
    // The caller's offset does not mirror the payload's position: the first
    // piece is cut at the end of the ring all the same.
    std::vector<char> ring(100, 'x');
    // The payload position 1000 would map to offset 0 in a ring of 100. The split must follow the
    // caller's offset instead: 5 bytes up to the end, then 15 from the start.
    int64_t ringPos = 95;
    QXBinarySample s{1000, 20};
    EXPECT_EQ(ch.GetBinDataFromSample(&s, ring.data(), &ringPos, 100), 0);
    EXPECT_EQ(ringPos, 15);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ring[size_t(95 + i)], At(1000 + i));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ring[size_t(i)], At(1005 + i));

    // A payload longer than the ring is refused before anything is written.
    std::vector<char> small(16, 'x');
    int64_t p = 0;
    QXBinarySample longer{0, 17};
    EXPECT_THROW(ch.GetBinDataFromSample(&longer, small.data(), &p, 16), NoMemoryAllocException);
    EXPECT_EQ(small, std::vector<char>(16, 'x'));
    EXPECT_EQ(p, 0);

    QXBinarySample exact{0, 16};
    // A payload that ends exactly at the ring's end counts as one piece. It returns 16, and the
    // offset stays at 16 instead of going back to 0.
    EXPECT_EQ(ch.GetBinDataFromSample(&exact, small.data(), &p, 16), 16);
    EXPECT_EQ(p, 16);
    EXPECT_EQ(small[15], At(15));

    QXBinarySample beyond{1995, 10};  // the stream ends first
    std::vector<char> r(100);
    int64_t q = 0;
    EXPECT_THROW(ch.GetBinDataFromSample(&beyond, r.data(), &q, 100), FileCorruptException);
}

}  // namespace
