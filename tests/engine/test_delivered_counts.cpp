// The number each read returns is the number of samples (or reduced records)
// it wrote: the slots before it are filled, the ones after it untouched. It
// may differ from the count operations where the reads deliver more or fewer
// values than counted.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FileFixture.h"

using namespace enginetest;
using qxkit::AsyncValue;
using qxkit::Channel;
using qxkit::Period;
using qxkit::Recording;

namespace {

constexpr double kSentinel = -31337.0;

double Wave(int64_t x, int) { return double(x % 89) - 40.0; }

qxkit::Stats StatsOf(int level, int64_t r) {
    const double m = double(r) + 100.0 * level;
    return {m, m + 2.0, m + 1.0, m + 0.5};
}

// Slots of `v` that a read changed, counted from the front; the rest must
// still hold the sentinel.
size_t Filled(const std::vector<double>& v) {
    size_t n = 0;
    while (n < v.size() && v[n] != kSentinel) ++n;
    for (size_t i = n; i < v.size(); ++i)
        if (v[i] != kSentinel) return size_t(-1);
    return n;
}

// Reads count values at pos and checks that the returned number is the number
// of value and time slots written; returns it.
int64_t ReadChecked(CDataLoadEngine& eng, CQXChannel* ch, int64_t pos, int count, int first = 0, int last = -1) {
    std::vector<double> v(size_t(count) + 2, kSentinel), t(size_t(count) + 2, kSentinel);
    if (last < 0) last = eng.startStopCount - 1;
    const int64_t got = eng.GetSamples(ch, pos, count, v.data(), t.data(), first, last, Scaled);
    EXPECT_EQ(int64_t(Filled(v)), got);
    EXPECT_EQ(int64_t(Filled(t)), got);
    return got;
}

// Samples per period of a channel in a stream of its own: (stop - start) / srDiv.
int64_t OwnDelivered(const std::vector<Period>& periods, int srDiv) {
    int64_t n = 0;
    for (const Period& p : periods) n += (p.stop - p.start) / srDiv;
    return n;
}

}  // namespace

// Synchronous reads from data blocks and from own streams, windows of every
// kind. The second period starts between multiples of 4 (at 3006) and stops
// one position after one (at 4501): an own-stream channel at srDiv 4 holds
// 1495 / 4 = 373 values of it where the count takes the 374 multiples of 4.
TEST(DeliveredCounts, SynchronousReads) {
    Recording rec;
    rec.periods = {{0, 1000}, {3006, 4501}};
    const int blocks1 = rec.Sync(Channel("Math;1;0").name("b1").dataType(qxkit::dtFloat32), Wave);
    const int blocks4 = rec.Sync(Channel("Math;1;1").name("b4").dataType(qxkit::dtInt16).srDiv(4), Wave);
    const int own1 = rec.OwnSync(Channel("Math;1;2").name("o1").dataType(qxkit::dtFloat64), Wave);
    const int own4 = rec.OwnSync(Channel("Math;1;3").name("o4").dataType(qxkit::dtInt32).srDiv(4), Wave);
    RecordingFile f(rec, "delivered_sync");
    CDataLoadEngine& eng = f.engine();

    struct ChannelCase {
        const char* name;
        int id;
        int64_t delivered;  // what the whole channel delivers
    } channels[] = {
        {"data blocks, srDiv 1", blocks1, int64_t(rec.SyncPositions(blocks1).size())},
        {"data blocks, srDiv 4", blocks4, int64_t(rec.SyncPositions(blocks4).size())},
        {"own stream, srDiv 1", own1, OwnDelivered(rec.periods, 1)},
        {"own stream, srDiv 4", own4, OwnDelivered(rec.periods, 4)},
    };
    for (const auto& c : channels) {
        SCOPED_TRACE(c.name);
        CQXChannel* ch = f.ch(c.id);
        const int64_t counted = int64_t(rec.SyncPositions(c.id).size());
        ASSERT_EQ(eng.GetSamplesCount(ch), counted);
        // The whole channel, asked for more than it holds.
        EXPECT_EQ(ReadChecked(eng, ch, 0, int(counted) + 5), c.delivered);
        // Counted without reading, as the reads deliver.
        EXPECT_EQ(eng.GetDeliveredCount(ch), c.delivered);
        // A window across the two periods.
        const int64_t firstPeriod = eng.GetSamplesCount(ch, 0, 0);
        EXPECT_EQ(ReadChecked(eng, ch, firstPeriod - 3, 10), 10);
        // A window reaching past the end, and one beyond it.
        EXPECT_EQ(ReadChecked(eng, ch, c.delivered - 3, 10), 3);
        EXPECT_EQ(ReadChecked(eng, ch, c.delivered, 4), 0);
        EXPECT_EQ(ReadChecked(eng, ch, 0, 0), 0);
        // The second period alone.
        EXPECT_EQ(ReadChecked(eng, ch, 0, int(counted), 1, 1), c.delivered - firstPeriod);
        // Raw bytes: the same number of samples.
        const int sb = qxkit::SampleBytesOf(rec.ChannelOf(c.id).type());
        std::vector<uint8_t> raw(size_t(counted + 2) * size_t(sb), 0xA5);
        EXPECT_EQ(eng.GetSamples(ch, 0, int(counted) + 2, raw.data(), nullptr, Raw), c.delivered);
    }
    EXPECT_EQ(OwnDelivered(rec.periods, 4), int64_t(rec.SyncPositions(own4).size()) - 1);
}

