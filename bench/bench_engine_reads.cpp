// Reads of a recording of eight Float32 channels, 20 million samples each,
// against hand-written floors measured in the same run:
// - every channel over the same positions, in chunks of a million values,
//   through QXGetScaledSamplesBlock (one pass over the data blocks) and
//   through eight QXGetScaledSamples calls per chunk, against one sequential
//   pread of the DBDATA stream's bytes page after page, and against those
//   bytes decoded by a plain loop into the same outputs, and against filling
//   those outputs alone (what writing 1.44 GB of doubles costs, with plain
//   stores and with stores that bypass the caches), and against the floor of
//   the whole job: the sequential bytes plus the output writes past the
//   caches, nothing converted;
// - 100,000 single-sample calls at random positions, on the recording
//   with DBDATA found along its page chain and on the same recording with
//   DBDATA in the page table, and 100,000 calls each within +-1,000 samples
//   of the previous one, against one 4-byte pread and a conversion per
//   position.
//
// The recordings are written once per process into a private temporary
// directory, removed when the process ends.
//
// Every iteration runs the contenders in a rotating order, each timed by the
// processor time of the thread (user and system), and reports their times
// and ratios as counters; run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true and take the median row.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "SyncBenchFile.h"

namespace {

using namespace syncbench;
constexpr int kChunk = 1000000;

// The floor: every byte of DBDATA, read in order with one pread per page.
class SequentialBytes {
public:
    SequentialBytes() : lay(Recording8().layout), fd(open(Recording8().path.c_str(), O_RDONLY)), buf(size_t(lay.pageData)) {}
    ~SequentialBytes() {
        if (fd >= 0) close(fd);
    }
    // Calls f(streamOffset, bytes, n) for each page; false on a short read.
    template <class F>
    bool Read(F&& f) {
        int64_t done = 0;
        for (size_t p = 0; p < lay.pages.size() && done < lay.streamBytes; ++p) {
            const int64_t n = std::min(lay.pageData, lay.streamBytes - done);
            if (pread(fd, buf.data(), size_t(n), lay.pages[p] + lay.headerBytes) != n) return false;
            f(done, buf.data(), n);
            done += n;
        }
        return done == lay.streamBytes;
    }
    const Layout lay;

private:
    int fd;
    std::vector<char> buf;
};

struct Outputs {
    std::vector<std::vector<double>> values{kChannels, std::vector<double>(size_t(kChunk))};
    std::vector<double> times = std::vector<double>(size_t(kChunk));
    std::vector<double*> data, timeStamps;
    Outputs() {
        for (auto& v : values) data.push_back(v.data());
        timeStamps.assign(kChannels, nullptr);
        timeStamps[0] = times.data();  // one srDiv: one time array
    }
};

struct Opened {
    explicit Opened(const File& file = Recording8()) {
        std::string path = file.path;
        QXFileInfo info;
        reader.QXOpenDataFile(&path[0], &info);
    }
    CQXDataReader reader;
    int channels[kChannels] = {0, 1, 2, 3, 4, 5, 6, 7};
};

void OnePass(Opened& f, Outputs& o) {
    for (int64_t p = 0; p < kSamples; p += kChunk) {
        f.reader.QXGetScaledSamplesBlock(f.channels, kChannels, p, kChunk, o.data.data(), o.timeStamps.data());
        benchmark::ClobberMemory();
    }
}

void Separate(Opened& f, Outputs& o) {
    for (int64_t p = 0; p < kSamples; p += kChunk) {
        for (int c = 0; c < kChannels; ++c)
            f.reader.QXGetScaledSamples(c, p, kChunk, o.data[size_t(c)], o.timeStamps[size_t(c)]);
        benchmark::ClobberMemory();
    }
}

bool Sequential(SequentialBytes& s) {
    uint64_t sum = 0;
    const bool ok = s.Read([&](int64_t, const char* b, int64_t n) { sum += uint8_t(b[0]) + uint8_t(b[n - 1]); });
    benchmark::DoNotOptimize(sum);
    return ok;
}

// The floor of the whole job: the same sequential bytes gathered into a
// window of 25 whole blocks (as large as a page) and decoded from there by a
// plain loop into the same outputs (eight value arrays and one time array
// per chunk of a million samples).
bool DecodedSequential(SequentialBytes& s, Outputs& o, std::vector<char>& window) {
    constexpr int64_t kWindowBlocks = 25;
    const int64_t B = s.lay.blockBytes;
    window.resize(size_t(kWindowBlocks * B));
    int64_t filled = 0;
    int64_t sample = 0;  // first sample of the window
    auto decode = [&]() {
        const int64_t at = sample % kChunk;
        for (int c = 0; c < kChannels; ++c) {
            const double scale = Scale(c);
            double* out = o.values[size_t(c)].data() + at;
            for (int64_t b = 0; b < kWindowBlocks; ++b) {
                const char* part = window.data() + b * B + s.lay.parts[size_t(c)];
                double* to = out + b * kBlock;
                for (int i = 0; i < kBlock; ++i) {
                    float f;
                    std::memcpy(&f, part + 4 * i, 4);
                    to[i] = double(f) * scale + kOffset;
                }
            }
        }
        double* times = o.times.data() + at;
        for (int64_t i = 0; i < kWindowBlocks * kBlock; ++i) times[i] = double(sample + i) / kRate;
        sample += kWindowBlocks * kBlock;
        if (sample % kChunk == 0) benchmark::ClobberMemory();
    };
    const bool ok = s.Read([&](int64_t, const char* b, int64_t n) {
        while (n > 0) {
            const int64_t take = std::min(n, int64_t(window.size()) - filled);
            std::memcpy(window.data() + filled, b, size_t(take));
            filled += take;
            b += take;
            n -= take;
            if (filled == int64_t(window.size())) {
                decode();
                filled = 0;
            }
        }
    });
    return ok && filled == 0;
}

// What writing the outputs alone costs: every chunk's eight value arrays and
// its time array filled, nothing read.
void OutputsOnly(Outputs& o) {
    for (int64_t p = 0; p < kSamples; p += kChunk) {
        for (auto& v : o.values) std::fill(v.begin(), v.end(), double(p));
        std::fill(o.times.begin(), o.times.end(), double(p));
        benchmark::ClobberMemory();
    }
}

// Writes n copies of v at out with stores that bypass the caches, the way
// the one-pass read writes outputs this large.
void StreamFill(double* out, int64_t n, double v) {
    const __m128d x = _mm_set1_pd(v);
    int64_t i = 0;
    if (n > 0 && (reinterpret_cast<uintptr_t>(out) & 15) != 0) out[i++] = v;
    for (; i + 2 <= n; i += 2) _mm_stream_pd(out + i, x);
    for (; i < n; ++i) out[i] = v;
}

// The same outputs filled with those stores, nothing read.
void OutputsStreamed(Outputs& o) {
    for (int64_t p = 0; p < kSamples; p += kChunk) {
        for (auto& v : o.values) StreamFill(v.data(), kChunk, double(p));
        StreamFill(o.times.data(), kChunk, double(p));
        _mm_sfence();
        benchmark::ClobberMemory();
    }
}

// The floor of the whole job: the sequential bytes, and after each page the
// doubles its samples give (a value per channel and a time per position)
// written past the caches into the same outputs, chunk after chunk. Nothing
// is converted.
bool Floor(SequentialBytes& s, Outputs& o) {
    int64_t at = 0;  // position inside the chunk
    const bool ok = s.Read([&](int64_t, const char* b, int64_t n) {
        const double v = double(uint8_t(b[0]));
        for (int64_t m = n / (4 * kChannels); m > 0;) {
            const int64_t take = std::min(m, int64_t(kChunk) - at);
            for (auto& x : o.values) StreamFill(x.data() + at, take, v);
            StreamFill(o.times.data() + at, take, v);
            at = (at + take) % kChunk;
            m -= take;
            if (at == 0) benchmark::ClobberMemory();
        }
    });
    _mm_sfence();
    return ok;
}

// Once per run: the one-pass read equals the eight single reads, and the
// sequential bytes hold exactly those values (stored float * scale +
// offset, at the channels' parts of every block).
bool Checked() {
    static const bool ok = [] {
        Opened f;
        if (f.reader.QXGetChannelListCount() != kChannels) return false;
        for (int c = 0; c < kChannels; ++c)
            if (f.reader.QXGetSamplesCount(c) != kSamples) return false;
        SequentialBytes seq;
        std::vector<char> stream(size_t(seq.lay.streamBytes));
        if (!seq.Read([&](int64_t at, const char* b, int64_t n) { std::memcpy(&stream[size_t(at)], b, size_t(n)); }))
            return false;
        Outputs block, single;
        for (int64_t p = 0; p < kSamples; p += kChunk) {
            f.reader.QXGetScaledSamplesBlock(f.channels, kChannels, p, kChunk, block.data.data(),
                                             block.timeStamps.data());
            for (int c = 0; c < kChannels; ++c) {
                f.reader.QXGetScaledSamples(c, p, kChunk, single.data[size_t(c)], single.timeStamps[size_t(c)]);
                if (std::memcmp(block.data[size_t(c)], single.data[size_t(c)], kChunk * sizeof(double)) != 0)
                    return false;
                for (int i = 0; i < kChunk; ++i) {
                    const int64_t x = p + i;
                    float stored;
                    std::memcpy(&stored,
                                &stream[size_t(seq.lay.SampleAt(c, x))],
                                4);
                    if (block.values[size_t(c)][size_t(i)] != double(stored) * Scale(c) + kOffset) return false;
                }
            }
            if (std::memcmp(block.times.data(), single.times.data(), kChunk * sizeof(double)) != 0) return false;
            for (int i = 0; i < kChunk; ++i)
                if (block.times[size_t(i)] != double(p + i) / kRate) return false;
        }
        // The plain decoding loop gives the same last chunk.
        Outputs plain;
        std::vector<char> window;
        if (!DecodedSequential(seq, plain, window)) return false;
        for (int c = 0; c < kChannels; ++c)
            if (std::memcmp(plain.data[size_t(c)], block.data[size_t(c)], kChunk * sizeof(double)) != 0) return false;
        if (std::memcmp(plain.times.data(), block.times.data(), kChunk * sizeof(double)) != 0) return false;
        return true;
    }();
    return ok;
}

void BM_AllChannelsOnePass(benchmark::State& state) {
    if (!Checked()) {
        state.SkipWithError("one-pass read, single reads and the stream's bytes differ");
        return;
    }
    Opened f;
    Outputs o;
    SequentialBytes seq;
    std::vector<char> window;
    // One pass, separate reads, sequential bytes, bytes decoded, outputs
    // only, outputs only past the caches, the floor.
    constexpr int kContenders = 7;
    double t[kContenders] = {};
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < kContenders; ++k) {
            const int which = (turn + k) % kContenders;
            const double t0 = ThreadSeconds();
            if (which == 0) OnePass(f, o);
            if (which == 1) Separate(f, o);
            if (which == 2 && !Sequential(seq)) state.SkipWithError("short read");
            if (which == 3 && !DecodedSequential(seq, o, window)) state.SkipWithError("short read");
            if (which == 4) OutputsOnly(o);
            if (which == 5) OutputsStreamed(o);
            if (which == 6 && !Floor(seq, o)) state.SkipWithError("short read");
            t[which] += ThreadSeconds() - t0;
        }
        ++turn;
    }
    const double n = double(state.iterations());
    state.counters["onepass_ms"] = 1e3 * t[0] / n;
    state.counters["separate_ms"] = 1e3 * t[1] / n;
    state.counters["sequential_ms"] = 1e3 * t[2] / n;
    state.counters["decoded_ms"] = 1e3 * t[3] / n;
    state.counters["outputs_ms"] = 1e3 * t[4] / n;
    state.counters["outputs_streamed_ms"] = 1e3 * t[5] / n;
    state.counters["floor_ms"] = 1e3 * t[6] / n;
    state.counters["onepass/floor"] = t[0] / t[6];
    state.counters["floor/sequential"] = t[6] / t[2];
    state.counters["onepass/sequential"] = t[0] / t[2];
    state.counters["separate/sequential"] = t[1] / t[2];
    state.counters["onepass/decoded"] = t[0] / t[3];
    state.counters["decoded/sequential"] = t[3] / t[2];
}
BENCHMARK(BM_AllChannelsOnePass)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

