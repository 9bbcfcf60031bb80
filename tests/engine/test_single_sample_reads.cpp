// Single-sample reads at the system-call limit: once the pages of DBDATA are
// known, a read whose bytes are not at hand costs exactly one read system
// call of the container file, and a read near the ones before it, whose
// bytes the stream's read window holds, costs none. Counted at the container
// file, on a page chain and on a page table, and every value checked against
// the recording. A read of one sample keeps what it found out for the next
// one: every such read gives what a read of many gives, whatever came
// before it (another channel, another range of periods, another file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FileFixture.h"
#include "QXDataReader.h"
#include "streams/CFileStream.h"
#include "streams/CMultiStream.h"

using qxkit::Channel;
using qxkit::Recording;

namespace {

constexpr int64_t kSamples = 400000;
constexpr double kRate = 1e4;

// Two Float32 channels, blocks of 1000 positions (8000 bytes), DBDATA in
// pages of 64 KiB: 49 pages.
Recording TwoChannels() {
    Recording rec;
    rec.blockSize = 1000;
    rec.sampleRate = kRate;
    rec.pageDataSize = 1 << 16;
    rec.periods = {{0, kSamples}};
    for (int c = 0; c < 2; ++c)
        rec.Sync(Channel("Math;1;" + std::to_string(c)).name("c" + std::to_string(c)).dataType(qxkit::dtFloat32).scale(0.5),
                 [c](int64_t x, int) { return double((x * 7919 + c * 131) % 100003) - 50000.0; });
    return rec;
}

struct Case {
    const char* name;
    bool pageTable;
    int version;
};

class SingleSampleReads : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        std::vector<qxkit::StreamData> streams = rec.Streams();
        for (auto& s : streams)
            if (s.name == "DBDATA") s.fast = GetParam().pageTable;
        path = dir.file("single.dat");
        qxkit::MultiStreamWriter(GetParam().version).header(rec.header).add(streams).write(path);
        f = std::make_unique<enginetest::OpenedFile>(path);
        multi = dynamic_cast<CMultiStream*>(f->container.get());
        ASSERT_TRUE(multi && multi->file);
        ASSERT_EQ(f->engine.GetSamplesCount(f->ch(0)), kSamples);
    }

    // Reads sample pos of channel 0 alone, checks its value and time, and
    // returns the read system calls it took.
    int64_t ReadOne(int64_t pos) {
        const int64_t before = multi->file->SystemReads();
        double v = 0, t = 0;
        EXPECT_EQ(f->engine.GetSamples(f->ch(0), pos, 1, &v, &t, Scaled), 1) << pos;
        EXPECT_EQ(v, rec.StoredValue(0, pos) * 0.5) << pos;
        EXPECT_EQ(t, double(pos) / kRate) << pos;
        return multi->file->SystemReads() - before;
    }

    // Reads every sample once, which walks every page of DBDATA.
    void ReadAll() {
        std::vector<double> v(static_cast<size_t>(kSamples)), t(static_cast<size_t>(kSamples));
        ASSERT_EQ(f->engine.GetSamples(f->ch(0), 0, int(kSamples), v.data(), t.data(), Scaled), kSamples);
    }

    Recording rec = TwoChannels();
    qxkit::TempDir dir;
    std::string path;
    std::unique_ptr<enginetest::OpenedFile> f;
    CMultiStream* multi = nullptr;
};

// Random positions far from each other: one system call each, the page's
// header is not read again.
TEST_P(SingleSampleReads, OneSystemCallPerSampleOnceThePagesAreKnown) {
    ReadAll();
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 300; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const int64_t pos = int64_t(x % uint64_t(kSamples));
        ASSERT_EQ(ReadOne(pos), 1) << "call " << i << " at " << pos;
    }
}

// Without a walk first: a page of the page table costs its header once, a
// page of the chain the headers up to it once; afterwards one call per read.
TEST_P(SingleSampleReads, PageHeadersAreReadOnce) {
    // The last page is known from the open (the stream's size); this one not.
    const int64_t far = kSamples * 3 / 4;
    const int64_t first = ReadOne(far);
    if (GetParam().pageTable)
        EXPECT_EQ(first, 2);  // the page's header, then the sample
    else
        EXPECT_GE(first, 30);  // the chain up to that page
    for (int64_t pos : {int64_t(10), kSamples / 2, kSamples - 5000, kSamples - 20, int64_t(40000)}) {
        ReadOne(pos);  // learns the pages between, if any
    }
    for (int64_t pos : {kSamples - 5000, int64_t(10), kSamples - 20, kSamples / 2, int64_t(40000)})
        EXPECT_EQ(ReadOne(pos), 1) << pos;
}

