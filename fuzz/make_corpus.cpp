// Writes the seed corpus of the fuzz target into a directory: small
// recordings of every kind in every container, and from each a few
// deterministic damaged variants (cut short, bytes overwritten), so that the
// replay test covers the paths that damaged files take.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "Recordings.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-dir\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    std::filesystem::create_directories(out);
    std::mt19937 rng(4711);
    int files = 0;
    auto put = [&](const std::string& name, const qxkit::Bytes& b) {
        qxkit::WriteBytes(out + "/" + name, b);
        ++files;
    };
    using qxrobust::Kind;
    for (Kind k : {Kind::Sync, Kind::Async, Kind::Single, Kind::Mixed, Kind::Reduced}) {
        for (const qxrobust::Container& c : qxrobust::AllContainers()) {
            qxkit::Recording rec = qxrobust::MakeRecording(k, true);
            const qxkit::Bytes whole = qxrobust::BuildFile(rec, c, out + "/scratch" + c.Extension());
            const std::string base = std::string(qxrobust::KindName(k)) + "_" + c.Name();
            put(base, whole);
            for (int v = 0; v < 4; ++v) {
                qxkit::Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(rng() % whole.size()));
                put(base + "_cut" + std::to_string(v), cut);
                qxkit::Bytes damaged = whole;
                for (int e = 0; e < 4; ++e) damaged[rng() % damaged.size()] = uint8_t(rng());
                put(base + "_damaged" + std::to_string(v), damaged);
            }
        }
    }
    std::printf("%d corpus files in %s\n", files, out.c_str());
    return 0;
}
