// Asynchronous samples: values inside and outside the storing periods,
// sequential chunked reads, arrays, upper levels, own streams, complex
// values, CAN messages and signals, records across period edges, damaged
// time offsets, every numeric type, binary payloads, and damaged index
// records.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "FileFixture.h"

using namespace enginetest;
using qxkit::AsyncValue;
using qxkit::Channel;
using qxkit::Recording;

namespace {

// Recordings are built in memory, stored to a file and read back through the engine, and the
// results are held against values that the kit works out from the same input or that are written
// in the test. Ticks and TwoPeriods supply the shared data, and ReadAsync prepares the buffers and
// does the read. Buffers start out filled with this sentinel, which no test expects as data, so a
// slot the engine left alone can be told from a delivered value.
constexpr double kSentinel = -777.0;

// Values every 23.7 ms from 3 ms on, also in the storing gap and after the
// last stop.
std::vector<AsyncValue> Ticks(double until, int components = 1) {
    std::vector<AsyncValue> v;
    int i = 0;
    for (double t = 0.003; t < until; t += 0.0237, ++i) {
        AsyncValue a{t, {}};
        // Component c of tick i is (5i + c) mod 211 - 100, a whole number from -100 to 110 that
        // float32 holds exactly. Tick 43, for example, starts with 215 mod 211 - 100 = -96.
        for (int c = 0; c < components; ++c) a.v.push_back(double((i * 5 + c) % 211) - 100.0);
        v.push_back(a);
    }
    return v;
}

Recording TwoPeriods() {
    Recording rec;
    // The bounds are sample positions: at 1000 samples per second the periods cover 0 to 1 s and
    // 3.005 to 4.5 s.
    rec.periods = {{0, 1000}, {3005, 4500}};
    rec.Sync(Channel("Math;1;0").name("sync").dataType(qxkit::dtInt16), [](int64_t x, int) { return double(x % 50); });
    return rec;
}

// The in-period values of a file channel read in one call.
void ReadAsync(CDataLoadEngine& eng, CQXChannel* ch, int64_t pos, int count, std::vector<double>& v,
               std::vector<double>& t, int perValue = 1, int first = 0, int last = -1) {
    // v needs perValue slots for each value but t only one: ten values of 4 elements take 40 and
    // 10 slots.
    v.assign(size_t(count) * size_t(perValue), kSentinel);
    t.assign(size_t(count), kSentinel);
    // A negative last stands for the final start/stop pair, whose index is known only from the
    // opened engine.
    if (last < 0) last = eng.startStopCount - 1;
    eng.GetSamples(ch, pos, count, v.data(), t.data(), first, last, Scaled);
}

}  // namespace

TEST(AsyncSamples, ValuesInsideThePeriodsOnly) {
    Recording rec = TwoPeriods();
    const int id = rec.Async(Channel("Math;1;1").name("a").dataType(qxkit::dtFloat32).scale(2).offset(-1), Ticks(6.0));
    RecordingFile f(rec, "async");
    const auto seen = rec.AsyncSeen(id);
    ASSERT_GT(seen.size(), 80u);
    CDataLoadEngine& eng = f.engine();
    EXPECT_EQ(eng.GetSamplesCount(f.ch(id)), int64_t(seen.size()));
    std::vector<double> v, t;
    ReadAsync(eng, f.ch(id), 0, int(seen.size()) + 5, v, t);
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_DOUBLE_EQ(t[i], seen[i].time) << i;
        ASSERT_DOUBLE_EQ(v[i], double(float(seen[i].v[0])) * 2 - 1) << i;
    }
    // Past the values: untouched, all the room after them.
    for (size_t i = seen.size(); i < seen.size() + 5; ++i) {
        EXPECT_EQ(v[i], kSentinel) << i;
        EXPECT_EQ(t[i], kSentinel) << i;
    }
    // A value of the first record before the second start is not delivered:
    // the first value of the second period lies at or after 3.005 s.
    const auto second = rec.AsyncSeen(id, 1, 1);
    EXPECT_EQ(eng.GetSamplesCount(f.ch(id), 1, 1), int64_t(second.size()));
    EXPECT_GE(second.front().time, 3.005);
    ReadAsync(eng, f.ch(id), 0, 3, v, t, 1, 1, 1);
    EXPECT_DOUBLE_EQ(t[0], second[0].time);
    // Count 0 writes nothing.
    std::fill(v.begin(), v.end(), kSentinel);
    eng.GetSamples(f.ch(id), 0, 0, v.data(), t.data(), Scaled);
    EXPECT_EQ(v[0], kSentinel);
}

