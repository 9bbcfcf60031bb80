// Reduced values (decoding, counts, single-channel and block reads) and
// single values with their header texts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "EngineRig.h"
#include "FileFixture.h"
#include "kit/MemoryStream.h"
#include "kit/RepeatingStream.h"

using namespace enginetest;
using qxkit::Channel;
using qxkit::Recording;
using qxkit::Stats;

namespace {

// Outputs are preset to this before a call, so an entry the engine left untouched can be told from
// one it wrote. No statistic expected in these tests comes out as -999.
constexpr double kSentinel = -999.0;

// The order of the fields is min, max, ave, rms. The record index r counts stored records, not
// positions on the time axis, so gaps between periods do not show in the values. Level 1, record 1
// gives 1001, 1003, 1002 and 1001.5. Steps of 0.5 are exact in a float, and the 1000 per level
// makes a read from the wrong level visible.
Stats StatsOf(int level, int64_t r) {
    const double m = double(r) + 1000.0 * level;
    return {m, m + 2.0, m + 1.0, m + 0.5};
}

Recording SharedLevelOneRecord() {
    // Level 0: blocks 0-9 and 15-24; level 1 (2000 positions): record 0 is
    // shared by both periods, record 1 belongs to the second.
    Recording rec;
    // Period stops are exclusive: 1000 ends block 9 and 2500 ends block 24. Level 0 therefore
    // holds 20 records and level 1 holds 2, because record 0 covers 0 to 1999 and so takes in the
    // start of the second period at 1500.
    rec.ibLevels = 2;
    rec.periods = {{0, 1000}, {1500, 2500}};
    return rec;
}

}  // namespace

