// Reduced values counted at a chosen IB level: the count and interval that
// QXGetReducedValuesCountAtLevel reports are what QXGetReducedValuesBlock
// writes at that level, for channels in the common streams (with records
// shared by two storing periods), in mixed mode, for channels with streams
// of their own (read at their own first level) and for channels without
// reduced values; and the levels it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QXDataReader.h"
#include "ReaderFixture.h"
#include "kit/Recording.h"

using qxkit::Channel;
using qxkit::Recording;
using qxkit::Stats;
using qxtest::ExpectThrows;
using qxtest::TempDir;

namespace {

constexpr double kSentinel = -999.0;

// Statistics of record r of level L, different for every channel.
qxkit::LevelStatsFn StatsFor(int channel) {
    return [channel](int level, int64_t r) {
        const double m = double(r) + 1000.0 * level + 100000.0 * channel;
        return Stats{m, m + 2.0, m + 1.0, m + 0.5};
    };
}

Channel Math(int n) { return Channel("Math;1;" + std::to_string(n)).used(true).dataType(qxkit::dtFloat32); }

// What the kit wrote for one channel at one level: the records of
// `statsLevel` in stored order, whose times are those of the timeline's
// stored records of that level.
struct Expected {
    int level;        // level asked for
    int statsLevel;   // level whose records the block read delivers
    int64_t count;    // records the kit stored there
    double interval;  // seconds per record of statsLevel
};

// The block read of `count` records at `level` fills exactly those records
// with the kit's statistics and times, and the same values as reading them
// one at a time.
void CheckBlockRead(CQXDataReader& r, const Recording& rec, int index, int channelNo, const Expected& e) {
    const qxkit::Timeline tl = rec.timeline();
    const int n = int(e.count);
    std::vector<QXReducedValue> v(size_t(n) + 1, QXReducedValue{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel});
    int ch = index;
    r.QXGetReducedValuesBlock(&ch, 1, 0, n + 1, e.level, v.data());
    const qxkit::LevelStatsFn stats = StatsFor(channelNo);
    for (int k = 0; k < n; ++k) {
        const Stats s = stats(e.statsLevel, k);
        EXPECT_EQ(v[size_t(k)].min, qxkit::StoredStat(s.min, false)) << k;
        EXPECT_EQ(v[size_t(k)].max, qxkit::StoredStat(s.max, false)) << k;
        EXPECT_EQ(v[size_t(k)].ave, qxkit::StoredStat(s.ave, false)) << k;
        EXPECT_EQ(v[size_t(k)].rms, qxkit::StoredStat(s.rms, false)) << k;
        EXPECT_DOUBLE_EQ(v[size_t(k)].time_stamp,
                         double(tl.stored(e.statsLevel)[size_t(k)] * tl.recordLength(e.statsLevel)) /
                             rec.sampleRate)
            << k;
        QXReducedValue one{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
        r.QXGetReducedValuesBlock(&ch, 1, k, 1, e.level, &one);
        EXPECT_EQ(one.ave, v[size_t(k)].ave) << k;
        EXPECT_EQ(one.time_stamp, v[size_t(k)].time_stamp) << k;
    }
    // Nothing past the counted records.
    EXPECT_EQ(v[size_t(n)].time_stamp, kSentinel);
    EXPECT_EQ(v[size_t(n)].ave, kSentinel);
}

void CheckCount(CQXDataReader& r, int index, const Expected& e) {
    int count = -1;
    double interval = -1;
    r.QXGetReducedValuesCountAtLevel(index, e.level, &count, &interval);
    EXPECT_EQ(count, e.count);
    EXPECT_DOUBLE_EQ(interval, e.interval);
}

}  // namespace

TEST(ReducedLevels, CountsMatchWhatTheBlockReadWritesAtEachLevel) {
    TempDir dir;
    Recording rec;
    rec.ibLevels = 3;
    // Level 0 (100 positions): blocks 0-9 and 15-24. Level 1 (2000
    // positions): record 0 is shared by both periods, record 1 belongs to the
    // second. Level 2 (40000 positions): record 0 holds both periods.
    rec.periods = {{0, 1000}, {1500, 2500}};
    const int a = rec.Sync(Math(0).name("a"), [](int64_t, int) { return 0.0; }, StatsFor(0));
    const int b = rec.Async(Math(1).name("b").async(true).firstAsyncIBLevel(1),
                            {{0.5, {1.0}}, {1.7, {2.0}}, {2.2, {3.0}}}, StatsFor(1));
    const int o = rec.OwnSync(Math(2).name("o"), [](int64_t, int) { return 0.0; }, StatsFor(2));
    const int s = rec.Single(Math(3).name("s").dataType(qxkit::dtFloat64), {1.0});
    const int arr = rec.Sync(Math(4).name("arr").arrayFlags(true, false).axis(qxkit::Axis::Linear(3, 0, 1, 1)),
                             [](int64_t, int) { return 0.0; });
    const std::string path = dir.file("levels.dat");
    rec.WriteMultiStream(path);
    const qxkit::Timeline tl = rec.timeline();
    ASSERT_EQ(tl.storedCount(1), 2);  // the shared record counted once
    ASSERT_EQ(tl.storedCount(2), 1);

    CQXDataReader r;
    qxtest::Open(r, path);
    struct Case {
        const char* name;
        int index, channelNo;
        Expected e;
    };
    auto at = [&](int level, int statsLevel) {
        return Expected{level, statsLevel, tl.storedCount(statsLevel),
                        double(tl.recordLength(statsLevel)) / rec.sampleRate};
    };
    const Case cases[] = {
        {"common, level 0", a, 0, at(0, 0)},
        {"common, level 1", a, 0, at(1, 1)},
        {"common, level 2", a, 0, at(2, 2)},
        {"async from level 1, level 1", b, 1, at(1, 1)},
        {"async from level 1, level 2", b, 1, at(2, 2)},
        // Streams of its own: read at its own first level whatever is asked.
        {"own streams, level 0", o, 2, at(0, 0)},
        {"own streams, level 2", o, 2, at(2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckCount(r, c.index, c.e);
        CheckBlockRead(r, rec, c.index, c.channelNo, c.e);
    }
    // No reduced values: count 0, the interval of the level.
    for (int index : {s, arr}) {
        SCOPED_TRACE(index);
        CheckCount(r, index, Expected{1, 1, 0, double(tl.recordLength(1)) / rec.sampleRate});
    }
}

TEST(ReducedLevels, MixedModeCountsTheRecordsInTheStream) {
    TempDir dir;
    Recording rec;
    rec.header = "mixed";
    rec.ibLevels = 3;
    rec.periods = {{0, 1500}};
    const int a = rec.Sync(Math(0).name("a"), [](int64_t, int) { return 0.0; }, StatsFor(0));
    const std::string path = dir.file("mixed.dat");
    rec.WriteMultiStream(path);
    const qxkit::Timeline tl = rec.timeline();
    ASSERT_EQ(tl.storedCount(0), 15);
    CQXDataReader r;
    qxtest::Open(r, path);
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        const Expected e{level, level, tl.storedCount(level), double(tl.recordLength(level)) / rec.sampleRate};
        CheckCount(r, a, e);
        CheckBlockRead(r, rec, a, 0, e);
    }
}

TEST(ReducedLevels, RefusesIndexesBuffersAndLevelsItCannotRead) {
    TempDir dir;
    Recording rec;
    rec.ibLevels = 2;
    rec.periods = {{0, 1000}};
    const int a = rec.Sync(Math(0).name("a"), [](int64_t, int) { return 0.0; }, StatsFor(0));
    const int b = rec.Async(Math(1).name("b").async(true).firstAsyncIBLevel(1), {{0.5, {1.0}}}, StatsFor(1));
    const std::string path = dir.file("refused.dat");
    rec.WriteMultiStream(path);
    CQXDataReader r;
    qxtest::Open(r, path);
    const std::string badLevel = "Invalid IB level specified";
    const std::string outOfRange = "Invalid index: Channel index out of range";
    struct Case {
        const char* name;
        int index, level;
        QXStatus status;
        std::string message;
    };
    const Case cases[] = {
        {"level below 0", a, -1, qxInvalidIBLevel, badLevel},
        {"level above 5", a, 6, qxInvalidIBLevel, badLevel},
        {"below the channel's first level", b, 0, qxInvalidIBLevel, badLevel},
        {"a level the file has no stream of", a, 2, qxInvalidIBLevel, badLevel},
        {"index -1", -1, 0, qxInvalidIndex, outOfRange},
        {"index past the list", r.QXGetChannelListCount(), 0, qxInvalidIndex, outOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int count = -7;
        double interval = -7;
        ExpectThrows([&] { r.QXGetReducedValuesCountAtLevel(c.index, c.level, &count, &interval); }, c.status,
                     c.message);
        EXPECT_EQ(count, -7);
        // The block read refuses the same level.
        if (c.status == qxInvalidIBLevel) {
            QXReducedValue v{};
            int ch = c.index;
            EXPECT_THROW(r.QXGetReducedValuesBlock(&ch, 1, 0, 1, c.level, &v), InvalidIBLevelException);
        }
    }
    double interval = 0;
    int count = 0;
    ExpectThrows([&] { r.QXGetReducedValuesCountAtLevel(a, 0, nullptr, &interval); }, qxNoMemoryAlloc,
                 "Memory allocation failed");
    ExpectThrows([&] { r.QXGetReducedValuesCountAtLevel(a, 0, &count, nullptr); }, qxNoMemoryAlloc,
                 "Memory allocation failed");
}
