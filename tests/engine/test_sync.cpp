// Synchronous samples read from whole files: data types and dividers over
// two storing periods, own streams, DI bits, complex values, the clock,
// recordings that ended abnormally, and reads past the stored values.
#include <gtest/gtest.h>

#include <cstring>

#include "FileFixture.h"

using namespace enginetest;
using qxkit::Channel;
using qxkit::Recording;

namespace {

// Wave yields whole numbers from -40 to 56 for non-negative positions and no time is negative, so
// an array element still holding this value was not written by the reader.
constexpr double kSentinel = -12345.0;

// The pattern repeats every 97 positions. A read shifted by one block of 100 positions gives
// another value, since 700 % 97 is 21 rather than 0. Position 14 of component 0 gives 98 % 97 - 40
// = -39.
double Wave(int64_t x, int e) { return double((x * 7 + e * 3) % 97) - 40.0; }

// Reads every sample of channel id in chunks; returns values and times.
void ReadAll(CDataLoadEngine& eng, CQXChannel* ch, int64_t total, int chunk, std::vector<double>& v,
             std::vector<double>& t) {
    // Prefilling makes a sample that the reader skips show up as a mismatch in the caller's
    // comparison.
    v.assign(size_t(total), kSentinel);
    t.assign(size_t(total), kSentinel);
    for (int64_t p = 0; p < total; p += chunk) {
        // The last chunk is cut to what is left, so this helper does not ask past the end: a total
        // of 2495 in chunks of 1000 is read as 1000, 1000 and 495.
        const int n = int(std::min<int64_t>(chunk, total - p));
        eng.GetSamples(ch, p, n, v.data() + p, t.data() + p, Scaled);
    }
}

// Stop positions are exclusive, so with divider 1 the periods hold 1000 and 1495 samples.
// Positions 1000 to 3004 were not stored, and the second period starts 5 positions into a block of
// 100.
Recording TwoPeriods() {
    Recording rec;
    rec.periods = {{0, 1000}, {3005, 4500}};
    return rec;
}

}  // namespace

TEST(SyncSamples, DataTypesAndDividersOverTwoPeriods) {
    struct Case {
        int type, srDiv;
    } cases[] = {{qxkit::dtFloat32, 1}, {qxkit::dtInt16, 2}, {qxkit::dtUInt8, 4}, {qxkit::dtFloat64, 5},
                 {qxkit::dtInt32, 1},   {qxkit::dtUInt32, 4}, {qxkit::dtInt64, 1}, {qxkit::dtInt8, 2},
                 {qxkit::dtUInt16, 10}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " srDiv " << k.srDiv);
        Recording rec = TwoPeriods();
        // A second channel shares the data blocks, so the reader has to find the part that belongs
        // to x instead of taking the block as a whole.
        rec.Sync(Channel("Math;1;0").name("filler").dataType(qxkit::dtFloat32), Wave);
        const int id = rec.Sync(Channel("Math;1;1").name("x").dataType(k.type).srDiv(k.srDiv).scale(0.5).offset(3),
                                Wave);
        RecordingFile f(rec, "types");
        CDataLoadEngine& eng = f.engine();
        // The kit lists the recording positions that carry a sample of this channel. Index i of a
        // read must match pos[i], which links the expected value and the expected time.
        const auto pos = rec.SyncPositions(id);
        ASSERT_EQ(eng.GetSamplesCount(f.ch(id)), int64_t(pos.size()));
        std::vector<double> v, t;
        // Chunks of 37 samples start at shifting places inside the blocks, so reads begin and end
        // in the middle of a part and one of them crosses the storing gap.
        ReadAll(eng, f.ch(id), int64_t(pos.size()), 37, v, t);
        for (size_t i = 0; i < pos.size(); ++i) {
            // The expectation starts from the stored value, not from Wave, because the data type
            // can change it: the unsigned types cannot hold Wave's negative numbers.
            ASSERT_DOUBLE_EQ(v[i], rec.StoredValue(id, pos[i]) * 0.5 + 3) << "sample " << i;
            ASSERT_DOUBLE_EQ(t[i], double(pos[i]) / 1000.0) << "sample " << i;
        }
        // Raw: the stored bytes, sample after sample.
        const int sb = qxkit::SampleBytesOf(k.type);
        // The 8 extra bytes leave room for one more sample of the widest type, so an overrun by
        // one sample stays inside the vector and can be detected below.
        std::vector<uint8_t> raw(pos.size() * size_t(sb) + 8, 0xAB);
        eng.GetSamples(f.ch(id), 0, int(pos.size()), raw.data(), nullptr, Raw);
        for (size_t i = 0; i < pos.size(); ++i) {
            uint8_t want[8];
            // Wave is encoded without the factor 0.5 and the offset 3, because a raw read must
            // return the bytes before any scaling.
            qxkit::EncodeComponent(k.type, Wave(pos[i], 0), want);
            ASSERT_EQ(std::memcmp(raw.data() + i * size_t(sb), want, size_t(sb)), 0) << "sample " << i;
        }
        EXPECT_EQ(raw[pos.size() * size_t(sb)], 0xAB);
    }
}

