// Storing stops that lie inside a data block. The recorder still stores that
// block whole (the stored streams hold whole blocks and whole IB records), so
// the next period's data follow it in the stored streams. Every read must
// find the values and times the kit wrote at each timeline position.
#include <gtest/gtest.h>

#include <vector>

#include "FileFixture.h"

using namespace enginetest;
using qxkit::AsyncValue;
using qxkit::Channel;
using qxkit::Period;
using qxkit::Recording;
using qxkit::Stats;

namespace {

constexpr double kSentinel = -4242.0;
constexpr double kRate = 1000.0;

double Wave(int64_t x, int e) { return double((x * 13 + e) % 251) - 125.0; }

Stats StatsOf(int level, int64_t r) {
    const double m = double(r) * 3.0 + 1000.0 * level;
    return {m, m + 2.0, m + 1.0, m + 0.5};
}

// A value every 7.3 ms from 1.1 ms on, in the periods, in the gaps and in the
// stored rest of a stopped period's last block; none lies exactly on a
// storing start or stop of the cases below.
std::vector<AsyncValue> Ticks(double until) {
    std::vector<AsyncValue> v;
    for (int k = 0;; ++k) {
        const double t = 0.0011 + 0.0073 * k;
        if (t >= until) break;
        v.push_back({t, {double(k % 97) - 48.0}});
    }
    return v;
}

// Channel ids of the recording below.
struct Ids {
    int div1, div4, own1, own4, async0, async1;
};

// Block size 100, two IB levels, IB rate as given: synchronous channels at
// dividers 1 and 4 in the data blocks and in streams of their own, and
// asynchronous channels at IB levels 0 and 1.
Recording Build(const std::vector<Period>& periods, int32_t ibRate, const std::string& header, Ids& ids) {
    Recording rec;
    rec.blockSize = 100;
    rec.ibRate = ibRate;
    rec.ibLevels = 2;
    rec.header = header;
    rec.periods = periods;
    ids.div1 = rec.Sync(Channel("Math;1;0").name("d1").dataType(qxkit::dtFloat32), Wave, StatsOf);
    ids.div4 = rec.Sync(Channel("Math;1;1").name("d4").dataType(qxkit::dtInt16).srDiv(4).scale(0.5), Wave, StatsOf);
    ids.own1 = rec.OwnSync(Channel("Math;1;2").name("o1").dataType(qxkit::dtFloat64), Wave);
    ids.own4 = rec.OwnSync(Channel("Math;1;3").name("o4").dataType(qxkit::dtInt32).srDiv(4), Wave);
    const double until = double(periods.back().stop) / kRate + 0.2;
    ids.async0 = rec.Async(Channel("Math;1;4").name("a0").dataType(qxkit::dtFloat32), Ticks(until), StatsOf);
    ids.async1 = rec.Async(Channel("Math;1;5").name("a1").dataType(qxkit::dtFloat32).firstAsyncIBLevel(1),
                           Ticks(until), StatsOf);
    return rec;
}

// Timeline positions a synchronous channel's values come from, period after
// period. A channel in a stream of its own delivers (stop - start) / srDiv
// values of each period (one less than counted when the stop is not a
// multiple of the divider); in the data blocks every multiple of the divider
// in [start, stop).
std::vector<int64_t> Positions(const Recording& rec, int srDiv, bool own) {
    std::vector<int64_t> out;
    for (const Period& p : rec.periods) {
        int64_t n = own ? (p.stop - p.start) / srDiv : -1;
        for (int64_t x = (p.start + srDiv - 1) / srDiv * srDiv; x < p.stop && n != 0; x += srDiv, --n)
            out.push_back(x);
    }
    return out;
}

void ExpectSync(CDataLoadEngine& eng, CQXChannel* ch, const Recording& rec, int id, double scale, bool own) {
    const int srDiv = rec.ChannelOf(id).divider();
    EXPECT_EQ(eng.GetSamplesCount(ch), int64_t(rec.SyncPositions(id).size()));
    const std::vector<int64_t> pos = Positions(rec, srDiv, own);
    std::vector<double> v(pos.size() + 3, kSentinel), t(pos.size() + 3, kSentinel);
    EXPECT_EQ(eng.GetSamples(ch, 0, int(v.size()), v.data(), t.data(), Scaled), int64_t(pos.size()));
    for (size_t i = 0; i < pos.size(); ++i) {
        ASSERT_EQ(v[i], rec.StoredValue(id, pos[i]) * scale) << "sample " << i << " at " << pos[i];
        ASSERT_DOUBLE_EQ(t[i], double(pos[i]) / kRate) << "sample " << i;
    }
    EXPECT_EQ(v[pos.size()], kSentinel);
    EXPECT_EQ(t[pos.size()], kSentinel);
    // Reads in small chunks cross every period boundary the same way.
    std::vector<double> c(pos.size(), kSentinel);
    for (size_t p = 0; p < pos.size(); p += 7)
        eng.GetSamples(ch, int64_t(p), int(std::min<size_t>(7, pos.size() - p)), c.data() + p, nullptr, Scaled);
    for (size_t i = 0; i < pos.size(); ++i) ASSERT_EQ(c[i], v[i]) << "chunked sample " << i;
}

void ExpectAsync(CDataLoadEngine& eng, CQXChannel* ch, const Recording& rec, int id) {
    const auto seen = rec.AsyncSeen(id);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(eng.GetSamplesCount(ch), int64_t(seen.size()));
    std::vector<double> v(seen.size() + 3, kSentinel), t(seen.size() + 3, kSentinel);
    EXPECT_EQ(eng.GetSamples(ch, 0, int(v.size()), v.data(), t.data(), Scaled), int64_t(seen.size()));
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_DOUBLE_EQ(t[i], seen[i].time) << "value " << i;
        ASSERT_EQ(v[i], double(float(seen[i].v[0]))) << "value " << i;
    }
    EXPECT_EQ(v[seen.size()], kSentinel);
    for (int e = 0; e < eng.startStopCount; ++e)
        EXPECT_EQ(eng.GetSamplesCount(ch, e, e), int64_t(rec.AsyncSeen(id, e, e).size())) << "period " << e;
}