constexpr int kCalls = 100000;
constexpr int kPointChannel = 3;

// Random sample positions, the same in every run.
const std::vector<int64_t>& PointPositions() {
    static const std::vector<int64_t> positions = [] {
        std::vector<int64_t> p(kCalls);
        uint64_t x = 88172645463325252ull;
        for (int64_t& v : p) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = int64_t(x % uint64_t(kSamples));
        }
        return p;
    }();
    return positions;
}

// The floor of a single-sample call: one 4-byte pread at the offset the
// layout gives, and the conversion.
class PointReader {
public:
    explicit PointReader(const File& file) : lay(file.layout), fd(open(file.path.c_str(), O_RDONLY)) {}
    ~PointReader() {
        if (fd >= 0) close(fd);
    }
    bool Read(int64_t x, double* value, double* time) {
        const int64_t at = lay.SampleAt(channel, x);
        float f;
        if (pread(fd, &f, 4, lay.FileOffset(at)) != 4)
            return false;
        *value = double(f) * Scale(channel) + kOffset;
        *time = double(x) / kRate;
        return true;
    }
    int channel = 0;

private:
    const Layout lay;
    int fd;
};

// Positions each within +-1,000 samples of the one before, the same in
// every run: a cursor moved about, a search around an event.
const std::vector<int64_t>& NearbyPositions() {
    static const std::vector<int64_t> positions = [] {
        std::vector<int64_t> p(kCalls);
        uint64_t x = 0x2545F4914F6CDD1Dull;
        int64_t at = kSamples / 2;
        for (int64_t& v : p) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            at = std::clamp<int64_t>(at + int64_t(x % 2001) - 1000, 0, kSamples - 1);
            v = at;
        }
        return p;
    }();
    return positions;
}

