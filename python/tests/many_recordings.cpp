// Writes a folder of recordings for the tests and benchmarks of processing
// many recordings at once, with the test kit.
//
//   qxpy_many DIR COUNT POSITIONS [PREFIX [CUT]]
//
// writes DIR/PREFIX_000.dat, DIR/PREFIX_001.qaz, ... (PREFIX defaults to
// "run"): even numbers as multi-stream files, odd ones as zip containers,
// each POSITIONS base-rate positions long at 1000 values/s. Every recording
// has the synchronous channels "A" (Float32, with statistics records whose
// values differ from the samples, so that a reader can tell which it used)
// and "C" (Float32, a quarter of the rate). "B" (Int16, scaled) is left out
// of every fifth recording (numbers 4, 9, ...). Every fourth recording
// (numbers 3, 7, ...) has no asynchronous channel "S" and no statistics of
// its own for "A" (the kit's default records); every third one has two
// storing periods. With CUT, the last recording's data blocks end after CUT
// blocks (of 100 positions) while its setup and events count them all, as in
// a file whose end was lost.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/Recording.h"

namespace {

using qxkit::Channel;

Channel Math(int n) { return Channel("Math;1;" + std::to_string(n)).used(true); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: qxpy_many DIR COUNT POSITIONS [PREFIX [CUT]]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int count = std::atoi(argv[2]);
    const int64_t positions = std::atoll(argv[3]) / 100 * 100;
    const std::string prefix = argc >= 5 ? argv[4] : "run";
    const int64_t cut = argc == 6 ? std::atoll(argv[5]) : -1;
    if (count <= 0 || positions < 400) {
        std::fprintf(stderr, "qxpy_many: COUNT must be positive and POSITIONS at least 400\n");
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        const bool stats = i % 4 != 3;  // "S" and the statistics of "A"
        qxkit::Recording rec;
        rec.sampleRate = 1000.0;
        rec.blockSize = 100;
        rec.ibRate = 20;
        rec.startStoreTime = 46000.5 + i / 24.0;
        if (i % 3 == 0)
            rec.periods = {{0, positions / 2}, {positions / 2 + 300, positions + 300}};
        else
            rec.periods = {{0, positions}};
        const double shift = i;
        auto aStats = [shift](int, int64_t r) {
            const double b = double((r * r) % 997) + shift;
            return qxkit::Stats{b - 0.5, b + 10.25, b + 4.75, b + 6.5};
        };
        rec.Sync(Math(0).name("A").unit("V").dataType(qxkit::dtFloat32),
                 [shift](int64_t x, int) { return double(x % 4096) * 0.125 - 200.0 + shift; },
                 stats ? qxkit::LevelStatsFn(aStats) : qxkit::LevelStatsFn());
        if (i % 5 != 4)
            rec.Sync(Math(1).name("B").unit("bar").dataType(qxkit::dtInt16).scale(0.5).offset(1.0),
                     [i](int64_t x, int) { return double((x * 7 + i) % 2001) - 1000.0; });
        rec.Sync(Math(2).name("C").unit("A").dataType(qxkit::dtFloat32).srDiv(4),
                 [](int64_t x, int) { return double((x / 4) % 97) * 0.25; });
        if (stats) {
            std::vector<qxkit::AsyncValue> ticks;
            const double end = double(rec.periods.back().stop) / rec.sampleRate;
            int k = 0;
            for (double t = 0.0105; t < end; t += 0.0625, ++k) ticks.push_back({t, {double(k % 53) * 1.5}});
            rec.Async(Math(3).name("S").unit("km/h").dataType(qxkit::dtFloat64).async(true).firstAsyncIBLevel(0)
                          .asyncSamples(int64_t(ticks.size())),
                      ticks);
        }
        if (i == count - 1 && cut >= 0) rec.keepDataBlocks = cut;
        char name[64];
        std::snprintf(name, sizeof name, "%s_%03d.%s", prefix.c_str(), i, i % 2 == 0 ? "dat" : "qaz");
        const std::string path = dir + "/" + name;
        if (i % 2 == 0)
            rec.WriteMultiStream(path);
        else
            rec.WriteZip(path);
    }
    return 0;
}
