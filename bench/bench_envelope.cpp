// The envelope of one channel of the synchronous benchmark recording (eight
// Float32 channels of 20 million samples at 1 MHz, blocks of 1000
// positions), here with statistics records at three levels (1000, 20,000
// and 400,000 positions per record), 2,000 columns, warm cache, at several
// zooms: the whole recording, one second, 10 ms and 1 ms (the last below
// 4 values per column). Each iteration takes a window at a new place, times
// QXGetEnvelope, then the baseline of the same run: the same envelope
// reduced from one pass over the raw samples of the window
// (QXGetScaledSamples in chunks of a million values, every value folded into
// its column). Counters: the envelope's p50 and p95 in milliseconds, the
// baseline's median, and the ratio of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "SyncBenchFile.h"
#include "kit/Statistics.h"

namespace {

using namespace syncbench;

constexpr int kLevels = 3;
constexpr int kColumns = 2000;
constexpr int kChunk = 1000000;

// The benchmark recording's channels and values, with measured statistics,
// written once per process into the benchmarks' private directory.
std::string WriteStatsFile() {
    qxkit::Recording rec;
    rec.blockSize = kBlock;
    rec.sampleRate = kRate;
    rec.pageDataSize = kPage;
    rec.ibLevels = kLevels;
    rec.periods = {{0, kSamples}};
    for (int c = 0; c < kChannels; ++c) {
        qxkit::ValueFn value = [c](int64_t x, int) { return double(Value(x, c)); };
        rec.Sync(qxkit::Channel("Math;1;" + std::to_string(c))
                     .name("c" + std::to_string(c))
                     .dataType(qxkit::dtFloat32)
                     .scale(Scale(c))
                     .offset(kOffset),
                 value, qxkit::MeasuredSyncStats(rec.timeline(), qxkit::dtFloat32, 1, value));
    }
    const std::string path = BenchDir().file("sync8-ib3.dat");
    rec.WriteMultiStream(path);
    return path;
}

struct Opened {
    Opened() {
        static const std::string written = WriteStatsFile();
        std::string path = written;
        QXFileInfo info;
        reader.QXOpenDataFile(&path[0], &info);
    }
    CQXDataReader reader;
};

Opened& File() {
    static Opened f;
    return f;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// The baseline: every raw value of the window read once and folded into
// its column.
void OnePass(CQXDataReader& r, int ch, int64_t first, int64_t count, double t0, double t1,
             std::vector<double>& values, std::vector<double>& times, std::vector<QXEnvelopeColumn>& cols) {
    const double scale = double(kColumns) / (t1 - t0);
    for (QXEnvelopeColumn& c : cols) c = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0};
    for (int64_t pos = first; pos < first + count; pos += kChunk) {
        const int m = int(std::min<int64_t>(kChunk, first + count - pos));
        r.QXGetScaledSamples(ch, pos, m, values.data(), times.data());
        for (int i = 0; i < m; ++i) {
            const int j = std::min(kColumns - 1, int((times[size_t(i)] - t0) * scale));
            QXEnvelopeColumn& c = cols[size_t(j)];
            const double v = values[size_t(i)];
            if (c.count == 0) {
                c.first = v;
                c.first_time = times[size_t(i)];
            }
            c.min = std::min(c.min, v);
            c.max = std::max(c.max, v);
            c.last = v;
            c.last_time = times[size_t(i)];
            ++c.count;
        }
    }
    benchmark::DoNotOptimize(cols.data());
}

void BM_Envelope(benchmark::State& state) {
    CQXDataReader& r = File().reader;
    const int64_t window = state.range(0);  // samples
    const int ch = 3;
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int64_t> at(0, kSamples - window);
    std::vector<QXEnvelopeColumn> env(kColumns), base(kColumns);
    std::vector<double> values(kChunk), times(kChunk);
    std::vector<double> envMs, passMs;
    int32_t flags = 0;
    // Warm the cache: the channel's statistics and samples once.
    r.QXGetEnvelope(ch, 0.0, double(kSamples) / kRate, kColumns, env.data(), &flags);
    for (auto _ : state) {
        const int64_t x = window == kSamples ? 0 : at(rng);
        const double t0 = double(x) / kRate, t1 = double(x + window) / kRate;
        auto a = std::chrono::steady_clock::now();
        r.QXGetEnvelope(ch, t0, t1, kColumns, env.data(), &flags);
        auto b = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(env.data());
        int64_t first = 0, count = 0;
        r.QXGetSampleRange(ch, t0, t1, &first, &count);
        OnePass(r, ch, first, count, t0, t1, values, times, base);
        auto c = std::chrono::steady_clock::now();
        envMs.push_back(Ms(b - a));
        passMs.push_back(Ms(c - b));
        state.SetIterationTime(std::chrono::duration<double>(b - a).count());
    }
    const double p50 = Quantile(envMs, 0.5), pass = Quantile(passMs, 0.5);
    state.counters["envelope_p50_ms"] = p50;
    state.counters["envelope_p95_ms"] = Quantile(envMs, 0.95);
    state.counters["one_pass_p50_ms"] = pass;
    state.counters["ratio"] = p50 / pass;
    state.counters["few_values"] = (flags & efFewValues) ? 1 : 0;
}

BENCHMARK(BM_Envelope)
    ->ArgName("samples")
    ->Arg(kSamples)
    ->Arg(1000000)
    ->Arg(10000)
    ->Arg(1000)
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
