// Conversion to HDF5: exporting 8 Float32 channels of 20 million samples
// each (640 MB of stored data) against the baseline of reading every sample
// through the reader and writing the same arrays with plain H5Dwrite calls.
// Each benchmark interleaves its conversions with baseline runs (baseline,
// export, export, baseline, ...), so that both see the same machine load,
// and reports the medians of both, the median of the per-round ratios, the
// output size, the largest sample buffer and the largest growth of the
// process's peak resident memory during a conversion.
#include <benchmark/benchmark.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Seconds of one timed run of `body`, and the growth of the peak resident
// memory while it ran.
struct Timing {
    double seconds;
    int64_t peakGrowth;
};

template <class Body>
Timing TimeOnce(const std::string& out, Body&& body) {
    Prepare(out);
    ResetPeakRss();
    const int64_t before = PeakRss();
    const auto start = std::chrono::steady_clock::now();
    body();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {s, PeakRss() - before};
}

// Reads every channel in chunks and writes a time dataset and one values
// dataset per channel with H5Dwrite into contiguous datasets.
void ReadAndPlainH5Dwrite(const std::string& src, const std::string& out) {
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
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// range(0): 1 compresses with shuffle + deflate; range(1): rounds, each a
// baseline and an export in alternating order.
void BM_ExportAgainstBaseline(benchmark::State& state) {
    const std::string src = Source(), out = Dir().file("out.h5");
    qxexport::ExportOptions o;
    o.compress = state.range(0) != 0;
    o.chunk = kChunk;
    const int rounds = int(state.range(1));
    for (auto _ : state) {
        std::vector<double> base, conv, ratios;
        int64_t peak = 0, largest = 0, outputBytes = 0, basePeak = 0;
        for (int k = 0; k < rounds; ++k) {
            Timing b{}, e{};
            auto baseline = [&] { b = TimeOnce(out, [&] { ReadAndPlainH5Dwrite(src, out); }); };
            auto exportOnce = [&] {
                e = TimeOnce(out, [&] {
                    const qxexport::ExportStats st = qxexport::ExportFile(src, out, qxexport::Format::Hdf5, o);
                    largest = std::max(largest, st.peakBufferBytes);
                });
                outputBytes = FileSize(out);
            };
            if (k % 2 == 0) baseline(), exportOnce();
            else exportOnce(), baseline();
            base.push_back(b.seconds);
            conv.push_back(e.seconds);
            ratios.push_back(e.seconds / b.seconds);
            peak = std::max(peak, e.peakGrowth);
            basePeak = std::max(basePeak, b.peakGrowth);
        }
        state.counters["baseline_median_s"] = Median(base);
        state.counters["export_median_s"] = Median(conv);
        state.counters["ratio_median"] = Median(ratios);
        state.counters["ratio_of_medians"] = Median(conv) / Median(base);
        state.counters["export_output_MB"] = double(outputBytes) / 1e6;
        state.counters["export_peak_rss_growth_MB"] = double(peak) / 1e6;
        state.counters["baseline_peak_rss_growth_MB"] = double(basePeak) / 1e6;
        state.counters["largest_buffer_MB"] = double(largest) / 1e6;
        // 64 MB plus one HDF5 chunk (kChunk doubles) per channel and the time.
        state.counters["peak_target_MB"] = 64.0 + double(kChannels + 1) * kChunk * 8 / 1e6;
        state.counters["samples"] = double(kSamples * kChannels);
    }
    state.SetLabel(o.compress ? "shuffle+deflate" : "uncompressed");
}
BENCHMARK(BM_ExportAgainstBaseline)->Args({0, 6})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportAgainstBaseline)->Args({1, 2})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