TEST(ReducedDecoding, ScalingOrderAndRMS) {
    struct Case {
        const char* name;
        double scale, offset;
        bool origScale;
        // Selector 0 is the maximum and selector 1 the minimum, both taken after the swap for a
        // negative scale.
        double wantMin, wantMax, wantAve, wantRms, sel0, sel1;
    } cases[] = {
        {"2x + 1", 2, 1, false, 3, 7, 5, 1.5, 7, 3},
        {"-2x + 1", -2, 1, false, -5, -1, -3, 1.5, -1, -5},
        {"rms rescaled by scale / OrigScale", 2, 0, true, 2, 6, 4, 0.75, 6, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CQXChannel ch;
        ch.SetQXIndex("Math;1;0");
        ch.dataType = CQXChannel::Float32;
        ch.scale = k.scale;
        ch.offset = k.offset;
        ch.hasOrigScale = k.origScale;
        ch.origScale = 4.0;
        ch.Initiate();
        uint8_t buf[16];
        // The two flags choose the layout: double precision, then the complex form without rms.
        // With both off the record is four 4-byte floats, which fill the 16 bytes.
        qxkit::PutStats(buf, {1.0, 3.0, 2.0, 1.5}, false, false);
        CDataLoadEngine eng;
        QXReducedValue v{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
        eng.GetScaledReducedValueFromBuf(&ch, buf, &v, false);
        // A stored record carries no time. The decoder leaves that field alone, and the reading
        // methods have to fill it in.
        EXPECT_EQ(v.time_stamp, kSentinel);
        EXPECT_EQ(v.min, k.wantMin);
        EXPECT_EQ(v.max, k.wantMax);
        EXPECT_EQ(v.ave, k.wantAve);
        EXPECT_EQ(v.rms, k.wantRms);
        double out = kSentinel;
        eng.GetScaledReducedValueFromBuf(&ch, buf, &out, false, 0);
        EXPECT_EQ(out, k.sel0);
        eng.GetScaledReducedValueFromBuf(&ch, buf, &out, false, 1);
        EXPECT_EQ(out, k.sel1);
        out = kSentinel;
        qxkit::MemoryStream s(qxkit::Bytes(buf, buf + 16));
        // Selector 5 names no statistic, so nothing is written, yet the stream must still move
        // past the whole 16-byte record. Otherwise the next read would start in the middle of this
        // one.
        eng.GetScaledReducedValueFromStream(&ch, &s, &out, false, 5);
        EXPECT_EQ(out, kSentinel);
        EXPECT_EQ(s.Position(), 16);
    }
}

// A complex reduced record holds three doubles, min, max and ave, and no rms. The stream decoder
// must consume 24 bytes, not 32, or every later record would be read shifted.
TEST(ReducedDecoding, ComplexIBKeepsRMSAndReadsThreeValues) {
    CQXChannel ch;
    ch.SetQXIndex("Math;1;0");
    ch.dataType = CQXChannel::ComplexFloat64;
    ch.async = true;
    ch.complexIBBuffers = true;
    ch.bitCount = 64;
    ch.Initiate();
    ASSERT_TRUE(ch.IsDoublePrecision());
    CDataLoadEngine eng;
    EXPECT_EQ(eng.CalculateReducedRecAsyncOffset(&ch), 96);
    uint8_t buf[32];
    qxkit::PutStats(buf, {1.0, 3.0, 2.0, 0.0}, true, true);
    qxkit::MemoryStream s(qxkit::Bytes(buf, buf + 32));
    QXReducedValue v{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
    eng.GetScaledReducedValueFromStream(&ch, &s, &v, true);
    EXPECT_EQ(s.Position(), 24);
    EXPECT_EQ(v.min, 1.0);
    EXPECT_EQ(v.max, 3.0);
    EXPECT_EQ(v.ave, 2.0);
    EXPECT_EQ(v.rms, kSentinel);
    double out = kSentinel;
    // Asked for alone, the rms of this record is written as 0.0, whereas the whole-record form
    // above left its rms field unwritten. Callers see a different result depending on which form
    // they use.
    eng.GetScaledReducedValueFromBuf(&ch, buf, &out, true, 3);
    EXPECT_EQ(out, 0.0);

    CQXChannel scalar;
    scalar.async = true;
    scalar.dataType = CQXChannel::Float32;
    EXPECT_EQ(eng.CalculateReducedRecAsyncOffset(&scalar), 16);
}

// Reads level 0 through the single-channel calls, with a scaled float channel and an unscaled
// double channel side by side in the same records, so a wrong offset or width for either one shows
// up in the values.
TEST(ReducedValues, LevelZeroTimesCountsAndWindows) {
    Recording rec = SharedLevelOneRecord();
    const int a = rec.Sync(Channel("Math;1;0").name("a").dataType(qxkit::dtFloat32).scale(2), 
                           [](int64_t, int) { return 0.0; }, StatsOf);
    const int b = rec.Sync(Channel("Math;1;1").name("b").dataType(qxkit::dtFloat64).bitCount(64),
                           [](int64_t, int) { return 0.0; }, StatsOf);
    RecordingFile f(rec, "reduced0");
    CDataLoadEngine& eng = f.engine();
    const qxkit::Timeline tl = rec.timeline();
    int count = -1;
    double interval = 0;
    eng.GetReducedValuesCount(f.ch(a), &count, &interval);
    ASSERT_EQ(count, int(tl.storedCount(0)));
    EXPECT_DOUBLE_EQ(interval, 0.1);
    // One entry more than the count is allocated and asked for. The surplus entry must keep its
    // sentinel, which shows that the read stops at the last stored record.
    std::vector<QXReducedValue> v(size_t(count) + 1);
    v.back().time_stamp = kSentinel;
    eng.GetReducedValues(f.ch(a), 0, count + 1, ReducedOut::Records(v.data()));
    for (int r = 0; r < count; ++r) {
        const Stats s = StatsOf(0, r);
        ASSERT_DOUBLE_EQ(v[size_t(r)].time_stamp, double(tl.stored(0)[size_t(r)] * 100) / 1000.0) << r;
        // The statistic was stored as a float and scaled as a double, so the expected value takes
        // the same path: narrow first, then multiply by 2. The rms below has no factor because
        // this channel has no OrigScale.
        ASSERT_EQ(v[size_t(r)].min, double(float(s.min)) * 2) << r;
        ASSERT_EQ(v[size_t(r)].max, double(float(s.max)) * 2) << r;
        ASSERT_EQ(v[size_t(r)].rms, double(float(s.rms))) << r;
    }
    EXPECT_EQ(v.back().time_stamp, kSentinel);
    // The second period's first value: storing started at block 15.
    EXPECT_DOUBLE_EQ(v[10].time_stamp, 1.5);
    // A window reaching past the end writes what exists.
    double data[5], ts[5];
    std::fill(data, data + 5, kSentinel);
    // Starts at record 18 of 20 and asks for five, so two values arrive and the third entry stays
    // untouched. Selector 2 is the average.
    eng.GetReducedValues(f.ch(b), count - 2, 5, ReducedOut::Selected(2, data, ts));
    EXPECT_EQ(data[0], StatsOf(0, count - 2).ave);
    EXPECT_EQ(data[1], StatsOf(0, count - 1).ave);
    EXPECT_EQ(data[2], kSentinel);
    // All four statistics into four arrays.
    double mn[2], av[2], mx[2], rm[2];
    // The arrays are passed as times, min, ave, max, rms, which is not the min, max, ave order of
    // a stored record. Starting at record 3, index 1 is record 4, at 0.4 s.
    eng.GetReducedValues(f.ch(b), 3, 2, ReducedOut::All(ts, mn, av, mx, rm));
    EXPECT_EQ(mn[1], StatsOf(0, 4).min);
    EXPECT_EQ(mx[1], StatsOf(0, 4).max);
    EXPECT_EQ(rm[0], StatsOf(0, 3).rms);
    EXPECT_DOUBLE_EQ(ts[1], 0.4);
}

// The channel list is out of file order on purpose: results must follow the list, not the storage
// order. The offset of 10000 per channel marks which channel a value came from.
TEST(ReducedValues, BlockReadsAtLevelsZeroAndOneInAnyChannelOrder) {
    Recording rec = SharedLevelOneRecord();
    for (int i = 0; i < 3; ++i)
        rec.Sync(Channel("Math;1;" + std::to_string(i)).name("c" + std::to_string(i)).dataType(qxkit::dtFloat32)
                     .offset(i * 10000.0),
                 [](int64_t, int) { return 0.0; }, StatsOf);
    RecordingFile f(rec, "reducedblock");
    CDataLoadEngine& eng = f.engine();
    const qxkit::Timeline tl = rec.timeline();
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        const int n = int(tl.storedCount(level));
        int channels[2] = {2, 0};
        std::vector<QXReducedValue> v(size_t(2 * n));
        eng.GetReducedValuesBlock(channels, 2, 0, n, level, ReducedOut::Records(v.data()));
        for (int k = 0; k < 2; ++k)
            for (int r = 0; r < n; ++r) {
                // Results lie channel after channel, n records each. At level 1 with n = 2,
                // channel 2 comes first in the list, so index 1 is its record 1: 1002 + 20000 =
                // 21002.
                const QXReducedValue& x = v[size_t(k * n + r)];
                ASSERT_EQ(x.ave, double(float(StatsOf(level, r).ave)) + channels[k] * 10000.0) << k << " " << r;
                ASSERT_DOUBLE_EQ(x.time_stamp, double(tl.stored(level)[size_t(r)] * tl.recordLength(level)) / 1000.0);
            }
    }
    // Two values per channel from the second period's shared level-1 record on.
    int two[2] = {1, 2};
    double data[4];
    double ts[4];
    // Entries 0 and 1 belong to channel 1, entries 2 and 3 to channel 2, and the times are
    // repeated for each channel. Entry 3 is thus record 1 of channel 2, which starts at position
    // 2000, or 2.0 s.
    eng.GetReducedValuesBlock(two, 2, 0, 2, 1, ReducedOut::Selected(2, data, ts));
    EXPECT_EQ(data[1], double(float(StatsOf(1, 1).ave)) + 10000.0);
    EXPECT_EQ(data[3], double(float(StatsOf(1, 1).ave)) + 20000.0);
    EXPECT_DOUBLE_EQ(ts[3], 2.0);
}

TEST(ReducedValues, BlockReadDecodesEverySelectorAsTheRecordDecoder) {
    // The block read scales whole runs of records at once; each value must
    // be what the one-record decoder gives for the same stored statistics.
    Recording rec = SharedLevelOneRecord();
    const auto none = [](int64_t, int) { return 0.0; };
    // The three channels cover the separate decoding paths: min and max swapped by a negative
    // scale, doubles with an rms rescaled by 3 / 4, and complex records that have no rms.
    rec.Sync(Channel("Math;1;0").name("negative").dataType(qxkit::dtFloat32).scale(-2).offset(1), none, StatsOf);
    rec.Sync(Channel("Math;1;1").name("double").dataType(qxkit::dtFloat64).bitCount(64).scale(3).set("OrigScale", "4"),
             none, StatsOf);
    std::vector<qxkit::AsyncValue> values;
    for (int i = 0; i < 40; ++i) values.push_back({0.05 * i, {double(i), -double(i)}});
    rec.Async(Channel("Math;1;2").name("complex").dataType(qxkit::dtComplexFloat64).bitCount(64).async(true)
                  .complexIBBuffers(true).scale(0.5),
              values, StatsOf);
    RecordingFile f(rec, "reducedselectors");
    CDataLoadEngine& eng = f.engine();
    // The block read uses one window for all channels, so it is limited to the smallest count
    // among them.
    int n = INT_MAX;
    for (int c = 0; c < 3; ++c) {
        int count = 0;
        double interval = 0;
        eng.GetReducedValuesCount(f.ch(c), &count, &interval);
        n = std::min(n, count);
    }
    // More than ten records are needed for the window to go beyond the ten blocks of the first
    // storing period in the synchronous channels.
    ASSERT_GT(n, 10);
    const int channels[3] = {0, 1, 2};
    // Selector -1 fills whole records, 0 to 3 fill one array with max, min, ave or rms, and 4
    // fills the four separate arrays. All outputs are supplied each time and the selector decides
    // which of them is compared.
    for (int selector = -1; selector <= 4; ++selector) {
        SCOPED_TRACE(selector);
        const size_t all = size_t(3 * n);
        std::vector<QXReducedValue> v(all, QXReducedValue{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel});
        std::vector<double> data(all, kSentinel), mn(all, kSentinel), av(all, kSentinel), mx(all, kSentinel),
            rms(all, kSentinel);
        eng.GetReducedValuesBlock(const_cast<int*>(channels), 3, 0, n, 0,
                                  ReducedOut{v.data(), data.data(), nullptr, mn.data(), av.data(), mx.data(),
                                             rms.data(), selector});
        for (int c = 0; c < 3; ++c) {
            CQXChannel* ch = f.ch(c);
            const bool isDouble = ch->IsDoublePrecision();
            const bool complexIB = c == 2;
            for (int r = 0; r < n; ++r) {
                const size_t at = size_t(c * n + r);
                uint8_t buf[32];
                // The stored bytes are rebuilt with the channel's own precision and layout, then
                // decoded one record at a time to get the expected value. 32 bytes hold the
                // largest layout, four doubles.
                qxkit::PutStats(buf, StatsOf(0, r), isDouble, complexIB);
                if (selector == -1) {
                    // Starting from the sentinel matters for the complex channel: its rms is not
                    // written by the decoder, so the block read must leave that field alone as
                    // well.
                    QXReducedValue want{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
                    eng.GetScaledReducedValueFromBuf(ch, buf, &want, isDouble);
                    ASSERT_EQ(v[at].min, want.min) << c << " " << r;
                    ASSERT_EQ(v[at].max, want.max) << c << " " << r;
                    ASSERT_EQ(v[at].ave, want.ave) << c << " " << r;
                    ASSERT_EQ(v[at].rms, want.rms) << c << " " << r;
                } else if (selector == 4) {
                    double w[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
                    // This overload takes its outputs as min, ave, max, rms, so w[1] is the
                    // average and w[2] the maximum.
                    eng.GetScaledReducedValueFromBuf(ch, buf, &w[0], &w[1], &w[2], &w[3], isDouble);
                    ASSERT_EQ(mn[at], w[0]) << c << " " << r;
                    ASSERT_EQ(av[at], w[1]) << c << " " << r;
                    ASSERT_EQ(mx[at], w[2]) << c << " " << r;
                    ASSERT_EQ(rms[at], w[3]) << c << " " << r;
                } else {
                    double want = kSentinel;
                    eng.GetScaledReducedValueFromBuf(ch, buf, &want, isDouble, selector);
                    ASSERT_EQ(data[at], want) << c << " " << r;
                }
            }
        }
    }
}

// In both two-channel requests the readable channel 0 comes first. The sentinel check at the end
// therefore shows that the whole request is checked before any record time is written, not channel
// by channel while reading.
TEST(ReducedValues, BlockReadRefusesWhatItCannotRead) {
    Recording rec = SharedLevelOneRecord();
    rec.Sync(Channel("Math;1;0").name("a").dataType(qxkit::dtFloat32), [](int64_t, int) { return 0.0; }, StatsOf);
    rec.Async(Channel("Math;1;1").name("b").dataType(qxkit::dtFloat32).firstAsyncIBLevel(1), {{0.5, {1.0}}});
    RecordingFile f(rec, "reducederr");
    CDataLoadEngine& eng = f.engine();
    QXReducedValue v[4];
    for (auto& x : v) x.time_stamp = kSentinel;
    // Channel 1 has reduced values from level 1 upwards, so a level 0 request that includes it
    // must fail as a whole, although channel 0 could be read.
    int below[2] = {0, 1};
    EXPECT_THROW(eng.GetReducedValuesBlock(below, 2, 0, 2, 0, ReducedOut::Records(v)),
                 InvalidIBLevelException);
    int outside[2] = {0, 7};
    EXPECT_THROW(eng.GetReducedValuesBlock(outside, 2, 0, 2, 0, ReducedOut::Records(v)),
                 InvalidIndexException);
    int one[1] = {0};
    // The recording has levels 0 and 1. Level 2 is the first one past the end, 6 lies well beyond
    // it, and -1 must not be used as an index.
    for (int level : {2, 6, -1})
        EXPECT_THROW(eng.GetReducedValuesBlock(one, 1, 0, 2, level, ReducedOut::Records(v)),
                     InvalidIBLevelException);
    for (auto& x : v) EXPECT_EQ(x.time_stamp, kSentinel);
}

// Streams of a channel's own hold, per level, every record its storing
// periods touch, a record touched by two periods once, as the common streams
// do. Every stored record is delivered once, in time order, with the time of
// its record, at any first level and for any window; the count agrees, and
// the block read gives the same at any level it accepts.
TEST(ReducedValues, OwnStreamsDeliverEachRecordOnceInTimeOrder) {
    struct Case {
        const char* name;
        int startingLevel;
        std::vector<qxkit::Period> periods;
    };
    // At level 2 a record is 100 * 5 * 5 = 2500 positions. The gap from 9130 to 9170 lies inside
    // record 3, which must be delivered once, while the gap from 15020 to 24000 leaves out records
    // 7 and 8. Records 0 to 6 and 9 to 12 remain, 11 in all.
    const std::vector<qxkit::Period> gaps = {{250, 9130}, {9170, 15020}, {24000, 31337}};
    const Case cases[] = {
        {"level 0, a block shared by two periods", 0, {{0, 950}, {980, 2000}, {2600, 3000}}},
        {"level 0, gaps inside records and across them", 0, gaps},
        {"level 1, gaps inside records and across them", 1, gaps},
        {"level 2, gaps inside records and across them", 2, gaps},
        {"level 1, one period", 1, {{120, 7777}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec;
        rec.ibRate = 5;
        rec.ibLevels = 3;
        rec.startingIBLevel = c.startingLevel;
        rec.periods = c.periods;
        const int L = c.startingLevel;
        auto zero = [](int64_t, int) { return 0.0; };
        const int common = rec.Sync(Channel("Math;1;0").name("c").dataType(qxkit::dtFloat32), zero, StatsOf);
        const int ownSync = rec.OwnSync(Channel("Math;1;1").name("s").dataType(qxkit::dtFloat32), zero, StatsOf);
        // The first level is set to the recording's starting level so that all three channels are
        // expected to hold the same n records. The statistics come from StatsOf and not from the
        // two samples, which therefore do not affect the expected values.
        const int ownAsync = rec.OwnAsync(
            Channel("Math;1;2").name("a").dataType(qxkit::dtFloat64).bitCount(64).async(true).firstAsyncIBLevel(L),
            {{0.3, {1.0}}, {12.0, {2.0}}}, StatsOf);
        RecordingFile f(rec, "ownreduced");
        CDataLoadEngine& eng = f.engine();
        const qxkit::Timeline tl = rec.timeline();
        const int n = int(tl.storedCount(L));
        ASSERT_GT(n, 3);
        for (int id : {common, ownSync, ownAsync}) {
            SCOPED_TRACE(id);
            int count = -1;
            double interval = 0;
            eng.GetReducedValuesCount(f.ch(id), &count, &interval);
            EXPECT_EQ(count, n);
            EXPECT_DOUBLE_EQ(interval, double(tl.recordLength(L)) / rec.sampleRate);
            std::vector<QXReducedValue> v(size_t(n) + 1, QXReducedValue{kSentinel, kSentinel, kSentinel, kSentinel,
                                                                         kSentinel});
            eng.GetReducedValues(f.ch(id), 0, n + 1, ReducedOut::Records(v.data()));
            for (int k = 0; k < n; ++k) {
                const Stats s = StatsOf(L, k);
                // Of the three channels, the asynchronous one is stored as doubles and the other
                // two as floats. The flag makes the expected value go through the same rounding as
                // the stored one.
                ASSERT_EQ(v[size_t(k)].min, qxkit::StoredStat(s.min, id == ownAsync)) << k;
                ASSERT_EQ(v[size_t(k)].ave, qxkit::StoredStat(s.ave, id == ownAsync)) << k;
                ASSERT_DOUBLE_EQ(v[size_t(k)].time_stamp,
                                 double(tl.stored(L)[size_t(k)] * tl.recordLength(L)) / rec.sampleRate)
                    << k;
            }
            EXPECT_EQ(v[size_t(n)].time_stamp, kSentinel);
            // Windows of three from every start give the same records.
            for (int start = 0; start < n; ++start) {
                // Near the end a window runs out of records: starting at n - 1, one value arrives
                // and two entries must keep the sentinel, in the values and in the times.
                double ave[3] = {kSentinel, kSentinel, kSentinel}, ts[3] = {kSentinel, kSentinel, kSentinel};
                eng.GetReducedValues(f.ch(id), start, 3, ReducedOut::Selected(2, ave, ts));
                for (int q = 0; q < 3; ++q) {
                    const bool inside = start + q < n;
                    ASSERT_EQ(ave[q], inside ? v[size_t(start + q)].ave : kSentinel) << start << " " << q;
                    ASSERT_EQ(ts[q], inside ? v[size_t(start + q)].time_stamp : kSentinel) << start << " " << q;
                }
            }
            // The block read at this level and above: the channel's records.
            for (int level = L; level < 3; ++level) {
                // The common streams hold different statistics at each level, so comparing with
                // level L makes sense there for L alone. A channel with its own stream returns its
                // own records, with their own times, even when a higher level is asked for.
                if (id == common && level != L) continue;
                std::vector<QXReducedValue> b(static_cast<size_t>(n));
                int one[1] = {id};
                eng.GetReducedValuesBlock(one, 1, 0, n, level, ReducedOut::Records(b.data()));
                for (int k = 0; k < n; ++k) {
                    ASSERT_EQ(b[size_t(k)].ave, v[size_t(k)].ave) << level << " " << k;
                    ASSERT_EQ(b[size_t(k)].time_stamp, v[size_t(k)].time_stamp) << level << " " << k;
                }
            }
        }
    }
}

// In mixed mode 1500 positions give 15 records of 100. The window from 12 ends exactly on record
// 14, whose maximum is 16 and whose time is 1.4 s.
TEST(ReducedValues, MixedModeAndChannelsWithoutReducedValues) {
    Recording rec;
    rec.header = "mixed";
    rec.periods = {{0, 1500}};
    const int a = rec.Sync(Channel("Math;1;0").name("a").dataType(qxkit::dtFloat32), [](int64_t, int) { return 0.0; },
                           StatsOf);
    const int s = rec.Single(Channel("Math;1;1").name("s").dataType(qxkit::dtFloat64), {1.0});
    RecordingFile f(rec, "reducedmixed");
    int count = 0;
    double interval = 0;
    f.engine().GetReducedValuesCount(f.ch(a), &count, &interval);
    EXPECT_EQ(count, 15);
    double data[3], ts[3];
    f.engine().GetReducedValues(f.ch(a), 12, 3, ReducedOut::Selected(0, data, ts));
    EXPECT_EQ(data[2], StatsOf(0, 14).max);
    EXPECT_DOUBLE_EQ(ts[2], 1.4);
    // A single-value channel has no reduced records. The count must be overwritten with 0, since
    // it still holds 15 from the previous call, while the interval is reported all the same.
    f.engine().GetReducedValuesCount(f.ch(s), &count, &interval);
    EXPECT_EQ(count, 0);
    EXPECT_DOUBLE_EQ(interval, 0.1);
}

TEST(SingleValues, NumbersTextsAndHeaderTexts) {
    Recording rec;
    rec.periods = {{0, 2000}};
    rec.Sync(Channel("Math;1;0").name("x").dataType(qxkit::dtFloat32), [](int64_t, int) { return 0.0; });
    const int d = rec.Single(Channel("Math;1;1").name("d").dataType(qxkit::dtFloat64), {3.5});
    // The scaled value is -4 * 0.5 - 0.45 = -2.45. The header text of this Int32 channel has no
    // decimals, so "-2" is expected, while the Int16 channel further down is printed with six.
    const int i = rec.Single(Channel("Math;1;2").name("i").dataType(qxkit::dtInt32).scale(0.5).offset(-0.45), {-4});
    // The last argument stores the channel without a value. Its header text still reads as zero,
    // but its count is 0 and a sample read writes nothing.
    const int e = rec.Single(Channel("Math;1;3").name("e").dataType(qxkit::dtFloat64), {1.0}, false);
    const int t = rec.SingleText(Channel("Math;1;4").name("t"), "ten chars!");
    const int o = rec.OwnSingle(Channel("Math;1;5").name("o").dataType(qxkit::dtInt16), {-7});
    const int n = rec.OwnSingle(Channel("Math;1;6").name("n").dataType(qxkit::dtInt16), {1}, false);
    const int ot = rec.OwnSingle(Channel("Math;1;7").name("ot").dataType(qxkit::dtTextValue), {}, true, "own text");
    const int big = rec.Single(Channel("Math;1;8").name("big").dataType(qxkit::dtFloat64), {1e300});
    RecordingFile f(rec, "single");
    CDataLoadEngine& eng = f.engine();
    char text[300];
    eng.GetHeaderEntryText(f.ch(d), text, 64);
    EXPECT_STREQ(text, "3.500000");
    eng.GetHeaderEntryText(f.ch(i), text, 64);
    EXPECT_STREQ(text, "-2");
    eng.GetHeaderEntryText(f.ch(e), text, 64);
    EXPECT_STREQ(text, "0.000000");
    eng.GetHeaderEntryText(f.ch(o), text, 64);
    EXPECT_STREQ(text, "-7.000000");
    // Printed with six decimals, 1e300 needs 301 digits, a point and 6 more, 308 characters. The
    // buffer offers 300, yet the text ends at 254, so a fixed limit applies besides the caller's
    // length.
    eng.GetHeaderEntryText(f.ch(big), text, 300);
    EXPECT_EQ(std::strlen(text), 254u);
    EXPECT_EQ(eng.GetSingleValueCount(f.ch(d)), 1);
    EXPECT_EQ(eng.GetSingleValueCount(f.ch(e)), 0);
    EXPECT_EQ(eng.GetSamplesCount(f.ch(o)), 1);
    EXPECT_EQ(eng.GetTextValuesCount(f.ch(t)), 1);

    double v = kSentinel, ts = kSentinel;
    eng.GetSamples(f.ch(d), 0, 1, &v, &ts, Scaled);
    EXPECT_EQ(v, 3.5);
    EXPECT_DOUBLE_EQ(ts, 2.0);  // the last storing stop
    v = kSentinel;
    eng.GetSamples(f.ch(d), 1, 1, &v, nullptr, Scaled);
    EXPECT_EQ(v, kSentinel);  // past the one stored value
    eng.GetSamples(f.ch(e), 0, 1, &v, &ts, Scaled);
    EXPECT_EQ(v, kSentinel);
    // A missing value in the channel's own stream raises an exception. The same situation in a
    // channel without its own stream, just above, returns quietly.
    EXPECT_THROW(eng.GetSamples(f.ch(n), 0, 1, &v, &ts, Scaled), DataReaderLibException);

    // Texts: cut to the buffer, nothing for length 0.
    std::memset(text, 'x', sizeof text);
    // The length includes the terminating zero: 5 leaves room for four characters, the last of
    // which is the blank after "ten".
    eng.GetHeaderEntryText(f.ch(t), text, 5);
    EXPECT_STREQ(text, "ten ");
    // With length 0 not even a terminator may be written, so the 't' of the previous text is still
    // there.
    eng.GetSingleTextValue(f.ch(t), text, 0);
    EXPECT_EQ(text[0], 't');
    // A text value is reported at time 0, unlike the numeric single value above, which gets the
    // time of the last storing stop.
    eng.GetTextValues(f.ch(t), 0, 1, text, &ts);
    EXPECT_STREQ(text, "ten chars!");
    EXPECT_EQ(ts, 0.0);
    eng.GetSingleTextValue(f.ch(ot), text, 64);
    EXPECT_STREQ(text, "own text");
}

// A damaged setup whose IB rates make a level-2 record 2^40 positions long
// (the longest the engine takes), with 2^24 identical records in mixed mode:
// from record 2^23 on, record number times record length lies past int64
// positions. The times are still that product in seconds.
TEST(ReducedValues, RecordTimesPastInt64PositionsStayExact) {
    Rig r(1000.0, 100, 1 << 20);
    r.setup.startingIBLevel = 2;
    CQXChannel* c = r.Channel("Math;1;0", CQXChannel::Float32);
    c->scale = 1.0;
    c->offset = 0.0;
    r.InitChannels();
    ASSERT_EQ(c->getFirstOrigIBLevel(), 2);
    // One float channel takes 16 bytes per record, so this size must match the bytes built below.
    // With any other size the engine would step through the stream out of line with its records.
    r.setup.recordSizes->ibOffset[2] = 16;
    qxkit::Bytes record(16);
    qxkit::PutStats(record.data(), {1.0, 3.0, 2.0, 0.5}, false, false);
    const int64_t records = int64_t(1) << 24;
    // Written out, 2^24 records of 16 bytes would take 256 MiB. The stream gets one record and a
    // repeat count instead. The count expected below follows from the length of this stream, not
    // from the short storing period.
    r.container.Put("IBDATA2", std::make_unique<qxkit::RepeatingStream>(record, records));
    r.container.Header("mixed");
    r.Events({qxkit::StoringStart(0, 0), qxkit::StoringStop(10, 0)});
    r.Open();
    // Kept as a double because 2^23 * 2^40 = 2^63 no longer fits an int64. A record number below
    // 2^24 times a power of two is exact in a double, so the times can be compared for equality.
    const double length = std::ldexp(1.0, 40);
    int count = 0;
    double interval = 0.0;
    r.engine.GetReducedValuesCount(c, &count, &interval);
    ASSERT_EQ(count, records);
    EXPECT_EQ(interval, length / 1000.0);

    // The first start puts two records below 2^23 and two from there on, straddling the limit. The
    // second leaves three records for a request of four, so the returned number must be 3.
    for (int start : {(1 << 23) - 2, int(records) - 3}) {
        SCOPED_TRACE(start);
        std::vector<QXReducedValue> v(4, QXReducedValue{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel});
        const int64_t n = r.engine.GetReducedValues(c, start, 4, ReducedOut::Records(v.data()));
        EXPECT_EQ(n, std::min<int64_t>(4, records - start));
        for (int64_t k = 0; k < n; ++k) {
            EXPECT_EQ(v[size_t(k)].time_stamp, double(start + k) * length / 1000.0) << k;
            EXPECT_EQ(v[size_t(k)].ave, 2.0) << k;
        }
        int channels[1] = {0};
        double ave[2], ts[2];
        // The block read must arrive at the same times as the single-channel read. It asks for two
        // records, which exist at both starts.
        r.engine.GetReducedValuesBlock(channels, 1, start, 2, 2, ReducedOut::Selected(2, ave, ts));
        EXPECT_EQ(ts[0], double(start) * length / 1000.0);
        EXPECT_EQ(ts[1], double(start + 1) * length / 1000.0);
        EXPECT_EQ(ave[1], 2.0);
    }
}

// A level with as many records as an int holds is counted exactly; one more
// record and the count is refused instead of wrapping to a negative number.
TEST(ReducedValues, CountBeyondTheRangeOfIntIsRefused) {
    struct Case {
        int64_t records;
        bool fits;
    };
    // INT32_MAX + 1 would wrap to a negative int. 2^33 would leave 0 in the low 32 bits, a count
    // that looks plausible, so checking for a negative result would not be enough.
    for (const Case& k : {Case{int64_t(INT32_MAX), true}, Case{int64_t(INT32_MAX) + 1, false},
                          Case{int64_t(1) << 33, false}}) {
        SCOPED_TRACE(k.records);
        Rig r(1000.0, 100, 1);
        CQXChannel* c = r.Channel("Math;1;0", CQXChannel::Float32);
        r.InitChannels();
        ASSERT_EQ(c->getFirstOrigIBLevel(), 0);
        r.setup.recordSizes->ibOffset[0] = 16;
        qxkit::Bytes record(16);
        qxkit::PutStats(record.data(), {1.0, 3.0, 2.0, 0.5}, false, false);
        r.container.Put("IBDATA0", std::make_unique<qxkit::RepeatingStream>(record, k.records));
        r.container.Header("mixed");
        r.Events({qxkit::StoringStart(0, 0), qxkit::StoringStop(10, 0)});
        r.Open();
        // Preset to a value that is neither a valid count nor 0, so the final check can tell that
        // the refused call reset it to 0 before throwing.
        int count = -5;
        double interval = 0.0;
        if (k.fits) {
            r.engine.GetReducedValuesCount(c, &count, &interval);
            EXPECT_EQ(count, k.records);
            continue;
        }
        try {
            r.engine.GetReducedValuesCount(c, &count, &interval);
            FAIL() << "no exception, count " << count;
        } catch (const DataReaderLibException& e) {
            EXPECT_EQ(e.status, qxGeneralFailure);
            EXPECT_STREQ(e.what(), "Reduced value count exceeds the range of int");
        }
        EXPECT_EQ(count, 0);
    }
}
