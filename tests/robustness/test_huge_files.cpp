// Recordings beyond 4 GiB and beyond 2^32 samples: sparse multi-stream files
// of every format version and a zip container whose data member is larger
// than 4 GiB. The reads near 2^31, 2^32 and the end must give exactly the
// values written; the files are sparse, so the tests write a few MB.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "kit/HugeFiles.h"
#include "kit/TempDir.h"

namespace {

// Opens a file through the public API; throws on failure.
struct OpenReader {
    explicit OpenReader(const std::string& path) {
        std::vector<char> name(path.begin(), path.end());
        name.push_back(0);
        reader.QXOpenDataFile(name.data(), &info);
    }
    ~OpenReader() { reader.QXCloseDataFile(); }
    CQXDataReader reader;
    QXFileInfo info{};
};

// Everything a host sees of the huge recording: the sample count, values
// and time stamps at the start, around 2^31 and 2^32 and at the end, a read
// that runs past the end, raw values, the trigger functions' double counts
// and positions, and the refusal to copy a stream that does not fit the int
// size of the stream copy.
void CheckHugeRecording(OpenReader& r, const qxkit::HugeRecording& rec) {
    CQXDataReader& reader = r.reader;
    ASSERT_EQ(reader.QXGetChannelListCount(), 1);
    const int64_t n = rec.positions;
    ASSERT_GT(n, int64_t(1) << 32);
    EXPECT_EQ(reader.QXGetSamplesCount(0), n);
    EXPECT_DOUBLE_EQ(r.info.duration, double(n) / rec.sampleRate);

    const int64_t starts[] = {0, (int64_t(1) << 31) - 100, (int64_t(1) << 32) - 100, n - 200};
    for (int64_t from : starts) {
        SCOPED_TRACE("from " + std::to_string(from));
        std::vector<double> v(200, -999.0), t(200, -999.0);
        reader.QXGetScaledSamples(0, from, 200, v.data(), t.data());
        for (int i = 0; i < 200; ++i) {
            const int64_t x = from + i;
            ASSERT_EQ(v[size_t(i)], rec.Value(x)) << "position " << x;
            ASSERT_DOUBLE_EQ(t[size_t(i)], double(x) / rec.sampleRate) << "position " << x;
        }
    }
    // Past the end: the values that exist, the rest of the arrays untouched.
    std::vector<double> v(20, -999.0), t(20, -999.0);
    reader.QXGetScaledSamples(0, n - 5, 20, v.data(), t.data());
    for (int i = 0; i < 20; ++i) {
        if (i < 5) {
            EXPECT_EQ(v[size_t(i)], rec.Value(n - 5 + i));
        } else {
            EXPECT_EQ(v[size_t(i)], -999.0) << i;
            EXPECT_EQ(t[size_t(i)], -999.0) << i;
        }
    }
    int8_t raw[4] = {0, 0, 0, 0};
    double rawTimes[4];
    reader.QXGetRawSamples(0, (int64_t(1) << 32) + 1, 4, raw, rawTimes);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(double(raw[i]), rec.Value((int64_t(1) << 32) + 1 + i));

    // The trigger functions count and place samples in doubles.
    ASSERT_EQ(reader.QXGetTriggerDataTriggerCountF(), 1);
    char xUnit[32], yUnit[32];
    double startTime = -1, count = -1, rate = -1;
    int channelType = -1;
    reader.QXGetTriggerDataChannelInfoF(0, 0, xUnit, 32, yUnit, 32, &startTime, &count, &rate, &channelType);
    EXPECT_EQ(count, double(n));
    std::vector<double> tv(8, -999.0), tt(8, -999.0);
    reader.QXGetTriggerDataF(0, 0, tv.data(), tt.data(), double(n - 8), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(tv[size_t(i)], rec.Value(n - 8 + i)) << i;
        EXPECT_DOUBLE_EQ(tt[size_t(i)], double(n - 8 + i) / rec.sampleRate) << i;
    }

    // The stream copy counts bytes in int: a stream beyond that is refused.
    int size = 0;
    char code[] = "DBDATA";
    try {
        reader.QXGetStream(code, nullptr, &size);
        ADD_FAILURE() << "a stream of " << n << " bytes reported as " << size;
    } catch (const DataReaderLibException& e) {
        EXPECT_EQ(e.status, qxNoMemoryAlloc);
    }
}

class HugeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = qxkit::SparseFilesUnsupported(dir.path());
        if (!why.empty()) GTEST_SKIP() << why;
    }
    qxkit::TempDir dir{"qxhuge"};
};

TEST_F(HugeFiles, SparseMultiStreamFilesOfEveryVersionReadExactlyPastFourGibibytes) {
    struct Case {
        int version;
        bool pageTable;
    };
    const Case cases[] = {{1, false}, {2, false}, {2, true}, {3, false}, {3, true}, {4, false}, {4, true}};
    qxkit::HugeRecording rec;
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + (c.pageTable ? " with page table" : ""));
        const std::string path = dir.file("huge.dat");
        rec.WriteSparseMultiStream(path, c.version, c.pageTable);
        ASSERT_GT(std::filesystem::file_size(path), uint64_t(4) << 30);
        {
            OpenReader r(path);
            CheckHugeRecording(r, rec);
        }
        std::filesystem::remove(path);
    }
}

// The data member is larger than 4 GiB, so its sizes are ZIP64 sizes. The
// extracted member is sparse too: its runs of zeros are not written.
TEST_F(HugeFiles, ZipMemberLargerThanFourGibibytesOpensAndReadsExactly) {
    qxkit::HugeRecording rec;
    const std::string path = dir.file("huge.qaz");
    rec.WriteZip(path);
    qxkit::TempDir extracted("qxhuge-members");
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", extracted.path().c_str(), 1);
    {
        OpenReader r(path);
        int64_t allocated = 0, apparent = 0;
        for (const auto& e : std::filesystem::directory_iterator(extracted.path())) {
            struct stat st;
            ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
            allocated += int64_t(st.st_blocks) * 512;
            apparent += int64_t(st.st_size);
        }
        EXPECT_GT(apparent, rec.DataBytes());
        EXPECT_LT(allocated, int64_t(256) << 20);
        CheckHugeRecording(r, rec);
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(extracted.entries(), 0u);
}

}  // namespace
