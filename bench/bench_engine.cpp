// Data engine throughput on files the test kit writes once per process into
// a private temporary directory: synchronous samples read through the public
// reader against a plain pread loop that reads and converts the same bytes,
// asynchronous reads (one call, in chunks, and by hand), and reduced block
// reads against single reads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "SyncBenchFile.h"
#include "engine/FileFixture.h"
#include "setup/CQXOnlineInfo.h"
#include "streams/CStream.h"

namespace {

using namespace syncbench;
constexpr int kTarget = 3;  // channel read among the eight
constexpr int kChunk = 1000000;

// One asynchronous Float32 channel: 100,000 IB records of 100 positions at
// 1000 per second, record r holding AsyncCount(r) values (60 to 140, 10.0 M
// in all) spread over its interval, value i of the channel being i % 977.
constexpr int64_t kAsyncRecords = 100000;
inline int64_t AsyncCount(int64_t r) { return 60 + (r * 7919 + 13) % 81; }

// The file, and what the hand-written reader needs of its layout: IB record
// size, the channel's index record offset in a record, page header size,
// page data size, and the size and pages of "IBDATA0" and of "DBASDAT0".
struct AsyncFile {
    std::string path;
    int64_t values = 0;
    int64_t recordBytes = 0, indexAt = 0, headerBytes = 0, pageData = 0;
    int64_t ibSize = 0, segSize = 0;
    std::vector<int64_t> ibPages, segPages;
};

AsyncFile WriteAsyncFile() {
    qxkit::Recording rec;
    rec.pageDataSize = kPage;
    rec.periods = {{0, kAsyncRecords * 100}};
    std::vector<qxkit::AsyncValue> v;
    for (int64_t r = 0; r < kAsyncRecords; ++r) {
        const int64_t n = AsyncCount(r);
        for (int64_t i = 0; i < n; ++i)
            v.push_back({double(r) * 0.1 + (double(i) + 0.5) * 0.1 / double(n), {double(int64_t(v.size()) % 977)}});
    }
    AsyncFile f;
    f.values = int64_t(v.size());
    rec.Async(qxkit::Channel("Math;1;0").name("a").dataType(qxkit::dtFloat32), std::move(v));
    const auto streams = rec.Streams();
    qxkit::MultiStreamWriter w(4);
    w.header(rec.header).add(streams);
    f.path = BenchDir().file("async.dat");
    w.write(f.path);
    f.recordBytes = rec.layout().ibBytes[0];
    f.indexAt = rec.layout().channels.at(0).ibOffset[0] + rec.ChannelOf(0).ibPartBytes(0, 0) - 24;
    f.headerBytes = w.layout().pageHeaderSize;
    f.pageData = kPage;
    for (const auto& st : streams) {
        if (st.name == "IBDATA0") f.ibSize = int64_t(st.bytes.size());
        if (st.name == "DBASDAT0") f.segSize = int64_t(st.bytes.size());
    }
    f.ibPages = w.layout().pages.at("IBDATA0");
    f.segPages = w.layout().pages.at("DBASDAT0");
    return f;
}

const AsyncFile& Async() {
    static const AsyncFile f = WriteAsyncFile();
    return f;
}

// Reads bytes [at, at + len) of a stream from its pages with large preads.
struct PagedStream {
    int fd = -1;
    int64_t size = 0;
    int64_t headerBytes = 0, pageData = 0;
    std::vector<int64_t> pages;
    bool Read(int64_t at, char* out, int64_t len) const {
        while (len > 0) {
            const int64_t page = at / pageData, in = at % pageData;
            const int64_t n = std::min(len, pageData - in);
            if (page >= int64_t(pages.size())) return false;
            if (pread(fd, out, size_t(n), pages[size_t(page)] + headerBytes + in) != n) return false;
            out += n;
            at += n;
            len -= n;
        }
        return true;
    }
};

// The hand-written asynchronous read: the IB records and the segments in
// runs of 1 MiB (one pread per page a run touches), each value converted
// (scale 1, offset 0) and timed from its record's start (100 positions at
// 1000 per second) plus its offset.
class PlainAsyncReader {
public:
    PlainAsyncReader() {
        const AsyncFile& a = Async();
        recordBytes = a.recordBytes;
        indexAt = a.indexAt;
        fd = open(a.path.c_str(), O_RDONLY);
        ib = {fd, a.ibSize, a.headerBytes, a.pageData, a.ibPages};
        seg = {fd, a.segSize, a.headerBytes, a.pageData, a.segPages};
    }
    ~PlainAsyncReader() {
        if (fd >= 0) close(fd);
    }
    // Every value of the first `records` IB records; returns the count.
    int64_t ReadAll(int64_t records, double* values, double* times) {
        const int64_t kRun = int64_t(1) << 20;
        std::vector<char> ibBuf(static_cast<size_t>(kRun)), segBuf(static_cast<size_t>(kRun));
        int64_t out = 0, segAt = -1, segLen = 0;
        const int64_t perRun = kRun / recordBytes;
        for (int64_t r0 = 0; r0 < records; r0 += perRun) {
            const int64_t m = std::min(perRun, records - r0);
            if (!ib.Read(r0 * recordBytes, ibBuf.data(), m * recordBytes)) return -1;
            for (int64_t q = 0; q < m; ++q) {
                const char* rec = ibBuf.data() + q * recordBytes + indexAt;
                int32_t n;
                int64_t position;
                std::memcpy(&n, rec, 4);
                std::memcpy(&position, rec + 16, 8);
                const int64_t len = int64_t(n) * 8;
                if (segAt < 0 || position < segAt || position + len > segAt + segLen) {
                    segLen = std::max(len, std::min(kRun, seg.size - position));
                    if (int64_t(segBuf.size()) < segLen) segBuf.resize(size_t(segLen));
                    if (!seg.Read(position, segBuf.data(), segLen)) return -1;
                    segAt = position;
                }
                const char* p = segBuf.data() + (position - segAt);
                const double start = double((r0 + q) * 100) / 1000.0;
                for (int32_t i = 0; i < n; ++i) {
                    float v, t;
                    std::memcpy(&v, p + 4 * i, 4);
                    std::memcpy(&t, p + 4 * int64_t(n) + 4 * i, 4);
                    values[out] = double(v) * 1.0 + 0.0;
                    times[out] = start + double(t);
                    ++out;
                }
            }
        }
        return out;
    }

private:
    int fd = -1;
    int64_t recordBytes = 0, indexAt = 0;
    PagedStream ib, seg;
};

// Reduced mode: 100 channels, one million level-0 IB records.
const std::string& ReducedFile() {
    static const std::string path = [] {
        qxkit::Recording rec;
        rec.header = "reduced";
        rec.pageDataSize = kPage;
        rec.periods = {{0, int64_t(1000000) * 100}};
        for (int c = 0; c < 100; ++c)
            rec.Sync(qxkit::Channel("Math;1;" + std::to_string(c)).name("c" + std::to_string(c)).dataType(qxkit::dtFloat32),
                     [](int64_t, int) { return 0.0; },
                     [c](int, int64_t r) { return qxkit::Stats{double(r % 100), double(r % 100) + 2, double(c), 1.0}; });
        const std::string p = BenchDir().file("reduced.dat");
        rec.WriteMultiStream(p);
        return p;
    }();
    return path;
}

// The plain loop: reads the target channel's values of samples
// [pos, pos + count) with pread from the part of each data block, and turns
// them into scaled values and time stamps (position / sample rate).
class PlainReader {
public:
    PlainReader() : lay(Recording8().layout), fd(open(Recording8().path.c_str(), O_RDONLY)), buf(size_t(4 * kBlock)) {}
    ~PlainReader() {
        if (fd >= 0) close(fd);
    }
    bool Read(int64_t pos, int count, double* values, double* times) {
        const double scale = Scale(kTarget);
        for (int done = 0; done < count;) {
            const int64_t x = pos + done;
            const int64_t block = x / kBlock;
            const int64_t first = x % kBlock;
            const int n = int(std::min<int64_t>(kBlock - first, count - done));
            if (!ReadStream(block * lay.blockBytes + lay.parts[kTarget] + first * 4, buf.data(), int64_t(n) * 4))
                return false;
            for (int i = 0; i < n; ++i) {
                float f;
                std::memcpy(&f, buf.data() + 4 * i, 4);
                values[done + i] = double(f) * scale + kOffset;
                times[done + i] = double(x + i) / kRate;
            }
            done += n;
        }
        return true;
    }

private:
    // Bytes [at, at + len) of DBDATA, split where they cross a page.
    bool ReadStream(int64_t at, char* out, int64_t len) {
        while (len > 0) {
            const int64_t page = at / lay.pageData, in = at % lay.pageData;
            const int64_t n = std::min(len, lay.pageData - in);
            if (page >= int64_t(lay.pages.size())) return false;
            if (pread(fd, out, size_t(n), lay.pages[size_t(page)] + lay.headerBytes + in) != n) return false;
            out += n;
            at += n;
            len -= n;
        }
        return true;
    }