// A cursor moved along and about: reads within a few samples of each other
// come from the window without a system call; a miss costs one, a jump away
// one.
TEST_P(SingleSampleReads, ReadsNearThePreviousOneComeFromTheWindow) {
    ReadAll();
    int64_t pos = kSamples / 2 + 123;
    int64_t calls = 0;
    uint64_t x = 77;
    // The window serves reads once they have stayed close to each other for
    // a few calls; the moves before are not counted.
    for (int i = -16; i < 2000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        pos += int64_t((x >> 33) % 41) + 17;
        const int64_t n = ReadOne(pos);
        ASSERT_LE(n, 1) << "call " << i << " at " << pos;
        if (i < 0) continue;
        calls += n;
        // The same sample again is always at hand.
        ASSERT_EQ(ReadOne(pos), 0) << "again at " << pos;
    }
    // 2000 moves of 17 to 57 samples cross about 74,000 samples of this
    // channel, 590 KB of DBDATA: a few dozen windows of 64 KiB.
    EXPECT_LT(calls, 60);
    EXPECT_GE(calls, 9);
    // Far away: the window does not hold it, one call.
    EXPECT_EQ(ReadOne(pos > kSamples / 2 ? 100 : kSamples - 100), 1);
}

const Case kCases[] = {
    {"chain_v4", false, 4},
    {"chain_v1", false, 1},
    {"table_v4", true, 4},
    {"table_v2", true, 2},
};

