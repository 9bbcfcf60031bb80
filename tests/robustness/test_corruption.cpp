// Damage inside a sound container: single streams cut short (an unfinished
// recording), and bytes flipped or overwritten at random with a fixed seed,
// in the whole file and in single streams.
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "RobustnessFixture.h"

namespace qxrobust {
namespace {

const Kind kKinds[] = {Kind::Sync, Kind::Async, Kind::Single, Kind::Mixed, Kind::Reduced};

std::string KindParamName(const testing::TestParamInfo<Kind>& info) { return KindName(info.param); }

// ---- streams cut short --------------------------------------------------------

// Cut points of a stream: every byte of a short one, else every byte of the
// first 64, a stride, and the last bytes.
std::vector<size_t> StreamCuts(size_t size) {
    const bool san = UnderSanitizer();
    const size_t stride = san ? 397 : 53, all = san ? 48 : 160, head = san ? 16 : 64;
    std::vector<size_t> cuts;
    for (size_t i = 0; i < size; ++i)
        if (size <= all || i < head || i % stride == 0 || i + (san ? 2 : 4) > size) cuts.push_back(i);
    return cuts;
}

class StreamCutShort : public testing::TestWithParam<Kind> {};

TEST_P(StreamCutShort, EveryStreamAtManyLengths) {
    TempDir dir;
    qxkit::Recording rec = MakeRecording(GetParam());
    const std::vector<qxkit::StreamData> streams = rec.Streams();
    const std::string path = dir.file("cut.dat");
    for (size_t k = 0; k < streams.size(); ++k) {
        Tally tally;
        for (size_t cut : StreamCuts(streams[k].bytes.size())) {
            std::vector<qxkit::StreamData> damaged = streams;
            damaged[k].bytes.resize(cut);
            qxkit::WriteBytes(path, BuildFile(damaged, rec.header, Container{}, dir.file("x.dat")));
            ReadDamaged(path, false, streams[k].name + " cut at " + std::to_string(cut), &tally);
            if (HasFatalFailure()) return;
        }
        std::cout << "[ statuses ] " << KindName(GetParam()) << " " << streams[k].name << ": " << tally.Text()
                  << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, StreamCutShort, testing::ValuesIn(kKinds), KindParamName);

// ---- random damage ----------------------------------------------------------------

// Overwrites 1 to 8 bytes: a flipped bit, a random byte, or a value that
// makes counts and lengths absurd (0, 0xFF, 0x7F, 0x80).
void Damage(qxkit::Bytes& b, size_t from, size_t to, std::mt19937& rng) {
    if (to <= from) return;
    const int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        const size_t at = from + rng() % (to - from);
        switch (rng() % 4) {
            case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: b[at] = uint8_t(rng()); break;
            default: {
                static const uint8_t special[] = {0x00, 0xFF, 0x7F, 0x80};
                b[at] = special[rng() % 4];
            }
        }
    }
}

class RandomDamage : public testing::TestWithParam<Kind> {};

// The whole multi-stream file: header, index, page headers and contents.
TEST_P(RandomDamage, MultiStreamFileBytes) {
    TempDir dir;
    qxkit::Recording rec = MakeRecording(GetParam());
    for (const Container& c : {Container{4, false, false}, Container{4, true, false}, Container{1, false, false}}) {
        const qxkit::Bytes whole = BuildFile(rec, c, dir.file("x.dat"));
        const std::string path = dir.file("damaged.dat");
        std::mt19937 rng(20240611u + unsigned(GetParam()) * 7u + unsigned(c.version));
        Tally tally;
        const int variants = UnderSanitizer() ? 60 : 600;
        for (int v = 0; v < variants; ++v) {
            qxkit::Bytes b = whole;
            // Half the variants hit the first kilobyte, where the file header,
            // the index and the first pages lie.
            Damage(b, 0, v % 2 ? std::min<size_t>(b.size(), 1024) : b.size(), rng);
            qxkit::WriteBytes(path, b);
            ReadDamaged(path, false, c.Name() + " variant " + std::to_string(v), &tally);
            if (HasFatalFailure()) return;
        }
        std::cout << "[ statuses ] " << KindName(GetParam()) << " " << c.Name() << ": " << tally.Text() << "\n";
    }
}

// One stream at a time, in a sound container: the contents reach the
// setup reader, the event reader and the engine.
TEST_P(RandomDamage, StreamContents) {
    TempDir dir;
    qxkit::Recording rec = MakeRecording(GetParam());
    const std::vector<qxkit::StreamData> streams = rec.Streams();
    const std::string path = dir.file("damaged.dat");
    std::mt19937 rng(777u + unsigned(GetParam()));
    const int variants = UnderSanitizer() ? 12 : 150;
    for (size_t k = 0; k < streams.size(); ++k) {
        Tally tally;
        for (int v = 0; v < variants; ++v) {
            std::vector<qxkit::StreamData> damaged = streams;
            Damage(damaged[k].bytes, 0, damaged[k].bytes.size(), rng);
            qxkit::WriteBytes(path, BuildFile(damaged, rec.header, Container{}, dir.file("x.dat")));
            ReadDamaged(path, false, streams[k].name + " variant " + std::to_string(v), &tally);
            if (HasFatalFailure()) return;
        }
        std::cout << "[ statuses ] " << KindName(GetParam()) << " " << streams[k].name << ": " << tally.Text()
                  << "\n";
    }
}

// Zip archives: damage to the archive itself, and to member contents.
TEST_P(RandomDamage, ZipArchiveBytes) {
    TempDir dir;
    qxkit::Recording rec = MakeRecording(GetParam());
    const qxkit::Bytes whole = BuildFile(rec, Container{4, false, true}, dir.file("x.qaz"));
    const std::string path = dir.file("damaged.qaz");
    std::mt19937 rng(99u + unsigned(GetParam()));
    Tally tally;
    const int variants = UnderSanitizer() ? 60 : 400;
    for (int v = 0; v < variants; ++v) {
        qxkit::Bytes b = whole;
        Damage(b, 0, b.size(), rng);
        qxkit::WriteBytes(path, b);
        ReadDamaged(path, true, "zip variant " + std::to_string(v), &tally);
        if (HasFatalFailure()) return;
    }
    std::cout << "[ statuses ] " << KindName(GetParam()) << " zip: " << tally.Text() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Recordings, RandomDamage, testing::ValuesIn(kKinds), KindParamName);

}  // namespace
}  // namespace qxrobust