    Layout lay;
    int fd;
    std::vector<char> buf;
};

// The reader's channel index of the target channel, by its name.
int TargetIndex(CQXDataReader& reader) {
    std::vector<QXChannel> list(size_t(reader.QXGetChannelListCount()));
    reader.QXGetChannelList(list.data());
    const std::string name = "c" + std::to_string(kTarget);
    for (const QXChannel& c : list)
        if (name == c.name) return c.index;
    return -1;
}

struct OpenReader {
    OpenReader() {
        std::string path = Recording8().path;
        QXFileInfo info;
        reader.QXOpenDataFile(&path[0], &info);
        index = TargetIndex(reader);
    }
    CQXDataReader reader;
    int index = -1;
};

// Both sides must deliver the same bits; checked once over every sample.
bool SameOutput() {
    static const bool same = [] {
        OpenReader r;
        PlainReader plain;
        std::vector<double> v(kChunk), t(kChunk), pv(kChunk), pt(kChunk);
        if (r.index < 0 || r.reader.QXGetSamplesCount(r.index) != kSamples) return false;
        for (int64_t p = 0; p < kSamples; p += kChunk) {
            r.reader.QXGetScaledSamples(r.index, p, kChunk, v.data(), t.data());
            if (!plain.Read(p, kChunk, pv.data(), pt.data())) return false;
            if (std::memcmp(v.data(), pv.data(), kChunk * sizeof(double)) != 0 ||
                std::memcmp(t.data(), pt.data(), kChunk * sizeof(double)) != 0)
                return false;
        }
        return true;
    }();
    return same;
}

// All samples of one Float32 channel among eight, through the public reader,
// in chunks of a million values with time stamps.
void BM_SyncReader(benchmark::State& state) {
    if (!SameOutput()) {
        state.SkipWithError("reader and plain loop differ");
        return;
    }
    OpenReader r;
    std::vector<double> v(kChunk), t(kChunk);
    for (auto _ : state) {
        for (int64_t p = 0; p < kSamples; p += kChunk) {
            r.reader.QXGetScaledSamples(r.index, p, kChunk, v.data(), t.data());
            benchmark::DoNotOptimize(v.data());
            benchmark::DoNotOptimize(t.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetBytesProcessed(state.iterations() * kSamples * 4);
}
BENCHMARK(BM_SyncReader)->Unit(benchmark::kMillisecond);

// The same bytes (the channel's part of every data block) with pread at
// offsets computed from the written layout, converted the same way into the
// same amount of output.
void BM_SyncPlainLoop(benchmark::State& state) {
    if (!SameOutput()) {
        state.SkipWithError("reader and plain loop differ");
        return;
    }
    PlainReader plain;
    std::vector<double> v(kChunk), t(kChunk);
    for (auto _ : state) {
        for (int64_t p = 0; p < kSamples; p += kChunk) {
            if (!plain.Read(p, kChunk, v.data(), t.data())) state.SkipWithError("short read");
            benchmark::DoNotOptimize(v.data());
            benchmark::DoNotOptimize(t.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetBytesProcessed(state.iterations() * kSamples * 4);
}
BENCHMARK(BM_SyncPlainLoop)->Unit(benchmark::kMillisecond);

// 100,000 random sample positions of the target channel, the same in every
// run and for both sides.
const std::vector<int64_t>& RandomPositions() {
    static const std::vector<int64_t> positions = [] {
        std::mt19937_64 gen(20261224);
        std::uniform_int_distribution<int64_t> pick(0, kSamples - 1);
        std::vector<int64_t> p(100000);
        for (int64_t& x : p) x = pick(gen);
        return p;
    }();
    return positions;
}

// One sample per call at random positions through the public reader.
void BM_SingleSampleReader(benchmark::State& state) {
    if (!SameOutput()) {
        state.SkipWithError("reader and plain loop differ");
        return;
    }
    OpenReader r;
    const auto& positions = RandomPositions();
    double v = 0.0, t = 0.0;
    for (auto _ : state) {
        for (int64_t p : positions) {
            r.reader.QXGetScaledSamples(r.index, p, 1, &v, &t);
            benchmark::DoNotOptimize(v);
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(positions.size()));
}
BENCHMARK(BM_SingleSampleReader)->Unit(benchmark::kMillisecond);

// The same samples, one 4-byte pread and its conversion per call.
void BM_SingleSamplePread(benchmark::State& state) {
    if (!SameOutput()) {
        state.SkipWithError("reader and plain loop differ");
        return;
    }
    PlainReader plain;
    const auto& positions = RandomPositions();
    double v = 0.0, t = 0.0;
    for (auto _ : state) {
        for (int64_t p : positions) {
            if (!plain.Read(p, 1, &v, &t)) state.SkipWithError("short read");
            benchmark::DoNotOptimize(v);
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(positions.size()));
}
BENCHMARK(BM_SingleSamplePread)->Unit(benchmark::kMillisecond);

// The asynchronous channel opened through the public reader.
struct OpenAsync {
    OpenAsync() {
        std::string path = Async().path;
        QXFileInfo info;
        reader.QXOpenDataFile(&path[0], &info);
    }
    CQXDataReader reader;
};

// All values in one call, and in calls of `chunk` values.
void AsyncInChunks(CQXDataReader& r, int64_t total, int64_t chunk, double* v, double* t) {
    for (int64_t p = 0; p < total; p += chunk) r.QXGetScaledSamples(0, p, int(std::min(chunk, total - p)), v + p, t + p);
}

// The library's reads (one call, chunks of 100,000) and the hand-written one
// give the same bits; checked once.
bool SameAsyncOutput() {
    static const bool same = [] {
        OpenAsync a;
        const int64_t total = Async().values;
        if (a.reader.QXGetSamplesCount(0) != total) return false;
        const size_t all = static_cast<size_t>(total);
        std::vector<double> v(all), t(all), cv(all), ct(all), pv(all), pt(all);
        a.reader.QXGetScaledSamples(0, 0, int(total), v.data(), t.data());
        AsyncInChunks(a.reader, total, 100000, cv.data(), ct.data());
        PlainAsyncReader plain;
        if (plain.ReadAll(kAsyncRecords, pv.data(), pt.data()) != total) return false;
        for (int64_t i = 0; i < total; i += 99991)
            if (pv[size_t(i)] != double(float(double(i % 977)))) return false;
        const size_t bytes = size_t(total) * 8;
        return std::memcmp(v.data(), pv.data(), bytes) == 0 && std::memcmp(t.data(), pt.data(), bytes) == 0 &&
               std::memcmp(cv.data(), pv.data(), bytes) == 0 && std::memcmp(ct.data(), pt.data(), bytes) == 0;
    }();
    return same;
}

// All 10 M values of the asynchronous channel: one library call, library
// calls of 100,000 values, and the hand-written reader, in a rotating order
// in every iteration, each timed by the thread's processor time; the ratios
// are the figures to read.
void BM_AsyncReads(benchmark::State& state) {
    if (!SameAsyncOutput()) {
        state.SkipWithError("library and hand-written async reads differ");
        return;
    }
    OpenAsync a;
    PlainAsyncReader plain;
    const int64_t total = Async().values;
    std::vector<double> v(static_cast<size_t>(total)), t(static_cast<size_t>(total));
    double secs[3] = {0, 0, 0};
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            const int which = (turn + k) % 3;
            const double t0 = ThreadSeconds();
            if (which == 0) a.reader.QXGetScaledSamples(0, 0, int(total), v.data(), t.data());
            if (which == 1) AsyncInChunks(a.reader, total, 100000, v.data(), t.data());
            if (which == 2 && plain.ReadAll(kAsyncRecords, v.data(), t.data()) != total)
                state.SkipWithError("short read");
            benchmark::DoNotOptimize(v.data());
            benchmark::ClobberMemory();
            secs[which] += ThreadSeconds() - t0;
        }
        ++turn;
    }
    const double n = double(state.iterations());
    state.counters["one_call_ms"] = 1e3 * secs[0] / n;
    state.counters["chunked_ms"] = 1e3 * secs[1] / n;
    state.counters["by_hand_ms"] = 1e3 * secs[2] / n;
    state.counters["one_call/by_hand"] = secs[0] / secs[2];
    state.counters["chunked/one_call"] = secs[1] / secs[0];
}
BENCHMARK(BM_AsyncReads)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReducedBlock(benchmark::State& state) {
    enginetest::OpenedFile f(ReducedFile());
    const int chunk = 100000;
    std::vector<int> channels(100);
    for (int c = 0; c < 100; ++c) channels[size_t(c)] = c;
    std::vector<double> data(size_t(100) * chunk), ts(size_t(100) * chunk);
    for (auto _ : state) {
        for (int start = 0; start < 1000000; start += chunk)
            f.engine.GetReducedValuesBlock(channels.data(), 100, start, chunk, 0,
                                           ReducedOut::Selected(2, data.data(), ts.data()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * 100 * 1000000);
}
BENCHMARK(BM_ReducedBlock)->Unit(benchmark::kMillisecond);

// The hand-written block read: "IBDATA0" read through its container stream
// in chunks of 4,096 records, the average of every channel decoded into the
// block read's slot layout (channel k's values at k * count), with times.
class PlainReducedBlock {
public:
    explicit PlainReducedBlock(enginetest::OpenedFile& f)
        : stream(f.container->StreamByCode("IBDATA0")), recordBytes(f.setup.recordSizes->ibOffset[0]) {
        for (int c = 0; c < 100; ++c) {
            CQXChannel* ch = f.ch(c);
            offsets.push_back(ch->onlineInfo->ibOffset[0]);
            scales.push_back(ch->GetScaledValue(1.0) - ch->GetScaledValue(0.0));
            shifts.push_back(ch->GetScaledValue(0.0));
        }
        buffer.resize(size_t(4096) * size_t(recordBytes));
    }
    bool Read(int start, int count, double* data, double* times) {
        const int channels = int(offsets.size());
        for (int r0 = 0; r0 < count; r0 += 4096) {
            const int m = std::min(4096, count - r0);
            stream->Seek(int64_t(start + r0) * recordBytes, seekBeginning);
            if (stream->Read(buffer.data(), m * recordBytes) != m * recordBytes) return false;
            for (int c = 0; c < channels; ++c) {
                const char* p = buffer.data() + offsets[size_t(c)] + 8;
                double* out = data + int64_t(c) * count + r0;
                double* ts = times + int64_t(c) * count + r0;
                const double a = scales[size_t(c)], b = shifts[size_t(c)];
                for (int q = 0; q < m; ++q) {
                    float ave;
                    std::memcpy(&ave, p + int64_t(q) * recordBytes, 4);
                    out[q] = double(ave) * a + b;
                    ts[q] = double(int64_t(start + r0 + q) * 100) / 1000.0;
                }
            }
        }
        return true;
    }

private:
    CStream* stream;
    int32_t recordBytes;
    std::vector<int32_t> offsets;
    std::vector<double> scales, shifts;
    std::vector<char> buffer;
};

void BM_ReducedBlockPlain(benchmark::State& state) {
    enginetest::OpenedFile f(ReducedFile());
    const int chunk = 100000;
    std::vector<int> channels(100);
    for (int c = 0; c < 100; ++c) channels[size_t(c)] = c;
    std::vector<double> data(size_t(100) * chunk), ts(size_t(100) * chunk);
    std::vector<double> pdata(size_t(100) * chunk), pts(size_t(100) * chunk);
    PlainReducedBlock plain(f);
    // Both give the same bits for the first chunk.
    f.engine.GetReducedValuesBlock(channels.data(), 100, 0, chunk, 0, ReducedOut::Selected(2, data.data(), ts.data()));
    if (!plain.Read(0, chunk, pdata.data(), pts.data()) ||
        std::memcmp(data.data(), pdata.data(), data.size() * 8) != 0 ||
        std::memcmp(ts.data(), pts.data(), ts.size() * 8) != 0) {
        state.SkipWithError("library and hand-written block read differ");
        return;
    }
    for (auto _ : state) {
        for (int start = 0; start < 1000000; start += chunk)
            if (!plain.Read(start, chunk, pdata.data(), pts.data())) state.SkipWithError("short read");
        benchmark::DoNotOptimize(pdata.data());
    }
    state.SetItemsProcessed(state.iterations() * 100 * 1000000);
}
BENCHMARK(BM_ReducedBlockPlain)->Unit(benchmark::kMillisecond);

void BM_ReducedSingle(benchmark::State& state) {
    enginetest::OpenedFile f(ReducedFile());
    const int chunk = 100000;
    std::vector<double> data(static_cast<size_t>(chunk)), ts(static_cast<size_t>(chunk));
    for (auto _ : state) {
        for (int c = 0; c < 100; ++c)
            for (int start = 0; start < 1000000; start += chunk)
                f.engine.GetReducedValues(f.ch(c), start, chunk, ReducedOut::Selected(2, data.data(), ts.data()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * 100 * 1000000);
}
BENCHMARK(BM_ReducedSingle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
