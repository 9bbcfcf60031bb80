// Conversion to HDF5: exporting 8 Float32 channels of 20 million samples
// each (640 MB of stored data) against the baseline of reading every sample
// through the reader and writing the same arrays with plain H5Dwrite calls.
// Each run is repeated; each conversion reports its time as a ratio to the
// fastest baseline measured before it in the same run (the machine's load
// swings single runs by a factor of two), the output size, the largest sample buffer and the growth of the
// process's peak resident memory while it ran.
#include <benchmark/benchmark.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "QXExport.h"
#include "kit/Recording.h"
#include "kit/TempDir.h"

namespace {

constexpr int kChannels = 8;
constexpr int64_t kSamples = 20000000;
constexpr int kChunk = 65536;

qxkit::TempDir& Dir() {
    static qxkit::TempDir dir("qxbench-export");
    return dir;
}

const std::string& Source() {
    static const std::string path = [] {
        const std::string p = Dir().file("sync.dat");
        qxkit::Recording rec;
        rec.blockSize = 1000;
        rec.sampleRate = 1e6;
        rec.pageDataSize = 1 << 20;
        rec.periods = {{0, kSamples}};
        for (int c = 0; c < kChannels; ++c)
            rec.Sync(qxkit::Channel("Math;1;" + std::to_string(c))
                         .name("c" + std::to_string(c))
                         .dataType(qxkit::dtFloat32)
                         .scale(0.01 + c),
                     [c](int64_t x, int) { return double((x * 7919 + c * 131) % 100003) * 0.01 - 300.0; });
        rec.WriteMultiStream(p);
        return p;
    }();
    return path;
}

// Peak resident memory of the process in bytes, and a reset of it (Linux).
int64_t PeakRss() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}
void ResetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

int64_t FileSize(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Before each timed run: the one output path that every run writes is
// removed, so each run gets the page cache its predecessor gave back, and no
// dirty pages of an earlier run are left whose write-back would be charged
// to this one.
void Prepare(const std::string& out) {
    std::remove(out.c_str());
    sync();
}

double g_baselineSeconds = 0;

void Report(benchmark::State& state, double seconds, const std::string& out, int64_t peakBefore) {
    state.counters["seconds"] = seconds;
    if (g_baselineSeconds > 0) state.counters["ratio_to_baseline"] = seconds / g_baselineSeconds;
    state.counters["output_MB"] = double(FileSize(out)) / 1e6;
    state.counters["peak_rss_growth_MB"] = double(PeakRss() - peakBefore) / 1e6;
    state.counters["samples"] = double(kSamples * kChannels);
}

// One timed run: prepared outside the timing, then the peak memory reset and
// the clock started.
struct Run {
    Run(benchmark::State& state, const std::string& out) {
        state.PauseTiming();
        Prepare(out);
        state.ResumeTiming();
        ResetPeakRss();
        peakBefore = PeakRss();
        start = std::chrono::steady_clock::now();
    }
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
    int64_t peakBefore = 0;
    std::chrono::steady_clock::time_point start;
};

// Reads every channel in chunks and writes a time dataset and one values
// dataset per channel with H5Dwrite into contiguous datasets.
void BM_ReadAndPlainH5Dwrite(benchmark::State& state) {
    const std::string src = Source(), out = Dir().file("out.h5");
    for (auto _ : state) {
        Run run(state, out);
        CQXDataReader r;
        std::vector<char> name(src.begin(), src.end());
        name.push_back(0);
        QXFileInfo info;
        r.QXOpenDataFile(name.data(), &info);
        hid_t f = H5Fcreate(out.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        hsize_t dims = hsize_t(kSamples);
        hid_t space = H5Screate_simple(1, &dims, nullptr);
        std::vector<double> values(kChunk + 1), times(kChunk + 1);
        for (int c = 0; c < kChannels; ++c) {
            hid_t dv = H5Dcreate2(f, ("v" + std::to_string(c)).c_str(), H5T_NATIVE_DOUBLE, space, H5P_DEFAULT,
                                  H5P_DEFAULT, H5P_DEFAULT);
            hid_t dt = c == 0 ? H5Dcreate2(f, "time", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT)
                              : -1;
            for (int64_t pos = 0; pos < kSamples; pos += kChunk) {
                const hsize_t n = hsize_t(std::min<int64_t>(kChunk, kSamples - pos)), start = hsize_t(pos);
                r.QXGetScaledSamples(c, pos, int(n), values.data(), c == 0 ? times.data() : nullptr);
                hid_t mem = H5Screate_simple(1, &n, nullptr);
                H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &n, nullptr);
                H5Dwrite(dv, H5T_NATIVE_DOUBLE, mem, space, H5P_DEFAULT, values.data());
                if (dt >= 0) H5Dwrite(dt, H5T_NATIVE_DOUBLE, mem, space, H5P_DEFAULT, times.data());
                H5Sclose(mem);
            }
            H5Dclose(dv);
            if (dt >= 0) H5Dclose(dt);
        }
        H5Sclose(space);
        H5Fclose(f);
        r.QXCloseDataFile();
        const double s = run.seconds();
        if (g_baselineSeconds == 0 || s < g_baselineSeconds) g_baselineSeconds = s;
        Report(state, s, out, run.peakBefore);
    }
}
BENCHMARK(BM_ReadAndPlainH5Dwrite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_ExportHdf5(benchmark::State& state) {
    const std::string src = Source(), out = Dir().file("out.h5");
    qxexport::ExportOptions o;
    o.compress = state.range(0) != 0;
    o.chunk = int(state.range(1));
    for (auto _ : state) {
        Run run(state, out);
        const qxexport::ExportStats stats = qxexport::ExportFile(src, out, qxexport::Format::Hdf5, o);
        Report(state, run.seconds(), out, run.peakBefore);
        state.counters["largest_buffer_MB"] = double(stats.peakBufferBytes) / 1e6;
    }
    state.SetLabel(o.compress ? "shuffle+deflate" : "uncompressed");
}
BENCHMARK(BM_ExportHdf5)->Args({0, kChunk})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ExportHdf5)->Args({1, kChunk})->Unit(benchmark::kMillisecond)->Iterations(1);
// The baseline once more, to show how much the machine's load moved it.
BENCHMARK(BM_ReadAndPlainH5Dwrite)->Name("BM_ReadAndPlainH5Dwrite_again")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
