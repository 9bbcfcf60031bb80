// Asynchronous reads in runs: the index records and the segments of a read
// are taken from the file in large reads, the segments of consecutive
// records together, and a read of few values reads little. Counted at the
// container file; every value and time checked against the recording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileFixture.h"
#include "streams/CFileStream.h"
#include "streams/CMultiStream.h"

using qxkit::AsyncValue;
using qxkit::Recording;

namespace {

constexpr int64_t kRecords = 20000;

// One Float32 channel, IB records of 100 positions at 1000 per second;
// record r holds 60 to 140 values spread over its interval.
struct AsyncRuns : public ::testing::Test {
    // The recording is written once for the tests of this file.
    static void SetUpTestSuite() {
        rec.pageDataSize = 1 << 20;
        rec.periods = {{0, kRecords * 100}};
        std::vector<AsyncValue> v;
        for (int64_t r = 0; r < kRecords; ++r) {
            const int64_t n = 60 + (r * 7919 + 13) % 81;
            for (int64_t i = 0; i < n; ++i) {
                times.push_back(double(r) * 0.1 + (double(i) + 0.5) * 0.1 / double(n));
                values.push_back(double(int64_t(values.size()) % 977));
                v.push_back({times.back(), {values.back()}});
            }
        }
        rec.Async(qxkit::Channel("Math;1;0").name("a").dataType(qxkit::dtFloat32), std::move(v));
        for (const auto& s : rec.Streams()) streamBytes += int64_t(s.name == "IBDATA0" || s.name == "DBASDAT0") * int64_t(s.bytes.size());
        dir = std::make_unique<qxkit::TempDir>();
        path = dir->file("async.dat");
        rec.WriteMultiStream(path);
    }
    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override {
        f = std::make_unique<enginetest::OpenedFile>(path);
        multi = dynamic_cast<CMultiStream*>(f->container.get());
        ASSERT_TRUE(multi && multi->file);
        ASSERT_EQ(f->engine.GetSamplesCount(f->ch(0)), int64_t(values.size()));
    }

    // Reads count values from pos; checks them; returns the read system
    // calls and the bytes they took.
    std::pair<int64_t, int64_t> Read(int64_t pos, int count) {
        const int64_t calls = multi->file->SystemReads(), bytes = multi->file->SystemReadBytes();
        std::vector<double> v(size_t(count), -1), t(size_t(count), -1);
        EXPECT_EQ(f->engine.GetSamples(f->ch(0), pos, count, v.data(), t.data(), Scaled), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(v[size_t(i)], double(float(values[size_t(pos + i)]))) << pos + i;
            EXPECT_NEAR(t[size_t(i)], times[size_t(pos + i)], 1e-5) << pos + i;  // offsets are float32
            if (HasFailure()) break;
        }
        return {multi->file->SystemReads() - calls, multi->file->SystemReadBytes() - bytes};
    }

    static inline Recording rec;
    static inline std::vector<double> values, times;
    static inline int64_t streamBytes = 0;  // the index and segment streams
    static inline std::unique_ptr<qxkit::TempDir> dir;
    static inline std::string path;
    std::unique_ptr<enginetest::OpenedFile> f;
    CMultiStream* multi = nullptr;
};

TEST_F(AsyncRuns, OneReadTakesTheStreamsInRunsOfAMegabyte) {
    const auto [calls, bytes] = Read(0, int(values.size()));
    // 1.3 MB of index records and 16 MB of segments in pages of 1 MiB: runs
    // of 1 MiB and a read per page they cross, not a read per record.
    EXPECT_LT(calls, 80);
    // Each byte once (and the headers of the pages first met).
    EXPECT_LT(bytes, streamBytes + streamBytes / 50);
}

TEST_F(AsyncRuns, ChunksReadEachByteOnce) {
    int64_t calls = 0, bytes = 0;
    const int64_t total = int64_t(values.size());
    for (int64_t p = 0; p < total; p += 100000) {
        const auto [c, b] = Read(p, int(std::min<int64_t>(100000, total - p)));
        calls += c;
        bytes += b;
    }
    EXPECT_LT(calls, 200);
    EXPECT_LT(bytes, streamBytes + streamBytes / 20);
}

// A sequential read in chunks continues each chunk from the index records
// and segment bytes the chunk before read (and read ahead): its reads are
// those of one read of everything, plus the first chunk's smaller ones.
TEST_F(AsyncRuns, ChunksContinueFromTheBytesAtHand) {
    const int64_t total = int64_t(values.size());
    const auto [oneCalls, oneBytes] = Read(0, int(total));
    for (int chunk : {100000, 7000}) {
        SCOPED_TRACE(chunk);
        int64_t calls = 0, bytes = 0;
        for (int64_t p = 0; p < total; p += chunk) {
            const auto [c, b] = Read(p, int(std::min<int64_t>(chunk, total - p)));
            calls += c;
            bytes += b;
        }
        EXPECT_LE(calls, oneCalls + 6);
        EXPECT_LT(bytes, oneBytes + oneBytes / 50);
    }
}

TEST_F(AsyncRuns, AReadOfFewValuesReadsLittle) {
    Read(0, 1);  // learns the first pages
    for (int64_t pos : {int64_t(0), int64_t(5), int64_t(1000)}) {
        const auto [calls, bytes] = Read(pos, 3);
        EXPECT_LE(calls, 4) << pos;
        // A first window of index records and the segments of the records
        // that hold the values, not a megabyte.
        EXPECT_LT(bytes, 64 * 1024) << pos;
    }
}

}  // namespace