// The reduced values of level L: one per stored record, with the time of the
// record's start on the timeline.
// `got` holds one entry more than the records, which must stay untouched.
void ExpectReduced(const std::vector<QXReducedValue>& got, const qxkit::Timeline& tl, int level, double scale) {
    ASSERT_EQ(got.size(), size_t(tl.storedCount(level)) + 1);
    for (size_t r = 0; r + 1 < got.size(); ++r) {
        ASSERT_EQ(got[r].ave, double(float(StatsOf(level, int64_t(r)).ave)) * scale) << "record " << r;
        ASSERT_DOUBLE_EQ(got[r].time_stamp, double(tl.stored(level)[r] * tl.recordLength(level)) / kRate)
            << "record " << r;
    }
    EXPECT_EQ(got.back().time_stamp, kSentinel);
}

std::vector<QXReducedValue> Sentinels(size_t n) {
    return std::vector<QXReducedValue>(n, QXReducedValue{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel});
}

struct Case {
    const char* name;
    std::vector<Period> periods;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"stop at offset 1", {{0, 301}, {500, 900}}},
        {"stop at offset BlockSize - 1", {{0, 399}, {500, 900}}},
        {"stop on a block boundary", {{0, 300}, {500, 900}}},
        {"stop inside block 3, start at block 5", {{0, 360}, {500, 900}}},
        {"stop inside a block, start inside a later block", {{0, 360}, {620, 900}}},
        {"start at the block right after the stop's block", {{0, 360}, {400, 900}}},
        {"start inside the block right after the stop's block", {{0, 360}, {440, 900}}},
        {"start inside the stop's block", {{0, 360}, {380, 900}}},
        {"stop in block 2, start in block 3", {{0, 250}, {340, 900}}},
        {"stop in block 2, start in block 8", {{0, 250}, {820, 1300}}},
        {"three periods, two stops inside blocks", {{0, 360}, {520, 770}, {1000, 1300}}},
    };
    return cases;
}

}  // namespace