TEST(AsyncSamples, SequentialChunksEqualOneRead) {
    Recording rec = TwoPeriods();
    const int id = rec.Async(Channel("Math;1;1").name("a").dataType(qxkit::dtInt32), Ticks(6.0));
    RecordingFile f(rec, "chunks");
    CDataLoadEngine& eng = f.engine();
    const int n = int(eng.GetSamplesCount(f.ch(id)));
    std::vector<double> all, allT;
    ReadAsync(eng, f.ch(id), 0, n, all, allT);
    for (int chunk : {1, 7, 100}) {
        SCOPED_TRACE(chunk);
        std::vector<double> v(size_t(n), kSentinel), t(size_t(n), kSentinel);
        // With 106 values, chunks of 7 end in a call for one value and chunks of 100 in a call for
        // six; min keeps that last call inside the buffers.
        for (int p = 0; p < n; p += chunk)
            eng.GetSamples(f.ch(id), p, std::min(chunk, n - p), v.data() + p, t.data() + p, Scaled);
        EXPECT_EQ(v, all);
        EXPECT_EQ(t, allT);
    }
    // A chunk of another pair range after a sequential read starts afresh.
    std::vector<double> v, t;
    ReadAsync(eng, f.ch(id), 0, 10, v, t);
    // Position 10 is just where the previous read stopped, but over pairs 1 to 1 it means the
    // eleventh value of the second period, at about 3.25 s. Resuming by position alone would
    // deliver tick 10 at 0.24 s instead.
    ReadAsync(eng, f.ch(id), 10, 5, v, t, 1, 1, 1);
    const auto second = rec.AsyncSeen(id, 1, 1);
    EXPECT_DOUBLE_EQ(t[0], second[10].time);
}

// Sequential reads of two channels in turns, in the same streams and in
// streams of their own: each continues from its own last read, never from
// the bytes of the other's.
TEST(AsyncSamples, ChunksOfTwoChannelsInTurns) {
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "own streams" : "common streams");
        Recording rec = TwoPeriods();
        const Channel ca = Channel("Math;1;1").name("a").dataType(qxkit::dtInt32);
        const Channel cb = Channel("Math;1;2").name("b").dataType(qxkit::dtFloat64).scale(3);
        const int a = own ? rec.OwnAsync(ca, Ticks(6.0)) : rec.Async(ca, Ticks(6.0));
        const int b = own ? rec.OwnAsync(cb, Ticks(4.0)) : rec.Async(cb, Ticks(4.0));
        RecordingFile f(rec, "turns");
        CDataLoadEngine& eng = f.engine();
        const int na = int(eng.GetSamplesCount(f.ch(a))), nb = int(eng.GetSamplesCount(f.ch(b)));
        ASSERT_GT(na, nb);
        std::vector<double> allA, allTA, allB, allTB;
        ReadAsync(eng, f.ch(a), 0, na, allA, allTA);
        ReadAsync(eng, f.ch(b), 0, nb, allB, allTB);
        for (int chunk : {3, 40}) {
            SCOPED_TRACE(chunk);
            std::vector<double> va(size_t(na), kSentinel), ta(size_t(na), kSentinel);
            std::vector<double> vb(size_t(nb), kSentinel), tb(size_t(nb), kSentinel);
            for (int p = 0; p < na; p += chunk) {
                eng.GetSamples(f.ch(a), p, std::min(chunk, na - p), va.data() + p, ta.data() + p, Scaled);
                if (p < nb)
                    eng.GetSamples(f.ch(b), p, std::min(chunk, nb - p), vb.data() + p, tb.data() + p, Scaled);
            }
            EXPECT_EQ(va, allA);
            EXPECT_EQ(ta, allTA);
            EXPECT_EQ(vb, allB);
            EXPECT_EQ(tb, allTB);
        }
    }
}

