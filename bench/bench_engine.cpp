// Data engine throughput on files written once to /tmp by the test kit:
// synchronous samples read through the public reader against a plain pread
// loop that reads and converts the same bytes, chunked asynchronous reads,
// and reduced block reads against single reads.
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
const char* const kAsyncFile = "/tmp/qx_bench_async2.dat";
const char* const kAsyncLayout = "/tmp/qx_bench_async2.layout";
const char* const kReducedFile = "/tmp/qx_bench_reduced.dat";

// One asynchronous Float32 channel, 10 million values, 100 per IB record;
// written once with the layout the hand-written reader needs: IB record
// size, the channel's index record offset in a record, page header size,
// page data size, then the pages of "IBDATA0" and of "DBASDAT0".
void WriteAsyncFile() {
    if (Exists(kAsyncFile) && Exists(kAsyncLayout)) return;
    qxkit::Recording rec;
    rec.pageDataSize = kPage;
    rec.periods = {{0, 10000000}};
    std::vector<qxkit::AsyncValue> v;
    v.reserve(10000000);
    for (int64_t i = 0; i < 10000000; ++i) v.push_back({double(i) * 0.001 + 0.0004, {double(i % 977)}});
    rec.Async(qxkit::Channel("Math;1;0").name("a").dataType(qxkit::dtFloat32), std::move(v));
    const auto streams = rec.Streams();
    qxkit::MultiStreamWriter w(4);
    w.header(rec.header).add(streams);
    w.write(kAsyncFile);
    std::ofstream out(kAsyncLayout);
    out << rec.layout().ibBytes[0] << " "
        << rec.layout().channels.at(0).ibOffset[0] + rec.ChannelOf(0).ibPartBytes(0, 0) - 24 << " "
        << w.layout().pageHeaderSize << " " << kPage << "\n";
    for (const char* name : {"IBDATA0", "DBASDAT0"}) {
        int64_t size = 0;
        for (const auto& st : streams)
            if (st.name == name) size = int64_t(st.bytes.size());
        const auto& pages = w.layout().pages.at(name);
        out << size << " " << pages.size();
        for (int64_t off : pages) out << " " << off;
        out << "\n";
    }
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
// runs of 1 MiB, each value converted (scale 1, offset 0) and timed from its
// record's start (100 positions at 1000 per second) plus its offset.
class PlainAsyncReader {
public:
    PlainAsyncReader() {
        std::ifstream in(kAsyncLayout);
        int64_t header = 0, pageData = 0;
        in >> recordBytes >> indexAt >> header >> pageData;
        fd = open(kAsyncFile, O_RDONLY);
        for (PagedStream* s : {&ib, &seg}) {
            size_t n = 0;
            in >> s->size >> n;
            s->pages.resize(n);
            for (int64_t& off : s->pages) in >> off;
            s->fd = fd;
            s->headerBytes = header;
            s->pageData = pageData;
        }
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

// The plain loop: reads the target channel's values of samples
// [pos, pos + count) with pread from the part of each data block, and turns
// them into scaled values and time stamps (position / sample rate).
class PlainReader {
public:
    PlainReader() : lay(ReadLayout()), fd(open(kFile, O_RDONLY)), buf(size_t(4 * kBlock)) {}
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
        std::string path = kFile;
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
        WriteFile();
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

// The library's one-call read of every value and the hand-written one give
// the same bits; checked once.
bool SameAsyncOutput() {
    static const bool same = [] {
        WriteAsyncFile();
        enginetest::OpenedFile f(kAsyncFile);
        CQXChannel* ch = f.ch(0);
        const int64_t total = f.engine.GetSamplesCount(ch);
        std::vector<double> v(static_cast<size_t>(total)), t(static_cast<size_t>(total)), pv(static_cast<size_t>(total)),
            pt(static_cast<size_t>(total));
        if (f.engine.GetSamples(ch, 0, int(total), v.data(), t.data(), Scaled) != total) return false;
        PlainAsyncReader plain;
        if (plain.ReadAll(total / 100, pv.data(), pt.data()) != total) return false;
        return std::memcmp(v.data(), pv.data(), size_t(total) * 8) == 0 &&
               std::memcmp(t.data(), pt.data(), size_t(total) * 8) == 0;
    }();
    return same;
}

// All values of the asynchronous channel, hand-written: large preads of the
// IB records and segments, decoded.
void BM_AsyncPlainReads(benchmark::State& state) {
    if (!SameAsyncOutput()) {
        state.SkipWithError("library and hand-written async read differ");
        return;
    }
    PlainAsyncReader plain;
    const int64_t total = 10000000;
    std::vector<double> v(static_cast<size_t>(total)), t(static_cast<size_t>(total));
    for (auto _ : state) {
        if (plain.ReadAll(total / 100, v.data(), t.data()) != total) state.SkipWithError("short read");
        benchmark::DoNotOptimize(v.data());
        benchmark::DoNotOptimize(t.data());
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_AsyncPlainReads)->Unit(benchmark::kMillisecond);

void BM_AsyncChunked(benchmark::State& state) {
    if (!SameAsyncOutput()) {
        state.SkipWithError("library and hand-written async read differ");
        return;
    }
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
    WriteReducedFile();
    enginetest::OpenedFile f(kReducedFile);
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
    WriteReducedFile();
    enginetest::OpenedFile f(kReducedFile);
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
