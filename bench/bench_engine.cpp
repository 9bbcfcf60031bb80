// Data engine throughput on files written once to /tmp by the test kit:
// synchronous samples against a plain pread loop over the same bytes,
// chunked asynchronous reads, and reduced block reads against single reads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/FileFixture.h"

namespace {

constexpr int kChannels = 8;
constexpr int kBlock = 1000;
constexpr int64_t kSamples = 20000000;
constexpr int kTarget = 3;  // channel read among the eight
const char* const kSyncFile = "/tmp/qx_bench_sync.dat";
const char* const kSyncPages = "/tmp/qx_bench_sync.pages";
const char* const kAsyncFile = "/tmp/qx_bench_async.dat";
const char* const kReducedFile = "/tmp/qx_bench_reduced.dat";
constexpr int32_t kPage = 1 << 20;

bool Exists(const char* p) {
    struct stat st;
    return stat(p, &st) == 0 && st.st_size > 0;
}

// 8 Float32 channels, 20 million samples each, one period.
void WriteSyncFile() {
    if (Exists(kSyncFile) && Exists(kSyncPages)) return;
    qxkit::Recording rec;
    rec.blockSize = kBlock;
    rec.sampleRate = 1e6;
    rec.pageDataSize = kPage;
    rec.periods = {{0, kSamples}};
    for (int c = 0; c < kChannels; ++c)
        rec.Sync(qxkit::Channel("Math;1;" + std::to_string(c)).name("c" + std::to_string(c)).dataType(qxkit::dtFloat32),
                 [c](int64_t x, int) { return double(x % 1000) + c; });
    qxkit::MultiStreamWriter w(4);
    w.header(rec.header).add(rec.Streams());
    w.write(kSyncFile);
    std::ofstream pages(kSyncPages);
    for (int64_t off : w.layout().pages.at("DBDATA")) pages << off << "\n";
}

void WriteAsyncFile() {
    if (Exists(kAsyncFile)) return;
    qxkit::Recording rec;
    rec.pageDataSize = kPage;
    rec.periods = {{0, 10000000}};
    std::vector<qxkit::AsyncValue> v;
    v.reserve(10000000);
    for (int64_t i = 0; i < 10000000; ++i) v.push_back({double(i) * 0.001 + 0.0004, {double(i % 977)}});
    rec.Async(qxkit::Channel("Math;1;0").name("a").dataType(qxkit::dtFloat32), std::move(v));
    rec.WriteMultiStream(kAsyncFile);
}

// Reduced mode: 100 channels, one million level-0 IB records.
void WriteReducedFile() {
    if (Exists(kReducedFile)) return;
    qxkit::Recording rec;
    rec.header = "reduced";
    rec.pageDataSize = kPage;
    rec.periods = {{0, int64_t(1000000) * 100}};
    for (int c = 0; c < 100; ++c)
        rec.Sync(qxkit::Channel("Math;1;" + std::to_string(c)).name("c" + std::to_string(c)).dataType(qxkit::dtFloat32),
                 [](int64_t, int) { return 0.0; },
                 [c](int, int64_t r) { return qxkit::Stats{double(r % 100), double(r % 100) + 2, double(c), 1.0}; });
    rec.WriteMultiStream(kReducedFile);
}

void BM_SyncEngine(benchmark::State& state) {
    WriteSyncFile();
    enginetest::OpenedFile f(kSyncFile);
    CQXChannel* ch = f.ch(kTarget);
    const int chunk = 1000000;
    std::vector<double> v(chunk), t(chunk);
    for (auto _ : state) {
        for (int64_t p = 0; p < kSamples; p += chunk) f.engine.GetSamples(ch, p, chunk, v.data(), t.data(), Scaled);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SyncEngine)->Unit(benchmark::kMillisecond);

// The same bytes (the channel's part of every data block) with pread.
void BM_SyncPread(benchmark::State& state) {
    WriteSyncFile();
    std::vector<int64_t> pages;
    {
        std::ifstream in(kSyncPages);
        for (int64_t off; in >> off;) pages.push_back(off);
    }
    const int fd = open(kSyncFile, O_RDONLY);
    const int64_t partBytes = 4 * kBlock, blockBytes = partBytes * kChannels;
    std::vector<char> buf(size_t(partBytes) + 1);
    for (auto _ : state) {
        for (int64_t k = 0; k < kSamples / kBlock; ++k) {
            int64_t at = k * blockBytes + kTarget * partBytes;
            int64_t left = partBytes;
            char* p = buf.data();
            while (left > 0) {
                const int64_t page = at / kPage, in = at % kPage;
                const int64_t n = std::min(left, kPage - in);
                if (pread(fd, p, size_t(n), pages[size_t(page)] + 32 + in) != n) state.SkipWithError("short read");
                p += n;
                at += n;
                left -= n;
            }
            benchmark::DoNotOptimize(buf.data());
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SyncPread)->Unit(benchmark::kMillisecond);

void BM_AsyncChunked(benchmark::State& state) {
    WriteAsyncFile();
    enginetest::OpenedFile f(kAsyncFile);
    CQXChannel* ch = f.ch(0);
    const int64_t total = f.engine.GetSamplesCount(ch);
    const int chunk = int(state.range(0));
    std::vector<double> v(static_cast<size_t>(chunk)), t(static_cast<size_t>(chunk));
    for (auto _ : state) {
        for (int64_t p = 0; p < total; p += chunk) f.engine.GetSamples(ch, p, chunk, v.data(), t.data(), Scaled);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_AsyncChunked)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);

void BM_ReducedBlock(benchmark::State& state) {
    WriteReducedFile();
    enginetest::OpenedFile f(kReducedFile);
    const int chunk = 100000;
    std::vector<int> channels(100);
    for (int c = 0; c < 100; ++c) channels[size_t(c)] = c;
    std::vector<double> data(size_t(100) * chunk), ts(size_t(100) * chunk);
    for (auto _ : state) {
        for (int start = 0; start < 1000000; start += chunk)
            f.engine.GetReducedValuesBlock(channels.data(), 100, start, chunk, 0, nullptr, data.data(), ts.data(), 2,
                                           nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * 100 * 1000000);
}
BENCHMARK(BM_ReducedBlock)->Unit(benchmark::kMillisecond);

void BM_ReducedSingle(benchmark::State& state) {
    WriteReducedFile();
    enginetest::OpenedFile f(kReducedFile);
    const int chunk = 100000;
    std::vector<double> data(static_cast<size_t>(chunk)), ts(static_cast<size_t>(chunk));
    for (auto _ : state) {
        for (int c = 0; c < 100; ++c)
            for (int start = 0; start < 1000000; start += chunk)
                f.engine.GetReducedValues(f.ch(c), start, chunk, nullptr, data.data(), ts.data(), 2, nullptr, nullptr,
                                          nullptr, nullptr);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * 100 * 1000000);
}
BENCHMARK(BM_ReducedSingle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
