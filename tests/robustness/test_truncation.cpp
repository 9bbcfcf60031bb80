// Whole recordings of every kind in every container, read in full, then cut
// short: every prefix either opens and reads, or fails with the library's
// exception and a status that says the file is damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "RobustnessFixture.h"

namespace qxrobust {
namespace {

struct FileCase {
    Kind kind;
    Container container;
};

std::string CaseName(const testing::TestParamInfo<FileCase>& info) {
    return std::string(KindName(info.param.kind)) + "_" + info.param.container.Name();
}

std::vector<FileCase> AllCases() {
    std::vector<FileCase> out;
    for (Kind k : {Kind::Sync, Kind::Async, Kind::Single, Kind::Mixed, Kind::Reduced})
        for (const Container& c : AllContainers()) out.push_back({k, c});
    return out;
}

// Cut points: every byte of the file header, the index record and the first
// pages; the bytes around every page start (its header) and every page end;
// a stride through the rest. Files of a few kilobytes are cut at every byte.
std::vector<size_t> CutPoints(size_t size, const qxkit::MultiStreamLayout* layout) {
    const bool san = UnderSanitizer();
    const size_t everyByteUpTo = san ? 400 : 1200;
    const size_t stride = san ? 97 : 23;
    std::set<size_t> cuts;
    if (size <= (san ? 1500u : 6000u)) {
        for (size_t i = 0; i < size; ++i) cuts.insert(i);
    } else {
        for (size_t i = 0; i < std::min(size, everyByteUpTo); ++i) cuts.insert(i);
        for (size_t i = everyByteUpTo; i < size; i += stride) cuts.insert(i);
        if (layout) {
            const size_t around = san ? 1 : 3;
            for (const auto& s : layout->pages)
                for (int64_t page : s.second) {
                    const size_t p = size_t(page);
                    for (size_t d = 0; d <= around; ++d) {
                        cuts.insert(p - std::min(p, d));
                        cuts.insert(p + d);
                    }
                    // Inside the page header.
                    for (size_t d = 4; d < size_t(layout->pageHeaderSize); d += san ? 8 : 4) cuts.insert(p + d);
                }
        }
        for (size_t d = 1; d <= 8; ++d) cuts.insert(size - d);
    }
    std::vector<size_t> out;
    for (size_t c : cuts)
        if (c < size) out.push_back(c);
    return out;
}

class Truncated : public testing::TestWithParam<FileCase> {};

TEST_P(Truncated, EveryPrefixOpensOrFailsAsCorrupt) {
    const FileCase& fc = GetParam();
    TempDir dir;
    qxkit::Recording rec = MakeRecording(fc.kind);
    qxkit::MultiStreamLayout layout;
    const qxkit::Bytes whole = BuildFile(rec, fc.container, dir.file(std::string("build") + fc.container.Extension()),
                                         &layout);
    const std::string path = dir.file(std::string("cut") + fc.container.Extension());

    // The whole file opens and every query answers as for a sound file.
    qxkit::WriteBytes(path, whole);
    const Outcome full = ReadDamaged(path, fc.container.zip, "whole file", nullptr, Limits());
    ASSERT_TRUE(full.opened()) << full.Summary();
    for (const auto& q : full.queryStatuses)
        EXPECT_TRUE(SoundFileStatuses().count(q.first)) << "whole file: " << q.first << " " << full.queryMessages.at(q.first);
    EXPECT_GT(full.channels, 4);
    // Reduced mode keeps no samples, only reduced values.
    EXPECT_GT(full.values, fc.kind == Kind::Reduced ? 100 : 1000);

    Tally tally;
    const auto cuts = CutPoints(whole.size(), fc.container.zip ? nullptr : &layout);
    for (size_t cut : cuts) {
        qxkit::WriteBytes(path, qxkit::Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
        ReadDamaged(path, fc.container.zip, "cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()),
                    &tally);
        if (HasFatalFailure()) return;
    }
    // Most prefixes lack whole streams: the walk must have seen failures.
    EXPECT_GT(tally.files - (tally.open.count(0) ? tally.open.at(0) : 0), 0);
    std::cout << "[ statuses ] " << KindName(fc.kind) << " " << fc.container.Name() << ": " << tally.Text() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Recordings, Truncated, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace qxrobust