// Once per file and list of positions: every single-sample call gives the
// plain pread's value and time.
bool PointChecked(const File& file, int channel, const std::vector<int64_t>& positions) {
    Opened f(file);
    PointReader plain(file);
    plain.channel = channel;
    for (int64_t x : positions) {
        double v = 0, t = 0, pv = 1, pt = 1;
        f.reader.QXGetScaledSamples(channel, x, 1, &v, &t);
        if (!plain.Read(x, &pv, &pt) || std::memcmp(&v, &pv, 8) != 0 || std::memcmp(&t, &pt, 8) != 0) return false;
    }
    return true;
}

// Calls QXGetScaledSamples(ch, pos, 1, ...) at the given positions against
// one pread and a conversion per position, in a rotating order.
void SingleSampleCalls(benchmark::State& state, const File& file, int channel, const std::vector<int64_t>& positions) {
    if (!PointChecked(file, channel, positions)) {
        state.SkipWithError("single-sample calls and the plain preads differ");
        return;
    }
    Opened f(file);
    PointReader plain(file);
    plain.channel = channel;
    double tLib = 0, tPlain = 0;
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool lib = (turn + k) % 2 == 0;
            double v = 0, t = 0;
            const double t0 = ThreadSeconds();
            if (lib) {
                for (int64_t x : positions) {
                    f.reader.QXGetScaledSamples(channel, x, 1, &v, &t);
                    benchmark::DoNotOptimize(v);
                }
            } else {
                for (int64_t x : positions) {
                    if (!plain.Read(x, &v, &t)) state.SkipWithError("short read");
                    benchmark::DoNotOptimize(v);
                }
            }
            (lib ? tLib : tPlain) += ThreadSeconds() - t0;
        }
        ++turn;
    }
    const double n = double(state.iterations());
    state.counters["library_ms"] = 1e3 * tLib / n;
    state.counters["pread_ms"] = 1e3 * tPlain / n;
    state.counters["library/pread"] = tLib / tPlain;
}