TEST(AsyncSamples, ArrayValuesAndUpperLevelAndOwnStreams) {
    struct Case {
        const char* name;
        int arraySize, level;
        bool own;
    } cases[] = {{"array of 4", 4, 0, false}, {"level 1", 1, 1, false}, {"own streams", 1, 0, true},
                 {"own streams at level 1", 2, 1, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Recording rec = TwoPeriods();
        // Both index levels are written in every case, so that level 1 exists for the channels
        // that start there.
        rec.ibLevels = 2;
        Channel c = Channel("Math;1;1").name("a").dataType(qxkit::dtFloat64).firstAsyncIBLevel(k.level);
        if (k.arraySize > 1) {
            qxkit::Axis ax;
            ax.size = k.arraySize;
            c.axis(ax);
        }
        const int id = k.own ? rec.OwnAsync(c, Ticks(6.0, k.arraySize)) : rec.Async(c, Ticks(6.0, k.arraySize));
        RecordingFile f(rec, "async_kinds");
        const auto seen = rec.AsyncSeen(id);
        ASSERT_EQ(f.engine().GetSamplesCount(f.ch(id)), int64_t(seen.size()));
        std::vector<double> v, t;
        ReadAsync(f.engine(), f.ch(id), 0, int(seen.size()), v, t, k.arraySize);
        for (size_t i = 0; i < seen.size(); ++i) {
            ASSERT_DOUBLE_EQ(t[i], seen[i].time) << i;
            // The elements of one value lie side by side: with 4 elements, element 3 of value 2 is
            // at 2 * 4 + 3 = 11.
            for (int a = 0; a < k.arraySize; ++a)
                ASSERT_DOUBLE_EQ(v[i * size_t(k.arraySize) + size_t(a)], seen[i].v[size_t(a)]) << i;
        }
    }
}

TEST(AsyncSamples, ComplexValues) {
    Recording rec = TwoPeriods();
    const int id = rec.Async(Channel("Math;1;1").name("z").dataType(qxkit::dtComplexFloat64).scale(3), Ticks(5.0, 2));
    RecordingFile f(rec, "async_complex");
    const auto seen = rec.AsyncSeen(id);
    std::vector<QXComplex> s(seen.size()), r(seen.size());
    // The null pointer leaves out the times. Scaling applies to both parts, so the first value
    // (-100, -99) reads as (-300, -297) here and unchanged in the raw read.
    f.engine().GetSamples(f.ch(id), 0, int(seen.size()), s.data(), nullptr, Scaled);
    f.engine().GetSamples(f.ch(id), 0, int(seen.size()), r.data(), nullptr, Raw);
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(r[i].re, seen[i].v[0]);
        ASSERT_EQ(r[i].im, seen[i].v[1]);
        ASSERT_EQ(s[i].re, seen[i].v[0] * 3);
        ASSERT_EQ(s[i].im, seen[i].v[1] * 3);
    }
}

TEST(AsyncSamples, CANMessagesAndSignals) {
    Recording rec = TwoPeriods();
    // A port channel storing whole messages and a message with one signal
    // (start bit 4, 12 bits, Intel order).
    qxkit::XmlNode port("Port");
    port.add(Channel("CAN;0;100").name("frames").used(true).async(true).dataType(qxkit::dtCANMessage)
                 .ibTimeStampsOnly().node("PortChannel"));
    qxkit::XmlNode msg = Channel("CAN;0;101").name("msg").used(true).async(true).dlc(8).dataType(qxkit::dtBytes8)
                             .ibTimeStampsOnly().node("Message");
    msg.add(Channel("CAN;0;101;6").name("sig").used(true).async(true).decoded().set("StartBit", 4)
                .set("BitLength", 12).scale(0.5).node());
    port.add(msg);
    rec.Device(qxkit::DeviceNode("CAN").add(port));
    auto frames = Ticks(5.0);
    for (auto& a : frames) a.v[0] = 0xCDAB + a.v[0];
    // Port and message get the same frames, so one list of expected values serves both. The signal
    // gets no data of its own, as it is decoded from its parent message.
    rec.AsyncDataOf("CAN;0;100", qxkit::dtCANMessage, 0, frames);
    rec.AsyncDataOf("CAN;0;101", qxkit::dtBytes8, 0, frames);
    RecordingFile f(rec, "can");
    CQXXMLHelper& setup = f.file->setup;
    CQXChannel* pc = setup.FindChannelByQXIndex("CAN;0;100");
    CQXChannel* sig = setup.FindChannelByQXIndex("CAN;0;101;6");
    ASSERT_TRUE(pc && sig);
    ASSERT_TRUE(pc->portChannel);
    ASSERT_TRUE(sig->decodedFromParent);
    qxkit::AsyncData ad(rec.timeline(), 0, 1000.0, qxkit::dtBytes8, 1, frames);
    const auto seen = ad.InPeriods();
    ASSERT_EQ(f.engine().GetSamplesCount(pc), int64_t(seen.size()));
    std::vector<double> v, t;
    ReadAsync(f.engine(), pc, 0, int(seen.size()), v, t);
    // A scaled read of whole messages writes 0.0 for each one, replacing the sentinel; the content
    // is checked through the raw read that follows.
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(v[i], 0.0) << i;
    std::vector<uint8_t> raw(seen.size() * 12);
    f.engine().GetSamples(pc, 0, int(seen.size()), raw.data(), nullptr, Raw);
    // A raw message takes 12 bytes here, so offset 12 is the second message. Its first 8 bytes,
    // low byte first, must give 0xCDAB - 95 = 0xCD4C.
    EXPECT_EQ(qxkit::GetLE(raw.data() + 12, 8), uint64_t(seen[1].v[0]));
    ReadAsync(f.engine(), sig, 0, int(seen.size()), v, t);
    for (size_t i = 0; i < seen.size(); ++i) {
        // The first frame is 0xCDAB - 100 = 0xCD47. Dropping the 4 bits below the start bit and
        // keeping 12 leaves 0xCD4 = 3284, which the scale turns into 1642.
        const uint64_t m = uint64_t(seen[i].v[0]);
        ASSERT_EQ(v[i], double((m >> 4) & 0xFFF) * 0.5) << i;
        ASSERT_EQ(t[i], seen[i].time);
    }
}

