// Asynchronous samples: values inside and outside the storing periods,
// sequential chunked reads, arrays, upper levels, own streams, complex
// values, CAN messages and signals, binary payloads, and damaged index
// records.
#include <gtest/gtest.h>

#include <cstring>

#include "FileFixture.h"

using namespace enginetest;
using qxkit::AsyncValue;
using qxkit::Channel;
using qxkit::Recording;

namespace {

constexpr double kSentinel = -777.0;

// Values every 23.7 ms from 3 ms on, also in the storing gap and after the
// last stop.
std::vector<AsyncValue> Ticks(double until, int components = 1) {
    std::vector<AsyncValue> v;
    int i = 0;
    for (double t = 0.003; t < until; t += 0.0237, ++i) {
        AsyncValue a{t, {}};
        for (int c = 0; c < components; ++c) a.v.push_back(double((i * 5 + c) % 211) - 100.0);
        v.push_back(a);
    }
    return v;
}

Recording TwoPeriods() {
    Recording rec;
    rec.periods = {{0, 1000}, {3005, 4500}};
    rec.Sync(Channel("Math;1;0").name("sync").dataType(qxkit::dtInt16), [](int64_t x, int) { return double(x % 50); });
    return rec;
}

// The in-period values of a file channel read in one call.
void ReadAsync(CDataLoadEngine& eng, CQXChannel* ch, int64_t pos, int count, std::vector<double>& v,
               std::vector<double>& t, int perValue = 1, int first = 0, int last = -1) {
    v.assign(size_t(count) * size_t(perValue), kSentinel);
    t.assign(size_t(count), kSentinel);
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
        for (int p = 0; p < n; p += chunk)
            eng.GetSamples(f.ch(id), p, std::min(chunk, n - p), v.data() + p, t.data() + p, Scaled);
        EXPECT_EQ(v, all);
        EXPECT_EQ(t, allT);
    }
    // A chunk of another pair range after a sequential read starts afresh.
    std::vector<double> v, t;
    ReadAsync(eng, f.ch(id), 0, 10, v, t);
    ReadAsync(eng, f.ch(id), 10, 5, v, t, 1, 1, 1);
    const auto second = rec.AsyncSeen(id, 1, 1);
    EXPECT_DOUBLE_EQ(t[0], second[10].time);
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
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(v[i], 0.0) << i;
    std::vector<uint8_t> raw(seen.size() * 12);
    f.engine().GetSamples(pc, 0, int(seen.size()), raw.data(), nullptr, Raw);
    EXPECT_EQ(qxkit::GetLE(raw.data() + 12, 8), uint64_t(seen[1].v[0]));
    ReadAsync(f.engine(), sig, 0, int(seen.size()), v, t);
    for (size_t i = 0; i < seen.size(); ++i) {
        const uint64_t m = uint64_t(seen[i].v[0]);
        ASSERT_EQ(v[i], double((m >> 4) & 0xFFF) * 0.5) << i;
        ASSERT_EQ(t[i], seen[i].time);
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
        auto streams = rec.Streams();
        const qxkit::ChannelLayout& lay = rec.layout().channels[size_t(id)];
        for (auto& s : streams) {
            if (s.name != "IBDATA0") continue;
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
    const int id = rec.Binary(Channel("Math;1;1").name("bin"), {{0.2, p0}, {0.3, {}}, {0.4, p2}, {3.2, {42}}});
    RecordingFile f(rec, "binary");
    CDataLoadEngine& eng = f.engine();
    CQXChannel* ch = f.ch(id);
    EXPECT_EQ(eng.GetSamplesCount(ch), 4);

    // Packed: length, payload, ... with no padding.
    char buf[32];
    std::memset(buf, 0x55, sizeof buf);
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
    EXPECT_EQ(size, 13);
    // One payload exactly as long as the capacity.
    size = 5;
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
    EXPECT_EQ(recs[3].position, 12);

    // Ring copy of the 7-byte payload at stream position 5 into a ring of 8
    // bytes with offset 5: 3 bytes at 5, 4 at 0.
    char ring[8];
    std::memset(ring, 0, sizeof ring);
    int64_t off = 5;
    eng.GetBinaryData(ch, &recs[2], ring, &off, 8);
    EXPECT_EQ(off, 4);
    const char ringWant[8] = {6, 5, 4, 3, 0, 9, 8, 7};
    EXPECT_EQ(std::memcmp(ring, ringWant, 8), 0);
    EXPECT_THROW(eng.GetBinaryData(ch, &recs[2], ring, &off, 0), NoMemoryAllocException);

    // Through the sample dispatcher a binary channel writes nothing.
    double v = kSentinel;
    EXPECT_EQ(eng.GetSamples(ch, 0, 1, &v, nullptr, Scaled), 0);
    EXPECT_EQ(v, kSentinel);
}