// 100,000 calls at random positions of the eight-channel recording (640 MB);
// argument 0: DBDATA found along its page chain, 1: listed in the page table.
void BM_SingleSampleCalls(benchmark::State& state) {
    SingleSampleCalls(state, Recording8(state.range(0) != 0), kPointChannel, PointPositions());
}
BENCHMARK(BM_SingleSampleCalls)->ArgName("table")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// 100,000 calls each within +-1,000 samples of the previous one; argument:
// channels of the recording (1: the channel's samples lie one after the
// other in DBDATA; 8: each data block holds 4,000 bytes of it among 32,000).
void BM_NearbySingleSampleCalls(benchmark::State& state) {
    const bool one = state.range(0) == 1;
    SingleSampleCalls(state, one ? Recording1() : Recording8(), one ? 0 : kPointChannel, NearbyPositions());
}
BENCHMARK(BM_NearbySingleSampleCalls)->ArgName("channels")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

// Single-sample calls on a recording of 10,000 storing periods (200 samples
// each, gaps of 137) against the same calls on one of a single period over
// the same positions, so that both read the same stretch of the file at
// random (a random pread over a larger file costs more): the period of a
// position is found by a binary search over cached running counts, so the
// cost per call must not grow with the number of periods.
constexpr int64_t kPerPeriod = 200;
constexpr int64_t kGap = 137;
constexpr int kManyPeriods = 10000;