// Storing periods whose starts and stops lie inside IB records, with 1 to 33
// values per record: the records at the edges hold values on both sides of
// an edge, after the first few values or among the last few, and the rest
// lie wholly inside. One call and calls of 1, 2 and 5 values deliver the
// values in the periods and nothing else.
TEST(AsyncSamples, RecordsAcrossPeriodEdges) {
    for (int perRecord : {1, 3, 4, 5, 7, 9, 33}) {
        SCOPED_TRACE(perRecord);
        Recording rec;
        rec.periods = {{37, 463}, {1212, 1288}, {2050, 2951}};
        std::vector<AsyncValue> values;
        for (int r = 0; r < 30; ++r)
            for (int i = 0; i < perRecord; ++i)
                values.push_back({r * 0.1 + (i + 0.5) * 0.1 / perRecord, {double(values.size() % 211) - 100.0}});
        const int id = rec.Async(Channel("Math;1;0").name("a").dataType(qxkit::dtFloat32).scale(2).offset(-1), values);
        RecordingFile f(rec, "edges");
        const auto seen = rec.AsyncSeen(id);
        ASSERT_GT(seen.size(), 12u);
        ASSERT_LT(seen.size(), values.size());
        CDataLoadEngine& eng = f.engine();
        ASSERT_EQ(eng.GetSamplesCount(f.ch(id)), int64_t(seen.size()));
        const int n = int(seen.size());
        for (int chunk : {n + 3, 1, 2, 5}) {
            SCOPED_TRACE(chunk);
            std::vector<double> v(size_t(n) + 3, kSentinel), t(size_t(n) + 3, kSentinel);
            for (int p = 0; p < n; p += chunk)
                eng.GetSamples(f.ch(id), p, std::min(chunk, n + 3 - p), v.data() + p, t.data() + p, Scaled);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(t[size_t(i)], seen[size_t(i)].time) << i;
                ASSERT_EQ(v[size_t(i)], double(float(seen[size_t(i)].v[0])) * 2 - 1) << i;
            }
            for (size_t i = size_t(n); i < v.size(); ++i) {
                EXPECT_EQ(v[i], kSentinel) << i;
                EXPECT_EQ(t[i], kSentinel) << i;
            }
        }
    }
}