// With IB rate 4 a level-1 record covers four blocks, so the stop's level-1
// record is shared with the next period in some cases ({0, 250} then 340) and
// not in others; with IB rate 1 levels 0 and 1 have the same records.
TEST(StopInsideABlock, EveryReadFollowsTheStoredBlocks) {
    for (const Case& k : Cases()) {
        for (int32_t ibRate : {1, 4}) {
            for (bool zip : {false, true}) {
                SCOPED_TRACE(testing::Message() << k.name << ", IB rate " << ibRate << (zip ? ", zip" : ""));
                Ids ids;
                Recording rec = Build(k.periods, ibRate, "recording", ids);
                RecordingFile f(rec, "stopinside", zip);
                CDataLoadEngine& eng = f.engine();
                ASSERT_EQ(eng.startStopCount, int(k.periods.size()));
                EXPECT_DOUBLE_EQ(eng.GetDuration(), double(k.periods.back().stop - k.periods.front().start) / kRate);

                ExpectSync(eng, f.ch(ids.div1), rec, ids.div1, 1.0, false);
                ExpectSync(eng, f.ch(ids.div4), rec, ids.div4, 0.5, false);
                ExpectSync(eng, f.ch(ids.own1), rec, ids.own1, 1.0, true);
                ExpectSync(eng, f.ch(ids.own4), rec, ids.own4, 1.0, true);
                ExpectAsync(eng, f.ch(ids.async0), rec, ids.async0);
                ExpectAsync(eng, f.ch(ids.async1), rec, ids.async1);

                const qxkit::Timeline tl = rec.timeline();
                // Level 0 of a synchronous channel, level 1 of an asynchronous one.
                for (int id : {ids.div1, ids.async1}) {
                    const int level = id == ids.div1 ? 0 : 1;
                    int count = -1;
                    double interval = 0.0;
                    eng.GetReducedValuesCount(f.ch(id), &count, &interval);
                    ASSERT_EQ(count, int(tl.storedCount(level))) << "level " << level;
                    auto got = Sentinels(size_t(count) + 1);
                    EXPECT_EQ(eng.GetReducedValues(f.ch(id), 0, count + 1, ReducedOut::Records(got.data())),
                              count);
                    ExpectReduced(got, tl, level, 1.0);
                }
                // The block read at level 1, both synchronous channels.
                const int n = int(tl.storedCount(1));
                int channels[2] = {ids.div4, ids.div1};
                auto block = Sentinels(size_t(2 * n));
                eng.GetReducedValuesBlock(channels, 2, 0, n, 1, ReducedOut::Records(block.data()));
                for (int c = 0; c < 2; ++c) {
                    std::vector<QXReducedValue> one(block.begin() + c * n, block.begin() + (c + 1) * n);
                    one.push_back(Sentinels(1)[0]);
                    ExpectReduced(one, tl, 1, channels[c] == ids.div4 ? 0.5 : 1.0);
                }
            }
        }
    }
}

// Mixed storing mode numbers IB records by the timeline, so asynchronous and
// reduced values do not depend on where a stop lies inside its block.
TEST(StopInsideABlock, MixedModeAsyncAndReducedValuesFollowTheTimeline) {
    for (int32_t ibRate : {1, 4}) {
        SCOPED_TRACE(ibRate);
        Ids ids;
        Recording rec = Build({{0, 360}, {500, 900}}, ibRate, "mixed", ids);
        RecordingFile f(rec, "stopinsidemixed");
        CDataLoadEngine& eng = f.engine();
        ASSERT_EQ(eng.storingMode, 2);
        ExpectAsync(eng, f.ch(ids.async0), rec, ids.async0);
        ExpectAsync(eng, f.ch(ids.async1), rec, ids.async1);
        const qxkit::Timeline tl = rec.timeline();
        int count = -1;
        double interval = 0.0;
        eng.GetReducedValuesCount(f.ch(ids.div1), &count, &interval);
        ASSERT_EQ(count, int(tl.storedCount(0)));
        auto got = Sentinels(size_t(count) + 1);
        eng.GetReducedValues(f.ch(ids.div1), 0, count + 1, ReducedOut::Records(got.data()));
        ExpectReduced(got, tl, 0, 1.0);
    }
}

// A recording cut short: the stop's block (or IB record) is not in the file,
// so the period ends where the stored data end. A stop whose block is in the
// file stays where it is.
TEST(StopInsideABlock, RepairTreatsTheStopsBlockAsStored) {
    struct RepairCase {
        const char* name;
        const char* header;
        int64_t keepBlocks;
        int64_t keepLevel0;
        int64_t stopPos;
    } cases[] = {
        {"normal mode, the stop's block cut off", "recording", 3, -1, 300},
        {"normal mode, the stop's block stored", "recording", 4, -1, 360},
        {"reduced mode, IB records cut before the stop's record", "reduced", -1, 2, 200},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Recording rec;
        rec.header = k.header;
        rec.ibLevels = 1;
        rec.periods = {{0, 360}};
        rec.keepDataBlocks = k.keepBlocks;
        rec.keepIBRecords[0] = k.keepLevel0;
        const int id = rec.Sync(Channel("Math;1;0").name("x").dataType(qxkit::dtFloat32), Wave, StatsOf);
        RecordingFile f(rec, "stopinsiderepair");
        CDataLoadEngine& eng = f.engine();
        ASSERT_EQ(eng.startStopCount, 1);
        EXPECT_EQ(eng.startStopList[0].stopPos, k.stopPos);
        int count = -1;
        double interval = 0.0;
        eng.GetReducedValuesCount(f.ch(id), &count, &interval);
        EXPECT_EQ(count, int((k.stopPos + 99) / 100));
        if (rec.reduced()) continue;
        EXPECT_EQ(eng.GetSamplesCount(f.ch(id)), k.stopPos);
        std::vector<double> v(size_t(k.stopPos) + 1, kSentinel);
        eng.GetSamples(f.ch(id), 0, int(v.size()), v.data(), nullptr, Scaled);
        for (int64_t x = 0; x < k.stopPos; ++x) EXPECT_EQ(v[size_t(x)], rec.StoredValue(id, x)) << x;
        EXPECT_EQ(v.back(), kSentinel);
    }
}