// A value exactly at a storing stop belongs to its period: it is read but not
// counted. Sample rate 1024 and block size 128 make the stop time 1.0625 s
// and the value's offset in its IB record exact in binary.
TEST(DeliveredCounts, AsynchronousValueAtAStoringStop) {
    Recording rec;
    rec.sampleRate = 1024.0;
    rec.blockSize = 128;
    rec.periods = {{0, 1088}, {1280, 2048}};  // stop at block 8 offset 64
    std::vector<AsyncValue> values;
    for (double t : {0.25, 0.5, 1.0625, 1.1, 1.5, 1.75, 1.875}) values.push_back({t, {t * 8.0}});
    const int id = rec.Async(Channel("Math;1;0").name("a").dataType(qxkit::dtFloat32), values);
    RecordingFile f(rec, "delivered_async");
    CDataLoadEngine& eng = f.engine();
    CQXChannel* ch = f.ch(id);

    const auto seen = rec.AsyncSeen(id);
    int64_t atStop = 0;
    for (const auto& s : seen)
        for (const Period& p : rec.periods) atStop += s.time == double(p.stop) / rec.sampleRate;
    ASSERT_EQ(atStop, 1);
    ASSERT_EQ(eng.GetSamplesCount(ch), int64_t(seen.size()) - atStop);

    std::vector<double> v(seen.size() + 3, kSentinel), t(seen.size() + 3, kSentinel);
    const int64_t got = eng.GetSamples(ch, 0, int(v.size()), v.data(), t.data(), Scaled);
    EXPECT_EQ(got, int64_t(seen.size()));
    EXPECT_EQ(int64_t(Filled(v)), got);
    EXPECT_EQ(eng.GetDeliveredCount(ch), got);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_DOUBLE_EQ(t[i], seen[i].time) << i;
        EXPECT_EQ(v[i], double(float(seen[i].v[0]))) << i;
    }
    // Asked for exactly the count, the read stops one value short of the end.
    EXPECT_EQ(ReadChecked(eng, ch, 0, int(eng.GetSamplesCount(ch))), eng.GetSamplesCount(ch));
    // Sequential reads resume where the last one stopped.
    EXPECT_EQ(ReadChecked(eng, ch, 0, 2), 2);
    EXPECT_EQ(ReadChecked(eng, ch, 2, 10), int64_t(seen.size()) - 2);
    EXPECT_EQ(ReadChecked(eng, ch, int64_t(seen.size()), 3), 0);
}