// Time offsets as a damaged segment holds them: out of order, NaN or
// infinite. A time belongs to the period when it is neither before its
// start nor after its stop (a NaN time is neither); the times delivered are
// those, in stored order, and the values the stored span after the values
// that lie before the start, as many as there are times. Checked for the
// whole record in one call and value by value.
TEST(AsyncSamples, TimeOffsetsOutOfOrderNaNOrInfinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int64_t stop;                    // the period is [0, stop)
        std::vector<std::pair<int, float>> offsets;  // value i of the last record gets this offset
    } cases[] = {
        {"a late value among early ones, record across the stop", 950, {{1, 0.065f}, {6, 0.015f}}},
        {"a value after the stop in the middle of an inner record", 1000, {{3, 0.2f}}},
        {"a value after the stop as the last of an inner record", 1000, {{8, 0.25f}}},
        {"a value before the start as the fifth of an inner record", 1000, {{4, -1.0f}}},
        {"a NaN offset", 950, {{2, nan}}},
        {"a value before the start, a NaN four values later", 1000, {{1, -1.0f}, {5, nan}}},
        {"a value after the stop, a NaN four values later", 1000, {{2, 0.3f}, {6, nan}}},
        {"every offset NaN", 950, {{0, nan}, {1, nan}, {2, nan}, {3, nan}, {4, nan}, {5, nan}, {6, nan}, {7, nan}, {8, nan}}},
        {"an infinite offset", 1000, {{0, inf}}},
        {"a minus infinite offset among NaN", 1000, {{1, -inf}, {2, nan}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Recording rec;
        rec.periods = {{0, k.stop}};
        // Records of 0.1 s of 9 values each; the last starts at 0.9 s.
        std::vector<AsyncValue> values;
        for (int r = 0; r < 10; ++r)
            for (int i = 0; i < 9; ++i) values.push_back({r * 0.1 + 0.005 + i * 0.0105, {double(r * 10 + i)}});
        const int id = rec.Async(Channel("Math;1;0").name("a").dataType(qxkit::dtFloat32), values);
        auto streams = rec.Streams();
        // The last record's segment ends the segment stream: 9 values, then
        // 9 float32 offsets.
        std::vector<float> offsets(9);
        for (auto& st : streams) {
            if (st.name != "DBASDAT0") continue;
            uint8_t* offs = st.bytes.data() + st.bytes.size() - 9 * 4;
            for (const auto& [i, o] : k.offsets) std::memcpy(offs + 4 * i, &o, 4);
            std::memcpy(offsets.data(), offs, 9 * 4);
        }
        qxkit::TempDir dir;
        const std::string path = dir.file("offsets.dat");
        qxkit::MultiStreamWriter w(4);
        w.header(rec.header).add(streams).write(path);
        OpenedFile f(path);
        // Expected: the first nine records whole (their values lie inside),
        // then the last record's values whose times pass the test.
        std::vector<double> ev, et;
        auto recordTime = [](int r) { return double(r * 100) / 1000.0; };
        for (int r = 0; r < 9; ++r)
            for (int i = 0; i < 9; ++i) {
                ev.push_back(r * 10 + i);
                et.push_back(recordTime(r) + double(float(values[size_t(r * 9 + i)].time - recordTime(r))));
            }
        // The last record: the times that pass, in stored order, and as many
        // values from the stored span after those before the start.
        const double stop = double(k.stop) / 1000.0;
        int before = 0, inside = 0;
        for (int i = 0; i < 9; ++i) {
            const double t = recordTime(9) + double(offsets[size_t(i)]);
            if (t < 0.0) ++before;
            if (t < 0.0 || t > stop) continue;
            et.push_back(t);
            ++inside;
        }
        for (int j = 0; j < inside; ++j) ev.push_back(90 + before + j);
        const int n = int(ev.size());
        auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        std::vector<double> v(size_t(n) + 2, kSentinel), t(size_t(n) + 2, kSentinel);
        f.engine.GetSamples(f.ch(id), 0, n + 2, v.data(), t.data(), Scaled);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(v[size_t(i)], ev[size_t(i)]) << i;
            ASSERT_TRUE(same(t[size_t(i)], et[size_t(i)])) << i << ": " << t[size_t(i)] << " " << et[size_t(i)];
        }
        EXPECT_EQ(v[size_t(n)], kSentinel);
        EXPECT_EQ(t[size_t(n)], kSentinel);
        for (int i = 9 * 9 - 1; i < n + 1; ++i) {
            double one = kSentinel, at = kSentinel;
            f.engine.GetSamples(f.ch(id), i, 1, &one, &at, Scaled);
            if (i == n) {
                EXPECT_EQ(one, kSentinel);
                continue;
            }
            ASSERT_EQ(one, ev[size_t(i)]) << i;
            ASSERT_TRUE(same(at, et[size_t(i)])) << i;
        }
    }
}