qxkit::Recording PeriodsRecording(int periods) {
    qxkit::Recording rec;
    rec.blockSize = kBlock;
    rec.sampleRate = kRate;
    if (periods == 1)
        rec.periods = {{11, 11 + kManyPeriods * (kPerPeriod + kGap) - kGap}};
    else
        for (int64_t p = 0; p < periods; ++p)
            rec.periods.push_back({p * (kPerPeriod + kGap) + 11, p * (kPerPeriod + kGap) + 11 + kPerPeriod});
    rec.Sync(qxkit::Channel("Math;1;0").name("v").dataType(qxkit::dtFloat32).scale(0.5).offset(1.0),
             [](int64_t x, int) { return double(Value(x, 0)); });
    return rec;
}

std::string PeriodsFile(int periods) { return BenchDir().file("periods" + std::to_string(periods) + ".dat"); }

// Once per run: each file holds its samples, and single calls give the
// kit's values and times at positions all over the recording.
bool PeriodsChecked() {
    static const bool ok = [] {
        for (int periods : {1, kManyPeriods}) {
            qxkit::Recording rec = PeriodsRecording(periods);
            const std::string path = PeriodsFile(periods);
            rec.WriteMultiStream(path);
            CQXDataReader r;
            std::string name = path;
            QXFileInfo info;
            r.QXOpenDataFile(&name[0], &info);
            const std::vector<int64_t> pos = rec.SyncPositions(0);
            if (r.QXGetSamplesCount(0) != int64_t(pos.size())) return false;
            for (int64_t i = 0; i < int64_t(pos.size()); i += 997) {
                double v = 0, t = 0;
                r.QXGetScaledSamples(0, i, 1, &v, &t);
                if (v != double(Value(pos[size_t(i)], 0)) * 0.5 + 1.0 || t != double(pos[size_t(i)]) / kRate)
                    return false;
            }
        }
        return true;
    }();
    return ok;
}

void BM_SingleSampleManyPeriods(benchmark::State& state) {
    if (!PeriodsChecked()) {
        state.SkipWithError("single-sample calls and the kit's values differ");
        return;
    }
    CQXDataReader readers[2];
    std::vector<int64_t> positions[2];
    for (int k = 0; k < 2; ++k) {
        std::string path = PeriodsFile(k == 0 ? 1 : kManyPeriods);
        QXFileInfo info;
        readers[k].QXOpenDataFile(&path[0], &info);
        // The same random fractions of each recording's samples.
        const uint64_t total = uint64_t(readers[k].QXGetSamplesCount(0));
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < kCalls; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            positions[k].push_back(int64_t(double(x >> 11) * 0x1.0p-53 * double(total)));
        }
    }
    double t[2] = {0, 0};
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int which = (turn + k) % 2;
            CQXDataReader& r = readers[which];
            double v = 0, ts = 0;
            const double t0 = ThreadSeconds();
            for (int64_t p : positions[which]) {
                r.QXGetScaledSamples(0, p, 1, &v, &ts);
                benchmark::DoNotOptimize(v);
            }
            t[which] += ThreadSeconds() - t0;
        }
        ++turn;
    }
    const double n = double(state.iterations());
    state.counters["one_period_ms"] = 1e3 * t[0] / n;
    state.counters["periods_10000_ms"] = 1e3 * t[1] / n;
    state.counters["many/one"] = t[1] / t[0];
}
BENCHMARK(BM_SingleSampleManyPeriods)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