// Text values, single values and binary payloads.
TEST(DeliveredCounts, TextSingleAndBinaryReads) {
    Recording rec;
    rec.periods = {{0, 300}};
    const int chars = rec.Sync(Channel("Math;1;0").name("c").dataType(qxkit::dtUInt8),
                               [](int64_t x, int) { return double('a' + x % 26); });
    const int text = rec.SingleText(Channel("Math;1;1").name("t"), "a text");
    const int number = rec.Single(Channel("Math;1;2").name("n").dataType(qxkit::dtFloat64), {2.5});
    const int empty = rec.Single(Channel("Math;1;3").name("e").dataType(qxkit::dtFloat64), {1.0}, false);
    const int bin = rec.Binary(Channel("Math;1;4").name("bin"), {{0.05, {1, 2, 3}}, {0.1, {4}}, {0.2, {5, 6}}});
    RecordingFile f(rec, "delivered_other");
    CDataLoadEngine& eng = f.engine();

    std::vector<char> buf(320, 'x');
    EXPECT_EQ(eng.GetTextValues(f.ch(chars), 290, 20, buf.data(), nullptr), 10);
    EXPECT_EQ(buf[9], char('a' + 299 % 26));
    EXPECT_EQ(buf[10], 'x');
    EXPECT_EQ(eng.GetTextValues(f.ch(text), 0, 1, buf.data(), nullptr), 1);
    EXPECT_STREQ(buf.data(), "a text");

    double v = kSentinel, t = kSentinel;
    EXPECT_EQ(eng.GetSamples(f.ch(number), 0, 1, &v, &t, Scaled), 1);
    EXPECT_EQ(v, 2.5);
    v = kSentinel;
    EXPECT_EQ(eng.GetSamples(f.ch(number), 1, 1, &v, &t, Scaled), 0);
    EXPECT_EQ(eng.GetSamples(f.ch(empty), 0, 1, &v, &t, Scaled), 0);
    EXPECT_EQ(v, kSentinel);

    QXBinarySample recs[5];
    std::memset(recs, 0x7F, sizeof recs);
    double ts[5];
    EXPECT_EQ(eng.GetBinaryRecSamples(f.ch(bin), 1, 5, ts, recs), 2);
    EXPECT_EQ(recs[0].position, 3);
    EXPECT_EQ(recs[1].length, 2);
    EXPECT_EQ(recs[2].length, int64_t(0x7F7F7F7F7F7F7F7F));
    char payload[64];
    int size = int(sizeof payload);
    EXPECT_EQ(eng.GetBinarySamplesEx(f.ch(bin), 0, 5, payload, ts, &size), 3);
    EXPECT_EQ(size, 3 * 4 + 6);
    size = int(sizeof payload);
    EXPECT_EQ(eng.GetBinarySamples(f.ch(bin), 2, payload, ts, &size), 1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(eng.GetBinarySamples(f.ch(bin), 3, payload, ts, &size), 0);

    // What the reads above deliver in all, counted without reading.
    const std::pair<int, int64_t> delivered[] = {{chars, 300}, {text, 1}, {number, 1}, {empty, 0}, {bin, 3}};
    for (const auto& d : delivered) EXPECT_EQ(eng.GetDeliveredCount(f.ch(d.first)), d.second) << d.first;
}

// Reduced values: the records written, per selector and window, in normal and
// mixed storing mode.
TEST(DeliveredCounts, ReducedRecords) {
    for (const char* header : {"recording", "mixed"}) {
        SCOPED_TRACE(header);
        Recording rec;
        rec.header = header;
        rec.periods = {{0, 1000}};
        const int id = rec.Sync(Channel("Math;1;0").name("x").dataType(qxkit::dtFloat32), Wave, StatsOf);
        RecordingFile f(rec, "delivered_reduced");
        CDataLoadEngine& eng = f.engine();
        CQXChannel* ch = f.ch(id);
        int count = 0;
        double interval = 0.0;
        eng.GetReducedValuesCount(ch, &count, &interval);
        ASSERT_EQ(count, 10);
        struct Window {
            int start, count;
            int64_t written;
        } windows[] = {{0, 13, 10}, {8, 5, 2}, {10, 3, 0}, {3, 0, 0}};
        for (const auto& w : windows) {
            SCOPED_TRACE(testing::Message() << "start " << w.start << " count " << w.count);
            std::vector<QXReducedValue> recs(16, QXReducedValue{kSentinel, kSentinel, kSentinel, kSentinel, kSentinel});
            EXPECT_EQ(eng.GetReducedValues(ch, w.start, w.count, ReducedOut::Records(recs.data())),
                      w.written);
            for (size_t r = 0; r < recs.size(); ++r)
                EXPECT_EQ(recs[r].time_stamp != kSentinel, int64_t(r) < w.written) << r;
            std::vector<double> mn(16, kSentinel), av(16, kSentinel), mx(16, kSentinel), rm(16, kSentinel),
                ts(16, kSentinel);
            EXPECT_EQ(eng.GetReducedValues(ch, w.start, w.count,
                                           ReducedOut::All(ts.data(), mn.data(), av.data(), mx.data(), rm.data())),
                      w.written);
            EXPECT_EQ(int64_t(Filled(ts)), w.written);
            EXPECT_EQ(int64_t(Filled(rm)), w.written);
            std::vector<double> one(16, kSentinel);
            EXPECT_EQ(eng.GetReducedValues(ch, w.start, w.count, ReducedOut::Selected(2, one.data(), nullptr)),
                      w.written);
            EXPECT_EQ(int64_t(Filled(one)), w.written);
        }
    }
}
