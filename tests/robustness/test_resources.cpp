// Opening and closing many times, valid and damaged files mixed, takes no
// file descriptor, temporary file or memory for good. Descriptors are
// counted in /proc/self/fd, temporary files in a TMPDIR of the test's own,
// memory with the allocator's count of bytes in use (builds without
// sanitizers) and with the leak checker at exit (sanitizer builds).
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "ProcessResources.h"
#include "RobustnessFixture.h"

namespace {

using qxrobust::Kind;
using qxrobust::OpenDescriptors;
using qxrobust::PrivateTmp;

// One open and close; a file that opens is also read a little, and a read
// that fails (damaged data) must release as much as one that works.
// Returns the open's status.
int Cycle(const std::string& path) {
    CQXDataReader reader;
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    QXFileInfo info;
    try {
        reader.QXOpenDataFile(name.data(), &info);
    } catch (const DataReaderLibException& e) {
        return int(e.status);
    }
    const int channels = reader.QXGetChannelListCount();
    std::vector<QXChannel> list(size_t(std::max(channels, 1)));
    if (channels > 0) reader.QXGetChannelList(list.data());
    for (int i = 0; i < channels && i < 4; ++i) {
        double v[50], t[50];
        try {
            reader.QXGetScaledSamples(list[size_t(i)].index, 0, 50, v, t);
        } catch (const DataReaderLibException&) {
        }
    }
    reader.QXCloseDataFile();
    return 0;
}

TEST(Resources, TenThousandOpensOfValidAndDamagedFilesKeepNothing) {
    const int cycles = qxrobust::UnderSanitizer() ? 1500 : 10000;
    qxkit::TempDir dir("qxres");
    PrivateTmp tmp;

    // Valid files of both containers, the same cut short and overwritten,
    // files whose data blocks are cut (they open, later reads fail or stop short), a missing
    // file.
    std::vector<std::string> files;
    std::mt19937 rng(99);
    for (Kind k : {Kind::Sync, Kind::Async, Kind::Single}) {
        for (bool zip : {false, true}) {
            qxrobust::Container c;
            c.zip = zip;
            qxkit::Recording rec = qxrobust::MakeRecording(k, true);
            const std::string base = dir.file(std::string(qxrobust::KindName(k)) + (zip ? "" : "_ms"));
            const qxkit::Bytes whole = qxrobust::BuildFile(rec, c, base + "_scratch" + c.Extension());
            files.push_back(base + c.Extension());
            qxkit::WriteBytes(files.back(), whole);
            for (int v = 0; v < 3; ++v) {
                qxkit::Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * (v + 1) / 4));
                files.push_back(base + "_cut" + std::to_string(v) + c.Extension());
                qxkit::WriteBytes(files.back(), cut);
                qxkit::Bytes damaged = whole;
                for (int e = 0; e < 8; ++e) damaged[rng() % damaged.size()] = uint8_t(rng());
                files.push_back(base + "_damaged" + std::to_string(v) + c.Extension());
                qxkit::WriteBytes(files.back(), damaged);
            }
        }
    }
    for (const char* name : {"short_data.qaz", "short_data.dat"}) {
        qxkit::Recording rec = qxrobust::MakeRecording(Kind::Sync, true);
        rec.keepDataBlocks = 2;
        files.push_back(dir.file(name));
        if (files.back().back() == 'z')
            rec.WriteZip(files.back());
        else
            rec.WriteMultiStream(files.back());
    }
    files.push_back(dir.file("missing.qaz"));
    files.push_back(dir.file("missing.dat"));

    // A first pass settles what the library and the C library set up once.
    std::vector<int> statuses;
    for (const std::string& f : files) statuses.push_back(Cycle(f));
    const size_t fds = OpenDescriptors();
    ASSERT_EQ(tmp.entries(), 0u);
    const size_t inUse = mallinfo2().uordblks;

    int opened = 0, failed = 0;
    for (int i = 0; i < cycles; ++i) {
        const size_t f = size_t(i) % files.size();
        const int st = Cycle(files[f]);
        ASSERT_EQ(st, statuses[f]) << files[f];  // the same file opens the same way every time
        (st == 0 ? opened : failed) += 1;
        if (i % 997 == 0) {
            ASSERT_EQ(OpenDescriptors(), fds) << "after " << i << " cycles";
            ASSERT_EQ(tmp.entries(), 0u) << "after " << i << " cycles";
        }
    }
    EXPECT_GT(opened, cycles / 10);
    EXPECT_GT(failed, cycles / 10);
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(tmp.entries(), 0u);
    if (!qxrobust::UnderSanitizer()) {
        // Any allocation kept per cycle would add up to well over 8 kB.
        const size_t now = mallinfo2().uordblks;
        EXPECT_LT(now, inUse + 8192) << "bytes in use grew from " << inUse << " to " << now;
    }
}

}  // namespace
