// The baseline of the MATLAB/Octave read benchmark (qxbench.m): writes, once,
// a recording of one Float32 channel of 20 million samples with the test kit,
// then times reading the whole channel with its times through the C
// interface into freshly allocated arrays, as the gateway does.
//
//   read_baseline FILE [REPEATS] [warm]   prints the samples, the median
//                                         seconds of a read and a checksum
// With "warm" the arrays are allocated once and reused (pages already
// mapped): the read alone, without what a fresh result array costs.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/MultiStreamWriter.h"
#include "kit/Recording.h"
#include "qxdatareader.h"

namespace {

constexpr int64_t kSamples = 20000000;

void WriteOnce(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0 && st.st_size > 0) return;
    qxkit::Recording rec;
    rec.blockSize = 1000;
    rec.sampleRate = 1e6;
    rec.pageDataSize = 1 << 20;
    rec.periods = {{0, kSamples}};
    rec.Sync(qxkit::Channel("Math;1;0").name("Signal").used(true).dataType(qxkit::dtFloat32).scale(0.5).offset(-1.0),
             [](int64_t x, int) { return double(x % 1009) - 500.0; });
    qxkit::MultiStreamWriter w(4);
    w.header(rec.header).add(rec.Streams());
    w.write(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    const bool warm = argc > 3 && std::string(argv[3]) == "warm";
    WriteOnce(argv[1]);
    qx_reader* r = qx_reader_new();
    QXFileInfo info;
    int index = -1;
    QXChannel ch;
    if (qx_open_data_file(r, argv[1], &info) != 0 || qx_get_channel_list(r, &ch) != 0) {
        std::fprintf(stderr, "%s\n", qx_last_error(r));
        return 1;
    }
    index = ch.index;
    int64_t n = 0;
    qx_get_samples_count(r, index, &n);
    std::vector<double> seconds;
    double check = 0;
    double* keptValues = nullptr;
    double* keptTimes = nullptr;
    for (int k = 0; k < repeats; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        double* v = keptValues ? keptValues : static_cast<double*>(std::malloc(size_t(n) * sizeof(double)));
        double* t = keptTimes ? keptTimes : static_cast<double*>(std::malloc(size_t(n) * sizeof(double)));
        if (!v || !t || qx_get_scaled_samples(r, index, 0, int(n), v, t) != 0) {
            std::fprintf(stderr, "read failed: %s\n", qx_last_error(r));
            return 1;
        }
        check += v[n - 1] + t[n - 1];
        if (warm) {
            keptValues = v;
            keptTimes = t;
        } else {
            std::free(v);
            std::free(t);
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!warm || k > 0) seconds.push_back(s);
    }
    std::free(keptValues);
    std::free(keptTimes);
    if (seconds.empty()) seconds.push_back(0);
    std::sort(seconds.begin(), seconds.end());
    std::printf("%lld %.6f %.17g\n", static_cast<long long>(n), seconds[seconds.size() / 2], check);
    qx_reader_free(r);
    return 0;
}