TEST(SyncSamples, DividerFourWithAStartInsideABlock) {
    // BlockSize 100, divider 4, the period starts at block 30 offset 5: the
    // samples lie at 3008, ..., 3096, then 3100 (part position 0 of block 31).
    Recording rec;
    rec.periods = {{3005, 3300}};
    // Each sample stores its own position, so a wrong value directly tells which position was read
    // instead.
    const int id = rec.Sync(Channel("Math;1;0").name("x").dataType(qxkit::dtFloat32).srDiv(4),
                            [](int64_t x, int) { return double(x); });
    RecordingFile f(rec, "div4");
    double v[25], t[25];
    f.engine().GetSamples(f.ch(id), 0, 25, v, t, Scaled);
    EXPECT_EQ(v[0], 3008.0);
    // Block 30 contributes the offsets 8, 12, ..., 96, which are (96 - 8) / 4 + 1 = 23 samples
    // with the indices 0 to 22. Index 23 therefore has to come from the next block.
    EXPECT_EQ(v[22], 3096.0);
    EXPECT_EQ(v[23], 3100.0);
    EXPECT_DOUBLE_EQ(t[23], 3.1);
}

TEST(SyncSamples, RequestsAtAndPastTheEnd) {
    Recording rec = TwoPeriods();
    const int id = rec.Sync(Channel("Math;1;0").name("x").dataType(qxkit::dtInt16), Wave);
    RecordingFile f(rec, "ends");
    CDataLoadEngine& eng = f.engine();
    CQXChannel* ch = f.ch(id);
    const int64_t total = eng.GetSamplesCount(ch);
    ASSERT_EQ(total, 1000 + 1495);
    std::vector<double> v(10, kSentinel), t(10, kSentinel);
    // Count 0 and a position at the end write nothing.
    eng.GetSamples(ch, 0, 0, v.data(), t.data(), Scaled);
    eng.GetSamples(ch, total, 5, v.data(), t.data(), Scaled);
    EXPECT_EQ(v[0], kSentinel);
    EXPECT_EQ(t[0], kSentinel);
    // A request reaching past the end writes what exists.
    eng.GetSamples(ch, total - 3, 10, v.data(), t.data(), Scaled);
    EXPECT_DOUBLE_EQ(v[2], rec.StoredValue(id, 4499));
    EXPECT_DOUBLE_EQ(t[2], 4.499);
    EXPECT_EQ(v[3], kSentinel);
    EXPECT_EQ(t[3], kSentinel);
    // The last sample of the first period is followed by the first of the
    // second; the time jumps by the storing gap.
    eng.GetSamples(ch, 999, 2, v.data(), t.data(), Scaled);
    EXPECT_DOUBLE_EQ(t[0], 0.999);
    EXPECT_DOUBLE_EQ(t[1], 3.005);
    // Pairs out of order or out of range select nothing.
    EXPECT_EQ(eng.GetSyncSamplesCount(ch, 1, 0), 0);
    EXPECT_EQ(eng.GetSyncSamplesCount(ch, 1, 1), 1495);
    // The range is limited to the pairs that exist, here 0 and 1, so both periods are counted.
    EXPECT_EQ(eng.GetSyncSamplesCount(ch, -5, 99), total);
    // The reads above have overwritten the array, so it needs the sentinel again before the empty
    // selection is tested.
    std::fill(v.begin(), v.end(), kSentinel);
    eng.GetSamples(ch, 0, 5, v.data(), nullptr, 1, 0, Scaled);
    EXPECT_EQ(v[0], kSentinel);
    // The second pair alone starts at its own first sample.
    eng.GetSamples(ch, 0, 1, v.data(), t.data(), 1, 1, Scaled);
    EXPECT_DOUBLE_EQ(t[0], 3.005);
}

