// The synchronous benchmark recording shared by the engine benchmarks: eight
// Float32 channels of 20 million samples each at 1 MHz, blocks of 1000
// positions, one storing period, DBDATA in pages of 1 MiB. The test kit
// writes it once to /tmp, together with where its bytes lie, so that the
// hand-written baselines can read the same bytes without the library.
#ifndef QX_BENCH_SYNCBENCHFILE_H
#define QX_BENCH_SYNCBENCHFILE_H

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "kit/MultiStreamWriter.h"
#include "kit/Recording.h"

namespace syncbench {

constexpr int kChannels = 8;
constexpr int kBlock = 1000;
constexpr int64_t kSamples = 20000000;
constexpr double kRate = 1e6;
constexpr int32_t kPage = 1 << 20;
const char* const kFile = "/tmp/qx_bench_sync8.dat";
const char* const kLayoutFile = "/tmp/qx_bench_sync8.layout";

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

inline bool Exists(const char* p) {
    struct stat st;
    return stat(p, &st) == 0 && st.st_size > 0;
}

// Writes the recording and its layout unless both are there.
inline void WriteFile() {
    if (Exists(kFile) && Exists(kLayoutFile)) return;
    qxkit::Recording rec;
    rec.blockSize = kBlock;
    rec.sampleRate = kRate;
    rec.pageDataSize = kPage;
    rec.periods = {{0, kSamples}};
    for (int c = 0; c < kChannels; ++c)
        rec.Sync(qxkit::Channel("Math;1;" + std::to_string(c))
                     .name("c" + std::to_string(c))
                     .dataType(qxkit::dtFloat32)
                     .scale(Scale(c))
                     .offset(kOffset),
                 [c](int64_t x, int) { return double(Value(x, c)); });
    qxkit::MultiStreamWriter w(4);
    w.header(rec.header).add(rec.Streams());
    w.write(kFile);
    std::ofstream out(kLayoutFile);
    out << rec.layout().dbBytes << " " << w.layout().pageHeaderSize << " " << kPage << " "
        << rec.layout().dbBytes * (kSamples / kBlock) << "\n";
    for (int c = 0; c < kChannels; ++c) out << rec.layout().channels.at(size_t(c)).dbOffset << "\n";
    for (int64_t off : w.layout().pages.at("DBDATA")) out << off << "\n";
}

inline Layout ReadLayout() {
    Layout l;
    std::ifstream in(kLayoutFile);
    in >> l.blockBytes >> l.headerBytes >> l.pageData >> l.streamBytes;
    l.parts.resize(kChannels);
    for (int64_t& p : l.parts) in >> p;
    for (int64_t off; in >> off;) l.pages.push_back(off);
    return l;
}

}  // namespace syncbench

#endif
