// The Python package against the C++ API in the same process and run: an
// embedded interpreter imports qxdatareader from the build tree, and each
// iteration times the C++ read and the same read through the package back to
// back. The reported time is the package's; the counters give both sides and
// their ratio over all iterations:
//   read of one Float32 channel among eight, 20 million samples with times;
//   open of a file with 10,000 channels;
//   to_dataframe of 8 channels x 20 million samples against the sum of the
//   8 reads, and its peak traced memory against the frame's own size;
//   ch.between of one second against ch[a:b] of the same samples;
//   iter_dataframes of the 8 channels against to_dataframe, and its peak
//   traced memory against one frame of its rows;
//   ch.chunks(1,000,000) against the same chunked read in C++.
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "kit/Recording.h"

namespace py = pybind11;

namespace {

constexpr int kChannels = 8;
constexpr int64_t kSamples = 20000000;
constexpr int kTarget = 3;
constexpr int kManyChannels = 10000;
const char* const kSyncFile = "/tmp/qxpy_bench_sync.dat";
const char* const kManyFile = "/tmp/qxpy_bench_10k.dat";

using Clock = std::chrono::steady_clock;

bool Exists(const char* p) {
    struct stat st;
    return stat(p, &st) == 0 && st.st_size > 0;
}

// 8 Float32 channels of 20 million samples, one period; written once.
void WriteSyncFile() {
    if (Exists(kSyncFile)) return;
    qxkit::Recording rec;
    rec.blockSize = 1000;
    rec.sampleRate = 1e6;
    rec.pageDataSize = 1 << 20;
    rec.periods = {{0, kSamples}};
    for (int c = 0; c < kChannels; ++c)
        rec.Sync(qxkit::Channel("Math;1;" + std::to_string(c)).name("c" + std::to_string(c))
                     .dataType(qxkit::dtFloat32).scale(0.01 + c).offset(-4.2),
                 [c](int64_t x, int) { return double((x * 7919 + c * 131) % 100003) * 0.01 - 300.0; });
    rec.WriteMultiStream(kSyncFile);
}

// 10,000 Float32 channels of 1,000 samples each.
void WriteManyFile() {
    if (Exists(kManyFile)) return;
    qxkit::Recording rec;
    rec.blockSize = 100;
    rec.periods = {{0, 1000}};
    for (int c = 0; c < kManyChannels; ++c)
        rec.Sync(qxkit::Channel("Math;1;" + std::to_string(c)).name("channel " + std::to_string(c)).unit("V")
                     .dataType(qxkit::dtFloat32),
                 [c](int64_t x, int) { return double(x + c); });
    rec.WriteMultiStream(kManyFile);
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Opened {
    explicit Opened(const char* path) {
        std::vector<char> name(path, path + std::strlen(path) + 1);
        QXFileInfo info;
        reader.QXOpenDataFile(name.data(), &info);
    }
    CQXDataReader reader;
};

// The C++ side of a whole-channel read: output allocated without filling,
// as numpy.empty does, and written by the reader.
double CppRead(CQXDataReader& r, int index, bool times) {
    const auto t0 = Clock::now();
    std::unique_ptr<double[]> v(new double[size_t(kSamples)]);
    std::unique_ptr<double[]> t(times ? new double[size_t(kSamples)] : nullptr);
    r.QXGetScaledSamples(index, 0, int(kSamples), v.get(), t.get());
    benchmark::DoNotOptimize(v.get());
    benchmark::ClobberMemory();
    return Seconds(t0, Clock::now());
}

// Per-iteration pairs of (C++, package) seconds; the counters give the mean
// of each side, the ratio of the sums and the median of the per-iteration
// ratios, which a busy machine disturbs least.
struct Pairs {
    std::vector<double> cpp, python;
    void add(double c, double p) {
        cpp.push_back(c);
        python.push_back(p);
    }
};

void Report(benchmark::State& state, const Pairs& pairs, const char* base = "cpp_s", const char* measured = "python_s") {
    double c = 0, p = 0;
    std::vector<double> ratios;
    for (size_t i = 0; i < pairs.cpp.size(); ++i) {
        c += pairs.cpp[i];
        p += pairs.python[i];
        ratios.push_back(pairs.python[i] / pairs.cpp[i]);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const size_t m = ratios.size() / 2;
    const double median = ratios.size() % 2 ? ratios[m] : (ratios[m - 1] + ratios[m]) / 2;
    state.counters[base] = benchmark::Counter(c / double(ratios.size()));
    state.counters[measured] = benchmark::Counter(p / double(ratios.size()));
    state.counters["ratio"] = benchmark::Counter(p / c);
    state.counters["ratio_median"] = benchmark::Counter(median);
}

void BM_ReadOneOfEight(benchmark::State& state) {
    WriteSyncFile();
    Opened cpp(kSyncFile);
    py::module_ qx = py::module_::import("qxdatareader");
    py::object rec = qx.attr("open")(kSyncFile);
    py::object ch = rec.attr("__getitem__")(kTarget);
    if (py::len(ch) != size_t(kSamples)) {
        state.SkipWithError("unexpected sample count");
        return;
    }
    Pairs pairs;
    for (auto _ : state) {
        const double c = CppRead(cpp.reader, kTarget, true);
        const auto t0 = Clock::now();
        py::tuple tv = ch.attr("read")();
        const double s = Seconds(t0, Clock::now());
        if (py::len(tv[1]) != size_t(kSamples)) state.SkipWithError("short read");
        tv = py::tuple();
        pairs.add(c, s);
        state.SetIterationTime(s);
    }
    rec.attr("close")();
    Report(state, pairs);
}
BENCHMARK(BM_ReadOneOfEight)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_Open10000Channels(benchmark::State& state) {
    WriteManyFile();
    py::module_ qx = py::module_::import("qxdatareader");
    Pairs pairs;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            Opened cpp(kManyFile);
            benchmark::DoNotOptimize(cpp.reader.QXGetChannelListCount());
            cpp.reader.QXCloseDataFile();
        }
        const double c = Seconds(t0, Clock::now());
        t0 = Clock::now();
        py::object rec = qx.attr("open")(kManyFile);
        rec.attr("close")();
        const double s = Seconds(t0, Clock::now());
        pairs.add(c, s);
        state.SetIterationTime(s);
    }
    Report(state, pairs);
}
BENCHMARK(BM_Open10000Channels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Opening and listing every channel (names, units, kinds) against the C++
// open with QXGetChannelList.
void BM_Open10000ChannelsAndList(benchmark::State& state) {
    WriteManyFile();
    py::module_ qx = py::module_::import("qxdatareader");
    Pairs pairs;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            Opened cpp(kManyFile);
            std::vector<QXChannel> list(size_t(cpp.reader.QXGetChannelListCount()));
            cpp.reader.QXGetChannelList(list.data());
            benchmark::DoNotOptimize(list.data());
            cpp.reader.QXCloseDataFile();
        }
        const double c = Seconds(t0, Clock::now());
        t0 = Clock::now();
        py::object rec = qx.attr("open")(kManyFile);
        if (py::len(rec.attr("channels")) != size_t(kManyChannels)) state.SkipWithError("channel count");
        rec.attr("close")();
        const double s = Seconds(t0, Clock::now());
        pairs.add(c, s);
        state.SetIterationTime(s);
    }
    Report(state, pairs);
}
BENCHMARK(BM_Open10000ChannelsAndList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DataFrameOfEight(benchmark::State& state) {
    WriteSyncFile();
    Opened cpp(kSyncFile);
    py::module_ qx = py::module_::import("qxdatareader");
    py::object rec = qx.attr("open")(kSyncFile);
    py::list names;
    for (int c = 0; c < kChannels; ++c) names.append("c" + std::to_string(c));
    Pairs pairs;
    for (auto _ : state) {
        // The sum of the 8 reads: values of every channel, times of the first.
        double c = 0;
        for (int k = 0; k < kChannels; ++k) c += CppRead(cpp.reader, k, k == 0);
        const auto t0 = Clock::now();
        py::object df = rec.attr("to_dataframe")(names);
        const double s = Seconds(t0, Clock::now());
        if (py::len(df) != size_t(kSamples)) state.SkipWithError("frame length");
        df = py::none();
        pairs.add(c, s);
        state.SetIterationTime(s);
    }
    Report(state, pairs);
    // Peak traced memory while the frame is built, against its own size
    // (values and index), in a pass of its own.
    py::dict scope;
    scope["rec"] = rec;
    scope["names"] = names;
    py::exec(R"(
import gc, tracemalloc
gc.collect()
tracemalloc.start()
df = rec.to_dataframe(names)
size = int(df.memory_usage(index=True, deep=True).sum())
peak = tracemalloc.get_traced_memory()[1]
tracemalloc.stop()
del df
)", scope);
    state.counters["frame_bytes"] = benchmark::Counter(scope["size"].cast<double>());
    state.counters["peak_ratio"] = benchmark::Counter(scope["peak"].cast<double>() / scope["size"].cast<double>());
    rec.attr("close")();
}
BENCHMARK(BM_DataFrameOfEight)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One second (1,000,000 samples) from the middle of a channel by time,
// against the slice of the same positions.
void BM_BetweenOneSecond(benchmark::State& state) {
    WriteSyncFile();
    py::module_ qx = py::module_::import("qxdatareader");
    py::object rec = qx.attr("open")(kSyncFile);
    py::object ch = rec.attr("__getitem__")(kTarget);
    const int64_t a = 7000000, b = 8000000;
    py::object slice = py::reinterpret_steal<py::object>(PySlice_New(py::int_(a).ptr(), py::int_(b).ptr(), nullptr));
    Pairs pairs;
    for (auto _ : state) {
        auto t0 = Clock::now();
        py::object v = ch.attr("__getitem__")(slice);
        const double base = Seconds(t0, Clock::now());
        const size_t want = py::len(v);
        v = py::none();
        t0 = Clock::now();
        py::tuple tv = ch.attr("between")(7.0, 8.0);
        const double s = Seconds(t0, Clock::now());
        if (py::len(tv[1]) != want || want != size_t(b - a)) state.SkipWithError("between and slice differ");
        tv = py::tuple();
        pairs.add(base, s);
        state.SetIterationTime(s);
    }
    rec.attr("close")();
    Report(state, pairs, "slice_s", "between_s");
}
BENCHMARK(BM_BetweenOneSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The 8 channels in frames of 1,000,000 rows against one to_dataframe, and
// the peak traced memory of the pieces against one frame of 1,000,000 rows.
void BM_IterDataFramesOfEight(benchmark::State& state) {
    WriteSyncFile();
    py::module_ qx = py::module_::import("qxdatareader");
    py::object rec = qx.attr("open")(kSyncFile);
    py::list names;
    for (int c = 0; c < kChannels; ++c) names.append("c" + std::to_string(c));
    py::dict kw;
    kw["rows"] = 1000000;
    Pairs pairs;
    for (auto _ : state) {
        auto t0 = Clock::now();
        py::object df = rec.attr("to_dataframe")(names);
        const double base = Seconds(t0, Clock::now());
        df = py::none();
        t0 = Clock::now();
        size_t rows = 0;
        for (py::handle piece : rec.attr("iter_dataframes")(names, **kw)) rows += py::len(piece);
        const double s = Seconds(t0, Clock::now());
        if (rows != size_t(kSamples)) state.SkipWithError("rows");
        pairs.add(base, s);
        state.SetIterationTime(s);
    }
    Report(state, pairs, "to_dataframe_s", "iter_dataframes_s");
    py::dict scope;
    scope["rec"] = rec;
    scope["names"] = names;
    py::exec(R"(
import gc, tracemalloc
gc.collect()
tracemalloc.start()
for piece in rec.iter_dataframes(names, rows=1_000_000):
    size = int(piece.memory_usage(index=True, deep=True).sum())
    del piece
peak = tracemalloc.get_traced_memory()[1]
tracemalloc.stop()
)", scope);
    state.counters["piece_bytes"] = benchmark::Counter(scope["size"].cast<double>());
    state.counters["peak_ratio"] = benchmark::Counter(scope["peak"].cast<double>() / scope["size"].cast<double>());
    rec.attr("close")();
}
BENCHMARK(BM_IterDataFramesOfEight)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ch.chunks(1,000,000) over the 20 million samples against the same reads in
// C++ into one pair of buffers reused for every chunk.
void BM_ChunksOfAMillion(benchmark::State& state) {
    WriteSyncFile();
    Opened cpp(kSyncFile);
    py::module_ qx = py::module_::import("qxdatareader");
    py::object rec = qx.attr("open")(kSyncFile);
    py::object ch = rec.attr("__getitem__")(kTarget);
    constexpr int kChunk = 1000000;
    Pairs pairs;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::unique_ptr<double[]> v(new double[kChunk]);
        std::unique_ptr<double[]> t(new double[kChunk]);
        for (int64_t pos = 0; pos < kSamples; pos += kChunk) {
            cpp.reader.QXGetScaledSamples(kTarget, pos, kChunk, v.get(), t.get());
            benchmark::DoNotOptimize(v.get());
            benchmark::ClobberMemory();
        }
        const double c = Seconds(t0, Clock::now());
        t0 = Clock::now();
        size_t n = 0;
        for (py::handle tv : ch.attr("chunks")(kChunk)) n += py::len(tv.cast<py::tuple>()[1]);
        const double s = Seconds(t0, Clock::now());
        if (n != size_t(kSamples)) state.SkipWithError("chunked values");
        pairs.add(c, s);
        state.SetIterationTime(s);
    }
    rec.attr("close")();
    Report(state, pairs);
}
BENCHMARK(BM_ChunksOfAMillion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    py::scoped_interpreter python;
    py::module_::import("sys").attr("path").attr("insert")(0, QXPY_PACKAGE_DIR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
