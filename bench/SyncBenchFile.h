// The synchronous benchmark recordings shared by the engine benchmarks:
// Float32 channels of 20 million samples each at 1 MHz, blocks of 1000
// positions, one storing period, DBDATA in pages of 1 MiB. The test kit
// writes each once per process into a private temporary directory, removed
// when the process ends, and keeps where its bytes lie, so that the
// hand-written baselines can read the same bytes without the library.
//
//   const syncbench::File& f = syncbench::Recording8();        // 8 channels, 640 MB, page chain only
//   const syncbench::File& t = syncbench::Recording8(true);    // the same with DBDATA in the page table
//   const syncbench::File& one = syncbench::Recording1();      // 1 channel, 80 MB
#ifndef QX_BENCH_SYNCBENCHFILE_H
#define QX_BENCH_SYNCBENCHFILE_H

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/MultiStreamWriter.h"
#include "kit/Recording.h"
#include "kit/TempDir.h"

namespace syncbench {

constexpr int kChannels = 8;
constexpr int kBlock = 1000;
constexpr int64_t kSamples = 20000000;
constexpr double kRate = 1e6;
constexpr int32_t kPage = 1 << 20;

// Channel c stores Value(x, c) at position x and scales it by
// value * Scale(c) + kOffset (the plain linear rule of the math group).
inline float Value(int64_t x, int c) { return float(double((x * 7919 + c * 131) % 100003) * 0.01 - 300.0); }
constexpr double kScaleBase = 0.0137;
constexpr double kOffset = -4.2;
inline double Scale(int c) { return kScaleBase + c; }

// DBDATA as the writer laid it out: blocks of blockBytes, channel c's part
// of a block at parts[c]; DBDATA byte b lies in page b / pageData, headerBytes
// after the file offset pages[b / pageData].
struct Layout {
    int64_t blockBytes = 0;
    int64_t headerBytes = 0;
    int64_t pageData = 0;
    int64_t streamBytes = 0;
    std::vector<int64_t> parts;
    std::vector<int64_t> pages;

    // DBDATA offset of sample x of channel c.
    int64_t SampleAt(int c, int64_t x) const {
        return x / kBlock * blockBytes + parts[size_t(c)] + x % kBlock * 4;
    }
    // File offset of DBDATA byte b.
    int64_t FileOffset(int64_t b) const { return pages[size_t(b / pageData)] + headerBytes + b % pageData; }
};

struct File {
    std::string path;
    int channels = 0;
    Layout layout;
};

// Seconds of processor time of the calling thread, in user and in system
// code: the contenders of a benchmark are timed with it, so that on a shared
// machine the time another process holds the processor is not counted
// against either side.
inline double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The process's private directory for benchmark recordings; removed with
// everything in it when the process ends.
inline const qxkit::TempDir& BenchDir() {
    static const qxkit::TempDir dir("qxbench");
    return dir;
}

inline File Write(const std::string& name, int channels, bool table) {
    qxkit::Recording rec;
    rec.blockSize = kBlock;
    rec.sampleRate = kRate;
    rec.pageDataSize = kPage;
    rec.periods = {{0, kSamples}};
    for (int c = 0; c < channels; ++c)
        rec.Sync(qxkit::Channel("Math;1;" + std::to_string(c))
                     .name("c" + std::to_string(c))
                     .dataType(qxkit::dtFloat32)
                     .scale(Scale(c))
                     .offset(kOffset),
                 [c](int64_t x, int) { return double(Value(x, c)); });
    std::vector<qxkit::StreamData> streams = rec.Streams();
    for (qxkit::StreamData& s : streams)
        if (s.name == "DBDATA") s.fast = table;
    qxkit::MultiStreamWriter w(4);
    w.header(rec.header).add(streams);
    File f;
    f.path = BenchDir().file(name);
    f.channels = channels;
    w.write(f.path);
    f.layout.blockBytes = rec.layout().dbBytes;
    f.layout.headerBytes = w.layout().pageHeaderSize;
    f.layout.pageData = kPage;
    f.layout.streamBytes = rec.layout().dbBytes * (kSamples / kBlock);
    for (int c = 0; c < channels; ++c) f.layout.parts.push_back(rec.layout().channels.at(size_t(c)).dbOffset);
    f.layout.pages = w.layout().pages.at("DBDATA");
    return f;
}

// Eight channels (640 MB of samples); with `table` DBDATA is listed in the
// page table and its chain says so (next page -2), else its pages are found
// along their chain only.
inline const File& Recording8(bool table = false) {
    if (table) {
        static const File f = Write("sync8-table.dat", kChannels, true);
        return f;
    }
    static const File f = Write("sync8.dat", kChannels, false);
    return f;
}

// One channel: its samples lie one after the other in DBDATA.
inline const File& Recording1() {
    static const File f = Write("sync1.dat", 1, false);
    return f;
}

}  // namespace syncbench

#endif