INSTANTIATE_TEST_SUITE_P(Streams, SingleSampleReads, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

constexpr double kUntouched = -98765.0;

double Wave(int64_t x, int e) { return double((x * 7 + e * 3) % 97) - 40.0; }

struct Layout {
    const char* name;
    std::vector<qxkit::Period> periods;
    int32_t blockSize;
    double externalClock;
    const char* header;
    int64_t keepBlocks;
};

// One channel's samples as a read of all of them gives them.
struct Expected {
    CQXChannel* ch;
    int64_t count;
    std::vector<double> v, t;
};

// Single-sample reads of several channels, a few calls on one channel
// before the next, at random positions (also past the end), over all
// periods and over the periods from 1 on, through both entries: each gives
// the value and time of the read of all samples, or writes nothing.
TEST(SingleSampleReadsAgainstWholeReads, EveryLayout) {
    std::vector<qxkit::Period> many;
    for (int64_t k = 0; k < 30; ++k) many.push_back({k * 1000 + (k % 3) * 40, k * 1000 + 500 + (k % 4) * 17});
    const Layout layouts[] = {
        {"one period", {{0, 5000}}, 100, 0.0, "recording", -1},
        {"many periods, stops inside blocks", many, 100, 0.0, "recording", -1},
        {"blocks of 1000, external clock", {{0, 3000}, {5005, 9000}}, 1000, 500.0, "recording", -1},
        {"data blocks cut short, mixed mode", {{0, 3000}}, 100, 0.0, "mixed", 20},
    };
    for (const Layout& L : layouts) {
        SCOPED_TRACE(L.name);
        Recording rec;
        rec.periods = L.periods;
        rec.blockSize = L.blockSize;
        rec.externalClock = L.externalClock;
        rec.header = L.header;
        rec.keepDataBlocks = L.keepBlocks;
        std::vector<int> ids;
        ids.push_back(rec.Sync(Channel("Math;1;0").name("f32").dataType(qxkit::dtFloat32).scale(0.5).offset(3), Wave));
        ids.push_back(rec.Sync(Channel("Math;1;1").name("i16").dataType(qxkit::dtInt16).srDiv(4).scale(-2), Wave));
        ids.push_back(rec.Sync(Channel("Math;1;2").name("u8").dataType(qxkit::dtUInt8).srDiv(5).offset(1), Wave));
        ids.push_back(rec.Sync(Channel("Math;1;3").name("f64").dataType(qxkit::dtFloat64), Wave));
        ids.push_back(rec.Sync(Channel("Math;1;4").name("i64").dataType(qxkit::dtInt64).srDiv(2), Wave));
        ids.push_back(rec.Sync(Channel("Math;1;5").name("u32").dataType(qxkit::dtUInt32), Wave));
        // Bits decoded from their port take the general decoder.
        rec.Device(Channel("DI;3").name("Port").used(true).dataType(qxkit::dtInt8).node("Port").attr("Index", "3").attr(
            "DICount", "8"));
        for (int b = 0; b < 2; ++b)
            rec.Device(Channel("DI;3;" + std::to_string(b)).name("Bit" + std::to_string(b)).used(true).set("BitNo", b)
                           .decoded().dataType(1).node());
        rec.SyncData("DI;3", qxkit::dtInt8, 1, [](int64_t x, int) { return double((x / 3) % 8); });
        enginetest::RecordingFile f(rec, "layouts");
        CDataLoadEngine& eng = f.engine();

        std::vector<Expected> all;
        for (int id : ids) all.push_back({f.ch(id), 0, {}, {}});
        for (const char* bit : {"DI;3;0", "DI;3;1"}) {
            CQXChannel* ch = f.file->setup.FindChannelByQXIndex(bit);
            ASSERT_TRUE(ch && ch->decodedFromParent);
            all.push_back({ch, 0, {}, {}});
        }
        for (Expected& x : all) {
            x.count = eng.GetSamplesCount(x.ch);
            ASSERT_GT(x.count, 10);
            x.v.assign(size_t(x.count), kUntouched);
            x.t.assign(size_t(x.count), kUntouched);
            eng.GetSamples(x.ch, 0, int(x.count), x.v.data(), x.t.data(), Scaled);
        }
        uint64_t r = 0x2545F4914F6CDD1Dull;
        auto next = [&r](uint64_t n) {
            r ^= r << 13;
            r ^= r >> 7;
            r ^= r << 17;
            return r % n;
        };
        const int last = eng.startStopCount - 1;
        for (int call = 0; call < 4000;) {
            Expected& x = all[next(all.size())];
            const int64_t skipped = eng.GetSamplesCount(x.ch, 0, 0);  // before the periods from 1 on
            // Or around where a period's samples begin, one after the other.
            int64_t around = eng.GetSamplesCount(x.ch, 0, int(next(uint64_t(last + 1)))) - 2;
            for (int k = int(next(5)); k >= 0; --k, ++call) {
                const int64_t pos = call % 2 ? std::max<int64_t>(around++, 0) : int64_t(next(uint64_t(x.count + 3)));
                const int entry = call % 3;  // GetScaledSample, GetSamples, GetSamples over periods 1 on
                const int64_t at = entry == 2 ? pos + skipped : pos;
                double v = kUntouched, t = kUntouched;
                int64_t got;
                if (entry == 0)
                    got = eng.GetScaledSample(x.ch, pos, &v, &t);
                else if (entry == 1)
                    got = eng.GetSamples(x.ch, pos, 1, &v, &t, Scaled);
                else
                    got = eng.GetSamples(x.ch, pos, 1, &v, &t, 1, last, Scaled);
                SCOPED_TRACE(testing::Message() << x.ch->name << " call " << call << " entry " << entry << " at " << at);
                if (at < x.count && x.v[size_t(at)] != kUntouched) {
                    ASSERT_EQ(got, 1);
                    ASSERT_EQ(std::memcmp(&v, &x.v[size_t(at)], sizeof v), 0) << v << " " << x.v[size_t(at)];
                    ASSERT_EQ(std::memcmp(&t, &x.t[size_t(at)], sizeof t), 0) << t << " " << x.t[size_t(at)];
                } else {
                    // Past the samples, or past the stored blocks: nothing written.
                    ASSERT_EQ(got, 0);
                    ASSERT_EQ(v, kUntouched);
                    ASSERT_EQ(t, kUntouched);
                }
            }
        }
        // Not a position of any sample.
        double v = kUntouched;
        EXPECT_EQ(eng.GetScaledSample(all[0].ch, -1, &v, nullptr), 0);
        EXPECT_EQ(eng.GetScaledSample(all[0].ch, INT64_MAX, &v, nullptr), 0);
        EXPECT_EQ(v, kUntouched);
    }
}

// A reader that opens one file after another reads each file's samples: what
// a single-sample read kept from the file before is not taken for the next,
// also when the next file has the same layout (its parts may then land at
// the same addresses) and only its values and scaling differ.
TEST(SingleSampleReadsAgainstWholeReads, AReaderOpenedOnAnotherFileReadsThatFile) {
    struct File {
        const char* name;
        std::vector<qxkit::Period> periods;
        int32_t blockSize;
        int type;
        double scale;
        int mul;
    } files[] = {
        {"a.dat", {{0, 4000}}, 1000, qxkit::dtFloat32, 1.0, 1},
        {"same-layout.dat", {{0, 4000}}, 1000, qxkit::dtFloat32, 3.0, -2},
        {"other-layout.dat", {{0, 1500}, {2000, 4000}}, 100, qxkit::dtInt16, 0.5, 5},
    };
    qxkit::TempDir dir;
    std::vector<Recording> recs;
    for (const File& f : files) {
        Recording rec;
        rec.periods = f.periods;
        rec.blockSize = f.blockSize;
        for (int c = 0; c < 3; ++c)
            rec.Sync(Channel("Math;1;" + std::to_string(c)).name("c" + std::to_string(c)).dataType(f.type).scale(f.scale),
                     [c, &f](int64_t x, int) { return double((x * (c + 1) * f.mul) % 3001); });
        rec.WriteMultiStream(dir.file(f.name));
        recs.push_back(std::move(rec));
    }
    CQXDataReader reader;
    for (size_t k : {0, 1, 2, 0, 1}) {
        SCOPED_TRACE(files[k].name);
        std::string path = dir.file(files[k].name);
        QXFileInfo info;
        reader.QXOpenDataFile(path.data(), &info);
        const std::vector<int64_t> pos = recs[k].SyncPositions(1);
        ASSERT_EQ(reader.QXGetSamplesCount(1), int64_t(pos.size()));
        for (size_t i : {size_t(3), pos.size() / 2, pos.size() - 1, size_t(0), pos.size() / 3}) {
            double v = kUntouched, t = kUntouched;
            reader.QXGetScaledSamples(1, int64_t(i), 1, &v, &t);
            EXPECT_EQ(v, recs[k].StoredValue(1, pos[i]) * files[k].scale) << i;
            EXPECT_EQ(t, double(pos[i]) / 1000.0) << i;
        }
        reader.QXCloseDataFile();
    }
}

}  // namespace