// Every numeric stored type through a Scaled read (scale 0.5, offset 3),
// with values whose bits read in another width or signedness give another
// number; one array channel of three elements.
TEST(AsyncSamples, EveryNumericTypeScaled) {
    struct Case {
        int dataType;
        std::vector<double> stored;
        int arraySize;
    } cases[] = {
        {qxkit::dtUInt8, {0, 1, 127, 200, 255}, 1},
        {qxkit::dtInt8, {-128, -100, -1, 0, 127}, 1},
        {qxkit::dtInt16, {-32768, -1, 1, 32767, 300}, 1},
        {qxkit::dtUInt16, {0, 40000, 65535, 1, 7}, 1},
        {qxkit::dtInt32, {-2147483648.0, -1, 2147483647.0, 70000, 5}, 1},
        {qxkit::dtUInt32, {0, 3000000000.0, 4294967295.0, 1, 9}, 1},
        {qxkit::dtInt64, {-1099511627776.0, 1099511627779.0, -1, 3, 0}, 1},
        {qxkit::dtFloat32, {1.5, -2.25, 1e30, -0.0, 3}, 1},
        {qxkit::dtFloat64, {1e300, -0.1, 1.0 / 3.0, 7, -8}, 1},
        {qxkit::dtInt16, {-32768, 40, 32767, -5, 6, 7}, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << k.dataType << " x " << k.arraySize);
        Recording rec;
        rec.periods = {{0, 1000}};
        Channel c = Channel("Math;1;0").name("a").dataType(k.dataType).scale(0.5).offset(3);
        if (k.arraySize > 1) {
            qxkit::Axis ax;
            ax.size = k.arraySize;
            c.axis(ax);
        }
        // The stored values again and again, 6 values per record of 0.1 s.
        std::vector<AsyncValue> values;
        const size_t perValue = size_t(k.arraySize);
        const size_t m = k.stored.size() / perValue;
        for (int i = 0; i < 60; ++i) {
            AsyncValue a{0.003 + i * (0.1 / 6), {}};
            for (size_t e = 0; e < perValue; ++e) a.v.push_back(k.stored[(size_t(i) % m) * perValue + e]);
            values.push_back(a);
        }
        const int id = rec.Async(c, values);
        RecordingFile f(rec, "types");
        std::vector<double> v, t;
        ReadAsync(f.engine(), f.ch(id), 0, 60, v, t, k.arraySize);
        for (size_t i = 0; i < values.size(); ++i)
            for (size_t e = 0; e < perValue; ++e)
                ASSERT_EQ(v[i * perValue + e], qxkit::StoredComponent(k.dataType, values[i].v[e]) * 0.5 + 3)
                    << i << " " << e;
    }
}

TEST(AsyncSamples, DamagedIndexRecordsEndTheRead) {
    struct Case {
        const char* name;
        int32_t count;     // written into the second index record
        int64_t position;  // -1: unchanged
    } cases[] = {{"count beyond the segment stream", 0x7FFFFFF0, -1},
                 {"negative count", -5, -1},
                 {"segment past the stream", 3, int64_t(1) << 40},
                 {"negative position", 3, -100}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Recording rec = TwoPeriods();
        const int id = rec.Async(Channel("Math;1;1").name("a").dataType(qxkit::dtFloat32), Ticks(6.0));
        // The damage goes into this copy of the streams, which is why the test writes the file
        // itself instead of using RecordingFile.
        auto streams = rec.Streams();
        const qxkit::ChannelLayout& lay = rec.layout().channels[size_t(id)];
        for (auto& s : streams) {
            if (s.name != "IBDATA0") continue;
            // Skipping one whole level 0 record and then going to the channel's own offset lands
            // in the second record. The count sits 16 bytes into the channel's entry and the
            // position another 16 bytes on.
            const size_t at = size_t(rec.layout().ibBytes[0]) + size_t(lay.ibOffset[0]) + 16;
            qxkit::PutLE(s.bytes.data() + at, uint32_t(k.count), 4);
            if (k.position != -1) qxkit::PutLE(s.bytes.data() + at + 16, uint64_t(k.position), 8);
        }
        qxkit::TempDir dir;
        const std::string path = dir.file("damaged.dat");
        qxkit::MultiStreamWriter w(4);
        w.header(rec.header).add(streams).write(path);
        {
            OpenedFile f(path);
            const auto seen = rec.AsyncSeen(id);
            std::vector<double> v, t;
            ReadAsync(f.engine, f.ch(id), 0, int(seen.size()), v, t);
            // The first record's values arrive; the read ends at the damage.
            size_t i = 0;
            // Ticks 0 to 4 (0.003 to 0.0978 s) lie in the undamaged first record, so i ends at 5
            // and slot 5 must still hold the sentinel.
            while (i < seen.size() && seen[i].time < 0.1) {
                ASSERT_EQ(t[i], seen[i].time);
                ++i;
            }
            EXPECT_EQ(t[i], kSentinel);
            (void)f.engine.GetSamplesCount(f.ch(id));
        }
    }
}

