// Reading a stream whose pages are found only along their chain (no page
// table), in reverse chunk order against the same chunks in forward order.
// The files are written once to /tmp by the test kit, in format version 1
// (which has no page table) and 4 (whose streams here have none either), with
// pages of 4 KiB.
//
// Each pass opens the file anew, so that the stream remembers nothing from an
// earlier pass. BM_ChainReverseOverForward times a forward and a reverse pass
// in every iteration, in alternating order, and reports their ratio; run it
// with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true
// and take the median row.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "kit/MultiStreamWriter.h"
#include "kit/Recording.h"
#include "streams/CMultiStream.h"
#include "streams/CVirtualStream.h"

namespace {

constexpr int kChannels = 4;
constexpr int kBlock = 1000;
constexpr int64_t kSamples = 5000000;   // per channel: DBDATA holds 80 MB in 19,532 pages
constexpr int kTarget = 2;              // channel read among the four
constexpr int kChunk = 50000;           // samples per channel read
constexpr int32_t kStreamChunk = 65536; // bytes per raw stream read

std::string FileOf(int version) { return "/tmp/qx_bench_chain_v" + std::to_string(version) + ".dat"; }

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && st.st_size > 0;
}

double Value(int64_t x, int c) { return double(float(double((x * 7919 + c * 131) % 100003) * 0.01 - 300.0)); }

void WriteFile(int version) {
    const std::string path = FileOf(version);
    if (Exists(path)) return;
    qxkit::Recording rec;
    rec.blockSize = kBlock;
    rec.sampleRate = 1e5;
    rec.pageDataSize = 4096;
    rec.periods = {{0, kSamples}};
    for (int c = 0; c < kChannels; ++c)
        rec.Sync(qxkit::Channel("Math;1;" + std::to_string(c)).name("c" + std::to_string(c)).dataType(qxkit::dtFloat32),
                 [c](int64_t x, int) { return Value(x, c); });
    rec.WriteMultiStream(path, version);
}

// The target channel's values, chunk by chunk, forward or from the last chunk
// to the first, through the public reader of a freshly opened file.
void ReadChannel(int version, bool reverse, std::vector<double>& values, std::vector<double>& times) {
    std::string path = FileOf(version);
    CQXDataReader reader;
    QXFileInfo info;
    reader.QXOpenDataFile(&path[0], &info);
    const int64_t chunks = kSamples / kChunk;
    for (int64_t i = 0; i < chunks; ++i) {
        const int64_t pos = (reverse ? chunks - 1 - i : i) * kChunk;
        reader.QXGetScaledSamples(kTarget, pos, kChunk, values.data() + pos, times.data() + pos);
    }
    reader.QXCloseDataFile();
}

// The DBDATA stream's bytes in chunks, forward or in reverse chunk order, from
// a freshly opened container.
bool ReadStream(int version, bool reverse, std::vector<char>& out) {
    CMultiStream m;
    m.OpenFile(FileOf(version));
    CBaseStream* s = m.StreamByCode("DBDATA");
    if (s == nullptr) return false;
    const int64_t size = s->Size();
    out.resize(size_t(size));
    const int64_t chunks = (size + kStreamChunk - 1) / kStreamChunk;
    for (int64_t i = 0; i < chunks; ++i) {
        const int64_t pos = (reverse ? chunks - 1 - i : i) * kStreamChunk;
        const int32_t n = int32_t(std::min<int64_t>(kStreamChunk, size - pos));
        if (s->Seek(pos, seekBeginning) != pos || s->Read(out.data() + pos, n) != n) return false;
    }
    m.CloseFile();
    return true;
}

// Checked once per run and file: the reverse read gives the values the kit
// wrote, and the same bytes as the forward read.
bool Checked(int version) {
    static bool done[5] = {false, false, false, false, false};
    static bool ok[5] = {false, false, false, false, false};
    if (done[version]) return ok[version];
    done[version] = true;
    WriteFile(version);
    std::vector<double> v(kSamples), t(kSamples);
    ReadChannel(version, true, v, t);
    for (int64_t x = 0; x < kSamples; ++x)
        if (v[size_t(x)] != Value(x, kTarget) || t[size_t(x)] != double(x) / 1e5) return false;
    std::vector<char> forward, reverse;
    ok[version] = ReadStream(version, false, forward) && ReadStream(version, true, reverse) && forward == reverse &&
                  !forward.empty();
    return ok[version];
}

double Seconds(const std::chrono::steady_clock::time_point& a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// One channel of the recording: forward and reverse passes alternate; the
// iteration time is the reverse pass, the counters give both and their ratio.
void BM_ChainReverseOverForward(benchmark::State& state) {
    const int version = int(state.range(0));
    if (!Checked(version)) {
        state.SkipWithError("reverse read differs from the written values");
        return;
    }
    std::vector<double> v(kSamples), t(kSamples);
    double forward = 0, reverse = 0;
    bool reverseFirst = false;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool rev = (k == 0) == reverseFirst;
            const auto start = std::chrono::steady_clock::now();
            ReadChannel(version, rev, v, t);
            benchmark::DoNotOptimize(v.data());
            benchmark::ClobberMemory();
            const double s = Seconds(start);
            (rev ? reverse : forward) += s;
            if (rev) state.SetIterationTime(s);
        }
        reverseFirst = !reverseFirst;
    }
    state.counters["forward_ms"] = benchmark::Counter(1e3 * forward / double(state.iterations()));
    state.counters["reverse_ms"] = benchmark::Counter(1e3 * reverse / double(state.iterations()));
    state.counters["reverse/forward"] = benchmark::Counter(reverse / forward);
}
BENCHMARK(BM_ChainReverseOverForward)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// The raw DBDATA stream in 64 KiB chunks, the same way.
void BM_ChainStreamReverseOverForward(benchmark::State& state) {
    const int version = int(state.range(0));
    if (!Checked(version)) {
        state.SkipWithError("reverse read differs from the written values");
        return;
    }
    std::vector<char> out;
    double forward = 0, reverse = 0;
    bool reverseFirst = false;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool rev = (k == 0) == reverseFirst;
            const auto start = std::chrono::steady_clock::now();
            if (!ReadStream(version, rev, out)) state.SkipWithError("short read");
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
            const double s = Seconds(start);
            (rev ? reverse : forward) += s;
            if (rev) state.SetIterationTime(s);
        }
        reverseFirst = !reverseFirst;
    }
    state.counters["forward_ms"] = benchmark::Counter(1e3 * forward / double(state.iterations()));
    state.counters["reverse_ms"] = benchmark::Counter(1e3 * reverse / double(state.iterations()));
    state.counters["reverse/forward"] = benchmark::Counter(reverse / forward);
}
BENCHMARK(BM_ChainStreamReverseOverForward)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
