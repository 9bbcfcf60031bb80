// Single-sample reads at the system-call limit: once the pages of DBDATA are
// known, a read whose bytes are not at hand costs exactly one read system
// call of the container file, and a read near the ones before it, whose
// bytes the stream's read window holds, costs none. Counted at the container
// file, on a page chain and on a page table, and every value checked against
// the recording.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FileFixture.h"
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