TEST(BinarySamples, PayloadsRecordsAndRing) {
    Recording rec = TwoPeriods();
    const qxkit::Bytes p0 = {1, 2, 3, 4, 5}, p2 = {9, 8, 7, 6, 5, 4, 3};
    // The payload lengths are 5, 0, 7 and 1. The empty one still counts as a value with its own
    // time, which makes four samples.
    const int id = rec.Binary(Channel("Math;1;1").name("bin"), {{0.2, p0}, {0.3, {}}, {0.4, p2}, {3.2, {42}}});
    RecordingFile f(rec, "binary");
    CDataLoadEngine& eng = f.engine();
    CQXChannel* ch = f.ch(id);
    EXPECT_EQ(eng.GetSamplesCount(ch), 4);

    // Packed: length, payload, ... with no padding.
    char buf[32];
    // The filler differs from the zeros in the expected bytes, so a length field that was not
    // fully written cannot match by chance.
    std::memset(buf, 0x55, sizeof buf);
    // size carries the capacity in and the bytes written out. Three values need (4 + 5) + (4 + 0)
    // + (4 + 7) = 24.
    int size = 24;
    double t[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(eng.GetBinarySamplesEx(ch, 0, 3, buf, t, &size), 3);
    EXPECT_EQ(size, 24);
    const uint8_t want[24] = {5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 7, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3};
    EXPECT_EQ(std::memcmp(buf, want, 24), 0);
    EXPECT_DOUBLE_EQ(t[2], 0.4);
    // One byte less: two values, then the throw.
    size = 23;
    EXPECT_THROW(eng.GetBinarySamplesEx(ch, 0, 3, buf, t, &size), NoMemoryAllocException);
    // Even after the throw, size tells how much was written: the two complete values, 9 + 4 = 13
    // bytes.
    EXPECT_EQ(size, 13);
    // One payload exactly as long as the capacity.
    size = 5;
    // A single payload is delivered without a length prefix, so 5 bytes are enough for p0.
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(eng.GetBinarySamples(ch, 0, buf, t, &size), 1);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(buf, p0.data(), 5), 0);
    size = 6;
    eng.GetBinarySamples(ch, 3, buf, t, &size);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(buf[0], 42);

    // Records, no payload.
    QXBinarySample recs[4];
    EXPECT_EQ(eng.GetBinaryRecSamples(ch, 0, 4, t, recs), 4);
    EXPECT_EQ(recs[0].position, 0);
    EXPECT_EQ(recs[0].length, 5);
    EXPECT_EQ(recs[2].position, 5);
    EXPECT_EQ(recs[2].length, 7);
    // Positions add up the payload lengths before a record: 5 + 0 + 7 = 12. The empty payload adds
    // nothing, so the third record starts at 5.
    EXPECT_EQ(recs[3].position, 12);

    // Ring copy of the 7-byte payload at stream position 5 into a ring of 8
    // bytes with offset 5: 3 bytes at 5, 4 at 0.
    char ring[8];
    std::memset(ring, 0, sizeof ring);
    int64_t off = 5;
    eng.GetBinaryData(ch, &recs[2], ring, &off, 8);
    // The offset moves on by the payload length and wraps: (5 + 7) mod 8 = 4. Ring byte 4 is not
    // reached and keeps its zero.
    EXPECT_EQ(off, 4);
    const char ringWant[8] = {6, 5, 4, 3, 0, 9, 8, 7};
    EXPECT_EQ(std::memcmp(ring, ringWant, 8), 0);
    EXPECT_THROW(eng.GetBinaryData(ch, &recs[2], ring, &off, 0), NoMemoryAllocException);

    // Through the sample dispatcher a binary channel writes nothing.
    double v = kSentinel;
    EXPECT_EQ(eng.GetSamples(ch, 0, 1, &v, nullptr, Scaled), 0);
    EXPECT_EQ(v, kSentinel);
}