TEST(SyncSamples, ExternalClockRescalesTimes) {
    // With clock 0 the time comes from the sample rate, 1000 / 1000 = 1 s. With a clock of 500 the
    // same position lies at 1000 / 500 = 2 s.
    for (double clock : {0.0, 500.0}) {
        Recording rec;
        rec.periods = {{0, 2000}};
        rec.externalClock = clock;
        const int id = rec.Sync(Channel("Math;1;0").name("x").dataType(qxkit::dtFloat32), Wave);
        RecordingFile f(rec, "clock");
        double v, t;
        f.engine().GetSamples(f.ch(id), 1000, 1, &v, &t, Scaled);
        EXPECT_DOUBLE_EQ(t, clock == 0.0 ? 1.0 : 2.0);
    }
}

TEST(SyncSamples, AbnormallyEndedRecordings) {
    struct Case {
        const char* name;
        // Keeping 20 blocks of 100 positions leaves 2000 of the 3000 samples. The cases with -1
        // expect the full 3000.
        int64_t keepBlocks;
        bool eventStream;
        bool noStop;
        int64_t count;
    } cases[] = {
        {"last stop past the stored data", 20, true, false, 2000},
        {"no stop at all", -1, true, true, 3000},
        {"no event stream", -1, false, false, 3000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Recording rec;
        rec.periods = {{0, 3000}};
        rec.keepDataBlocks = k.keepBlocks;
        rec.eventStream = k.eventStream;
        // The explicit list replaces the events that would follow from the periods, leaving a
        // start without its stop.
        if (k.noStop) rec.events = std::vector<qxkit::EventRecord>{qxkit::StoringStart(0, 0, {0})};
        const int id = rec.Sync(Channel("Math;1;0").name("x").dataType(qxkit::dtFloat32), Wave);
        RecordingFile f(rec, "abnormal");
        CDataLoadEngine& eng = f.engine();
        // Each case must still end up with exactly one storing period, even where the stop or the
        // whole event stream is absent.
        ASSERT_EQ(eng.startStopCount, 1);
        EXPECT_EQ(eng.GetSamplesCount(f.ch(id)), k.count);
        std::vector<double> v, t;
        ReadAll(eng, f.ch(id), k.count, 1000, v, t);
        // The period starts at 0 and the divider is 1, so the sample index equals the position and
        // the last sample lies at count - 1.
        EXPECT_DOUBLE_EQ(v.back(), rec.StoredValue(id, k.count - 1));
        EXPECT_DOUBLE_EQ(t.back(), double(k.count - 1) / 1000.0);
    }
}

TEST(SyncSamples, MixedModeReadStopsWhereTheDataEnd) {
    // Mixed mode takes the events as read: the stop lies past the data.
    Recording rec;
    rec.header = "mixed";
    rec.periods = {{0, 3000}};
    rec.keepDataBlocks = 20;
    const int id = rec.Sync(Channel("Math;1;0").name("x").dataType(qxkit::dtFloat32), Wave);
    RecordingFile f(rec, "mixedcut");
    std::vector<double> v(3000, kSentinel);
    // The full 3000 samples are requested although 20 blocks hold only 2000, so the read itself
    // has to stop at index 2000 and leave the rest untouched.
    f.engine().GetSamples(f.ch(id), 0, 3000, v.data(), nullptr, Scaled);
    EXPECT_DOUBLE_EQ(v[1999], rec.StoredValue(id, 1999));
    EXPECT_EQ(v[2000], kSentinel);
    EXPECT_EQ(v[2999], kSentinel);
}

TEST(SyncSamples, ReducedModeCountsNothing) {
    Recording rec;
    rec.header = "reduced";
    rec.periods = {{0, 1000}};
    const int id = rec.Sync(Channel("Math;1;0").name("x").dataType(qxkit::dtFloat32), Wave);
    RecordingFile f(rec, "reduced");
    EXPECT_EQ(f.engine().storingMode, 1);
    EXPECT_EQ(f.engine().GetSamplesCount(f.ch(id)), 0);
    EXPECT_EQ(f.engine().GetTextValuesCount(f.ch(id)), 0);
    double v = kSentinel;
    f.engine().GetSamples(f.ch(id), 0, 1, &v, nullptr, Scaled);
    EXPECT_EQ(v, kSentinel);  // the file holds no data blocks
}

TEST(SyncSamples, OwnDataStream) {
    for (int div : {1, 2}) {
        SCOPED_TRACE(div);
        Recording rec;
        rec.periods = {{0, 1000}, {3010, 4500}};
        rec.Sync(Channel("Math;1;0").name("filler").dataType(qxkit::dtInt16), Wave);
        const int id = rec.OwnSync(Channel("Math;1;1").name("own").dataType(qxkit::dtFloat64).srDiv(div).scale(2),
                                   Wave);
        RecordingFile f(rec, "own");
        // This is checked before any sample is compared, because the case is meant for a channel
        // whose data lie outside the shared blocks.
        ASSERT_NE(f.ch(id)->GetOffline(), 0);
        const auto pos = rec.SyncPositions(id);
        ASSERT_EQ(f.engine().GetSamplesCount(f.ch(id)), int64_t(pos.size()));
        std::vector<double> v, t;
        ReadAll(f.engine(), f.ch(id), int64_t(pos.size()), 333, v, t);
        for (size_t i = 0; i < pos.size(); ++i) {
            // Float64 holds Wave's whole numbers exactly, so the expectation needs no detour
            // through the stored value.
            ASSERT_DOUBLE_EQ(v[i], 2 * Wave(pos[i], 0)) << i;
            ASSERT_DOUBLE_EQ(t[i], double(pos[i]) / 1000.0) << i;
        }
    }
}

TEST(SyncSamples, DigitalBitsFromTheirPort) {
    Recording rec = TwoPeriods();
    rec.Sync(Channel("Math;1;0").name("filler").dataType(qxkit::dtFloat32), Wave);
    rec.Device(Channel("DI;3").name("Port").used(true).dataType(qxkit::dtInt8).node("Port").attr("Index", "3").attr("DICount",
                                                                                                          "8"));
    for (int b = 0; b < 3; ++b)
        rec.Device(Channel("DI;3;" + std::to_string(b)).name("Bit" + std::to_string(b)).used(true).set("BitNo", b).decoded().dataType(1).node());
    // The port value changes every three positions and runs from 0 to 7, so it exercises the three
    // low bits. At position 15 it is 5, binary 101: bits 0 and 2 read 1, bit 1 reads 0.
    auto port = [](int64_t x, int) { return double((x / 3) % 8); };
    // Only the port gets sample data; the bit channels have none of their own and must take their
    // values from it.
    rec.SyncData("DI;3", qxkit::dtInt8, 1, port);
    RecordingFile f(rec, "di");
    CQXXMLHelper& setup = f.file->setup;
    // Id 0 is the filler. It has divider 1 like the port, so its positions serve for the port and
    // its bits too.
    const auto pos = rec.SyncPositions(0);
    for (int b = 0; b < 3; ++b) {
        CQXChannel* bit = setup.FindChannelByQXIndex(("DI;3;" + std::to_string(b)).c_str());
        ASSERT_NE(bit, nullptr);
        ASSERT_TRUE(bit->decodedFromParent);
        ASSERT_EQ(f.engine().GetSamplesCount(bit), int64_t(pos.size()));
        std::vector<double> v, t;
        ReadAll(f.engine(), bit, int64_t(pos.size()), 250, v, t);
        for (size_t i = 0; i < pos.size(); ++i)
            ASSERT_EQ(v[i], double((int64_t(port(pos[i], 0)) >> b) & 1)) << "bit " << b << " sample " << i;
    }
}

TEST(SyncSamples, ComplexValuesScaledAndRaw) {
    Recording rec = TwoPeriods();
    const int id = rec.Sync(Channel("Math;1;0").name("z").dataType(qxkit::dtComplexFloat32).scale(2).offset(1),
                            [](int64_t x, int e) { return e == 0 ? x * 0.5 : -double(x % 13); });
    RecordingFile f(rec, "complex");
    const auto pos = rec.SyncPositions(id);
    std::vector<QXComplex> s(pos.size()), r(pos.size());
    f.engine().GetSamples(f.ch(id), 0, int(pos.size()), s.data(), nullptr, Scaled);
    f.engine().GetSamples(f.ch(id), 0, int(pos.size()), r.data(), nullptr, Raw);
    for (size_t i = 0; i < pos.size(); ++i) {
        // Scale and offset apply to both parts. Position 3 stores 1.5 and -3, which a raw read
        // returns as they are and a scaled read turns into 4 and -5.
        const double re = double(float(pos[i] * 0.5)), im = -double(pos[i] % 13);
        ASSERT_DOUBLE_EQ(r[i].re, re) << i;
        ASSERT_DOUBLE_EQ(r[i].im, im) << i;
        ASSERT_DOUBLE_EQ(s[i].re, re * 2 + 1) << i;
        ASSERT_DOUBLE_EQ(s[i].im, im * 2 + 1) << i;
    }
}

TEST(SyncSamples, ZipContainerReadsTheSame) {
    Recording rec = TwoPeriods();
    const int id = rec.Sync(Channel("Math;1;0").name("x").dataType(qxkit::dtInt32), Wave);
    // The last argument selects the zip container; the reads after it are the same as for a plain
    // file.
    RecordingFile f(rec, "zip", true);
    const auto pos = rec.SyncPositions(id);
    std::vector<double> v, t;
    ReadAll(f.engine(), f.ch(id), int64_t(pos.size()), 500, v, t);
    for (size_t i = 0; i < pos.size(); i += 97) ASSERT_DOUBLE_EQ(v[i], Wave(pos[i], 0));
}

TEST(SyncSamples, TextModeGivesOneCharacterPerValue) {
    Recording rec;
    rec.periods = {{0, 300}};
    const int id = rec.Sync(Channel("Math;1;0").name("c").dataType(qxkit::dtUInt8),
                            [](int64_t x, int) { return double('a' + x % 26); });
    RecordingFile f(rec, "text");
    // One byte more than the 300 values, set to zero, shows whether the read puts a character
    // behind the last one.
    char text[301] = {0};
    f.engine().GetTextValues(f.ch(id), 0, 300, text, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(text[i], char('a' + i % 26));
    EXPECT_EQ(text[300], 0);
}

// Single-sample reads over many storing periods (gaps, stops inside blocks):
// each position, read alone, gives the value and time the kit wrote there,
// over all periods and over a range of them.
TEST(SyncSamples, SingleSampleReadsOverManyPeriods) {
    Recording rec;
    // The starts lie 0, 40 or 80 positions into a block, the stops at 500, 517, 534 or 551 of each
    // thousand. Period 1 runs from 1040 to 1517, for example, and even the shortest combination is
    // not empty.
    for (int64_t k = 0; k < 30; ++k) rec.periods.push_back({k * 1000 + (k % 3) * 40, k * 1000 + 500 + (k % 4) * 17});
    const int div1 = rec.Sync(Channel("Math;1;0").name("a").dataType(qxkit::dtFloat32), Wave);
    const int div4 = rec.Sync(Channel("Math;1;1").name("b").dataType(qxkit::dtInt16).srDiv(4), Wave);
    RecordingFile f(rec, "single_many");
    CDataLoadEngine& eng = f.engine();
    ASSERT_EQ(eng.startStopCount, 30);
    for (int id : {div1, div4}) {
        SCOPED_TRACE(id);
        const auto pos = rec.SyncPositions(id);
        ASSERT_EQ(eng.GetSamplesCount(f.ch(id)), int64_t(pos.size()));
        // A step of 7 keeps the test short and still reaches changing offsets inside the blocks.
        for (size_t i = 0; i < pos.size(); i += 7) {
            double v = kSentinel, t = kSentinel;
            // The return value is the number of samples written, so a successful single read gives
            // 1.
            ASSERT_EQ(eng.GetSamples(f.ch(id), int64_t(i), 1, &v, &t, Scaled), 1) << i;
            ASSERT_EQ(v, rec.StoredValue(id, pos[i])) << i;
            ASSERT_DOUBLE_EQ(t, double(pos[i]) / 1000.0) << i;
        }
        // Periods 10 to 19 alone: their positions count from period 10.
        const int64_t before = eng.GetSamplesCount(f.ch(id), 0, 9);
        const int64_t inRange = eng.GetSamplesCount(f.ch(id), 10, 19);
        for (int64_t i = 0; i < inRange; i += 5) {
            double v = kSentinel;
            ASSERT_EQ(eng.GetSamples(f.ch(id), i, 1, &v, nullptr, 10, 19, Scaled), 1) << i;
            ASSERT_EQ(v, rec.StoredValue(id, pos[size_t(before + i)])) << i;
        }
        double v = kSentinel;
        // Periods 20 to 29 hold further samples, but the read must stop at the end of the selected
        // range and not run on into them.
        EXPECT_EQ(eng.GetSamples(f.ch(id), inRange, 1, &v, nullptr, 10, 19, Scaled), 0);
        // Adding the count to this position would overflow 64 bits, yet the request has to return
        // 0 and leave v as it was.
        EXPECT_EQ(eng.GetSamples(f.ch(id), INT64_MAX, 1, &v, nullptr, Scaled), 0);
        EXPECT_EQ(v, kSentinel);
    }
}
