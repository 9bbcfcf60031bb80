/*
 * Tests the stream on a plain file, and the copy and search functions that streams inherit from
 * their base. The fixture writes 100 patterned bytes to a temporary file, and the tests compare
 * what a stream returns with those bytes. A memory stream that records its reads and can overstate
 * its size stands in where the chunk sizes or the behaviour on damage matter.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "QXDataReader.h"
#include "kit/MemoryStream.h"
#include "kit/MultiStreamWriter.h"
#include "streams/CFileStream.h"
#include "StreamBytes.h"

using qxkit::Bytes;

namespace {

// Reads the result back without the stream classes, so an error in them cannot hide itself.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Consecutive bytes differ by 7 modulo 256, so no two of the 100 are equal and one byte is
        // enough to prove a position.
        content = Pattern(100, 3);
        path = dir.file("f.bin");
        qxkit::WriteBytes(path, content);
    }
    TempDir dir;
    Bytes content;
    std::string path;
};

// Targets are clamped to 0 and 100: 50 - 200 gives 0, and 10 past the end gives 100. The unknown
// origin 7 leaves the position at 50.
TEST_F(FileStreamTest, SeekOriginsClampAndIgnoreUnknown) {
    CFileStream s(path);
    EXPECT_EQ(s.Position(), 0);
    struct Case {
        int64_t start;
        int64_t offset;
        int origin;
        int64_t expected;
    };
    const Case cases[] = {
        {50, -5, seekBeginning, 0},  {50, 30, seekBeginning, 30}, {50, 10, seekEnd, 100},
        {50, -30, seekEnd, 70},      {50, -20, seekCurrent, 30},  {50, 7, seekCurrent, 57},
        {50, -200, seekCurrent, 0},  {50, -500, seekEnd, 0},      {50, 3, 7, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " offset " << c.offset << " origin " << c.origin);
        ASSERT_EQ(s.Seek(c.start, seekBeginning), c.start);
        EXPECT_EQ(s.Seek(c.offset, EnumSeekOrigin(c.origin)), c.expected);
        EXPECT_EQ(s.Position(), c.expected);
        uint8_t b = 0;
        // At position 100 there is no byte left to compare.
        if (c.expected < 100) {
            ASSERT_EQ(s.Read(&b, 1), 1);
            EXPECT_EQ(b, content[size_t(c.expected)]);
        }
    }
}

TEST_F(FileStreamTest, SizeKeepsPositionAndShortReadDoesNotBreakTheStream) {
    CFileStream s(path);
    s.Seek(40, seekBeginning);
    EXPECT_EQ(s.Size(), 100);
    EXPECT_EQ(s.Position(), 40);

    uint8_t buf[20] = {};
    s.Seek(90, seekBeginning);
    // Only 10 bytes remain at position 90. The call reports -1, yet those 10 are in the buffer,
    // and callers that want the tail rely on that.
    EXPECT_EQ(s.Read(buf, 20), -1);
    EXPECT_EQ(Bytes(buf, buf + 10), Bytes(content.begin() + 90, content.end()));
    // A seek after the failed read clears the failure.
    EXPECT_EQ(s.Seek(5, seekBeginning), 5);
    ASSERT_EQ(s.Read(buf, 4), 4);
    EXPECT_EQ(Bytes(buf, buf + 4), Bytes(content.begin() + 5, content.begin() + 9));
    EXPECT_EQ(s.Size(), 100);
}

TEST_F(FileStreamTest, MissingFileOrDirectoryCannotBeOpened) {
    // The directory needs its own case because on some platforms, Linux among them, opening one
    // for reading can succeed.
    for (const std::string& p : {dir.file("missing.bin"), dir.path()}) {
        try {
            CFileStream s(p);
            ADD_FAILURE() << p << " opened";
        } catch (const DataReaderLibException& e) {
            EXPECT_EQ(e.status, qxCannotOpenFile) << p;
        }
    }
}

// Records the size of every read, and can claim a size larger than its bytes
// (a damaged stream whose reads fail before its end).
class RecordingStream : public qxkit::MemoryStream {
public:
    explicit RecordingStream(Bytes b, int64_t claimedSize = -1) : MemoryStream(std::move(b)), claimed(claimedSize) {}
    int32_t Read(void* out, int32_t count) override {
        // The requested count is noted before the read, so failed reads are recorded as well.
        reads.push_back(count);
        return MemoryStream::Read(out, count);
    }
    int64_t Size() override { return claimed >= 0 ? claimed : MemoryStream::Size(); }
    std::vector<int32_t> reads;
    int64_t claimed;
};

TEST_F(FileStreamTest, WriteToFileCopiesInChunksOfThousand) {
    const Bytes data = Pattern(2500, 9);
    RecordingStream s(data);
    // The copy must start at 0 wherever the stream stands, and it leaves the stream at its end.
    s.Seek(1234, seekBeginning);
    EXPECT_TRUE(s.WriteToFile(dir.file("out.bin").c_str()));
    EXPECT_EQ(s.reads, (std::vector<int32_t>{1000, 1000, 500}));
    EXPECT_EQ(ReadFile(dir.file("out.bin")), data);
    EXPECT_EQ(s.Position(), 2500);

    // An empty stream still creates its file, of length 0.
    RecordingStream empty(Bytes{});
    EXPECT_TRUE(empty.WriteToFile(dir.file("empty.bin").c_str()));
    EXPECT_TRUE(std::filesystem::exists(dir.file("empty.bin")));
    EXPECT_EQ(std::filesystem::file_size(dir.file("empty.bin")), 0u);

    EXPECT_FALSE(empty.WriteToFile(dir.file("no/such/dir.bin").c_str()));
}

TEST_F(FileStreamTest, DamagedStreamsEndCopiesAndSearches) {
    // Claims 5000 bytes but holds 1500: the copy stops at the failed read.
    RecordingStream s(Pattern(1500, 2), 5000);
    // The first 1000 bytes are copied; the next read asks for 1000 with 500 left and fails, so
    // that chunk is dropped. The result is still true, which means that it does not tell a cut
    // copy from a full one.
    EXPECT_TRUE(s.WriteToFile(dir.file("cut.bin").c_str()));
    EXPECT_EQ(ReadFile(dir.file("cut.bin")), Pattern(1000, 2));

    // A check-mark search on it ends with "EOF detected" instead of looping.
    RecordingStream t(Bytes(10, 0), 1000);
    try {
        t.GenCheckFore64("EventS");
        FAIL() << "no exception";
    } catch (const DataReaderLibException& e) {
        EXPECT_EQ(e.status, qxFileCorrupt);
        EXPECT_STREQ(e.what(), "File is corrupted or has invalid format: EOF detected");
    }
}

}  // namespace
