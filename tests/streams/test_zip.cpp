/*
 * Checks how a zip container is opened, searched, read and closed, mainly through CZipStream. The
 * usual path is that ZipWriter builds an archive in one folder, OpenFile extracts its members into
 * temporary files, and StreamByCode hands out a stream whose bytes are compared with the source
 * pattern. The fixture redirects TMPDIR before each test, so counting that folder's entries shows
 * whether a failed open, CloseFile or the destructor removed what was extracted. Damaged,
 * truncated and oversized inputs go through the same checks, and one test compares the zip
 * container with CMultiStream.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "QXDataReader.h"
#include "kit/MultiStreamWriter.h"
#include "kit/ZipWriter.h"
#include "streams/CMultiStream.h"
#include "streams/CVirtualZipStream.h"
#include "streams/CZipElement.h"
#include "streams/CZipStream.h"
#include "StreamBytes.h"

using qxkit::Bytes;
using qxkit::ZipWriter;

namespace {

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points TMPDIR at an empty folder of its own for the test, so that every
// temporary file the container makes can be counted.
class ZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into oldTmp because the pointer from getenv may no longer be valid
        // after setenv. hadTmp keeps an unset variable distinct from an empty one.
        const char* old = std::getenv("TMPDIR");
        hadTmp = old != nullptr;
        if (hadTmp) oldTmp = old;
        setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp)
            setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // Turns the exception from OpenFile into a plain status, with 0 for success, so that tests can
    // compare outcomes. Other exception types pass through and fail the test.
    QXStatus OpenStatus(CZipStream& z, const std::string& path) {
        try {
            z.OpenFile(path);
            return QXStatus(0);
        } catch (const DataReaderLibException& e) {
            return e.status;
        }
    }

    // Archives are written here and not in tmp, so tmp.entries() counts only what the container
    // creates.
    TempDir files;
    TempDir tmp;
    bool hadTmp = false;
    std::string oldTmp;
};

TEST_F(ZipTest, MembersBecomeStreamsByTheirFullNames) {
    const Bytes setup = Pattern(20000, 1), events = Pattern(300, 2), data = Pattern(5000, 3), img = Pattern(64, 4);
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "deflated");
        ZipWriter w;
        w.stored(stored).comment("run 12 mixed-=-more text");
        // Folder entries and names that contain BinaryFiles anywhere, even in the middle as in
        // xBinaryFilesy, must not become streams. Of the eight entries, SETUP___, EVENTS__,
        // data/DBDATA and EMPTY remain.
        w.add("SETUP___", setup).add("EVENTS__", events).folder("BinaryFiles").add("BinaryFiles/img1", img);
        w.add("xBinaryFilesy", img).folder("data").add("data/DBDATA", data).add("EMPTY", Bytes());
        const std::string path = files.file("r.qaz");
        w.write(path);

        auto z = std::make_unique<CZipStream>();
        ASSERT_EQ(OpenStatus(*z, path), 0);
        EXPECT_STREQ(z->headerText, "run 12 mixed");
        EXPECT_EQ(z->GetFileVersionInt(), 8000);
        ASSERT_EQ(z->elements.size(), 4u);
        // Elements keep the archive's order and skipped entries leave no gap, so the third stream
        // sits at index 2.
        EXPECT_STREQ(z->elements[2]->name, "data/DBDATA");

        EXPECT_EQ(ReadAll(z->StreamByCode("SETUP___")), setup);
        EXPECT_EQ(z->StreamByCode("SETUP___")->Size(), 20000);
        EXPECT_EQ(ReadAll(z->StreamByCode("EVENTS__")), events);
        EXPECT_EQ(ReadAll(z->StreamByCode("data/DBDATA")), data);
        // Lookup needs the full name in the same case: DBDATA without its folder and setup___ in
        // lower case both find nothing.
        for (const char* absent : {"BinaryFiles/img1", "xBinaryFilesy", "BinaryFiles/", "data/", "DBDATA", "setup___", ""})
            EXPECT_EQ(z->StreamByCode(absent), nullptr) << absent;

        CBaseStream* empty = z->StreamByCode("EMPTY");
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->Size(), 0);
        uint8_t b;
        // An empty member still has a stream, but a read that cannot be filled returns -1, not 0.
        EXPECT_EQ(empty->Read(&b, 1), -1);

        // One private file per stream, named without the member's name.
        EXPECT_EQ(tmp.entries(), 4u);
        for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
            struct stat st;
            ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
            // The mask drops the file type bits; 0600 means that only the owner can read or write
            // the extracted data.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(e.path().filename().string().find("SETUP"), std::string::npos);
        }
        // One round closes explicitly and the other leaves the cleanup to the destructor, so both
        // ways must delete the files. The stored round also destroys a container that is already
        // closed.
        if (stored) {
            z->CloseFile();
            EXPECT_TRUE(z->elements.empty());
            EXPECT_EQ(z->StreamByCode("SETUP___"), nullptr);
            EXPECT_EQ(tmp.entries(), 0u);
        }
        z.reset();
        EXPECT_EQ(tmp.entries(), 0u);
    }
}

TEST_F(ZipTest, HeaderTextFromTheComment) {
    const std::string long200(200, 'c');
    struct Case {
        std::string comment;
        std::string header;
    };
    // The limit is applied before the mark is searched for. 95 letters plus the mark make 98
    // characters, so the cut at 96 leaves a lone dash that stays in the header; 93 letters plus
    // the mark make exactly 96, so the mark is found and removed.
    const Case cases[] = {
        {"run 12 mixed-=-more text", "run 12 mixed"},
        {long200, long200.substr(0, 96)},
        {"-=-starts with the mark", ""},
        {"", ""},
        {std::string(95, 'a') + "-=-", std::string(95, 'a') + "-"},  // the mark is cut off by the 96-byte limit
        {std::string(93, 'a') + "-=-", std::string(93, 'a')},
    };
    for (const auto& c : cases) {
        ZipWriter().comment(c.comment).add("A", Pattern(3, 1)).write(files.file("c.qaz"));
        CZipStream z;
        z.OpenFile(files.file("c.qaz"));
        EXPECT_EQ(std::string(z.headerText), c.header) << c.comment;
    }
}

TEST_F(ZipTest, MemberSeeks) {
    const Bytes data = Pattern(1000, 5);
    ZipWriter().add("M", data).write(files.file("s.qaz"));
    CZipStream z;
    z.OpenFile(files.file("s.qaz"));
    CBaseStream* s = z.StreamByCode("M");
    ASSERT_NE(s, nullptr);
    // Seek returns the new absolute position: 600 from the start, then 600 - 100 = 500. The
    // one-byte read below proves that the data really comes from there.
    EXPECT_EQ(s->Seek(600, seekBeginning), 600);
    EXPECT_EQ(s->Seek(-100, seekCurrent), 500);
    uint8_t b = 0;
    ASSERT_EQ(s->Read(&b, 1), 1);
    EXPECT_EQ(b, data[500]);
    EXPECT_EQ(s->Seek(-10, seekEnd), 990);
    s->Seek(400, seekBeginning);
    // Asking for the size must not move the read position, which is why Position is checked
    // straight after it.
    EXPECT_EQ(s->Size(), 1000);
    EXPECT_EQ(s->Position(), 400);

    Bytes buf(20, 0);
    s->Seek(990, seekBeginning);
    // Only 10 bytes are left after 990, so a request for 20 returns -1, yet those 10 have been
    // copied into the buffer.
    EXPECT_EQ(s->Read(buf.data(), 20), -1);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 10), Bytes(data.begin() + 990, data.end()));
    EXPECT_EQ(s->Seek(0, seekBeginning), 0);  // usable again after the end
    ASSERT_EQ(s->Read(&b, 1), 1);
    EXPECT_EQ(b, data[0]);

    struct Case {
        int64_t offset;
        // Kept as int so that the table can hold values outside the enum; the cast happens at the
        // call.
        int origin;
        const char* message;
    };
    const Case cases[] = {
        {0, 3, "File is corrupted or has invalid format: Invalid seek origin"},
        {0, -1, "File is corrupted or has invalid format: Invalid seek origin"},
        {-1, seekBeginning, "File is corrupted or has invalid format: Seek failed"},
        {-2000, seekEnd, "File is corrupted or has invalid format: Seek failed"},
    };
    for (const auto& c : cases) {
        try {
            s->Seek(c.offset, EnumSeekOrigin(c.origin));
            ADD_FAILURE() << "no exception for origin " << c.origin;
        } catch (const DataReaderLibException& e) {
            EXPECT_EQ(e.status, qxFileCorrupt);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(ZipTest, PositionsPastTwoGibibytes) {
    // A sparse 3 GiB file stands in for a large extracted member.
    const std::string path = files.file("big.bin");
    // The cast comes before the shift because 3 << 30 does not fit in a 32-bit int.
    const int64_t size = int64_t(3) << 30;
    // 2,684,354,567 lies above 2,147,483,647, the largest signed 32-bit value, so an offset
    // narrowed anywhere on the way would miss the marker.
    const int64_t at = (int64_t(5) << 29) + 7;  // 2.5 GiB + 7
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    const char marker[4] = {'Q', 'X', '6', '4'};
    ASSERT_EQ(::pwrite(fd, marker, 4, off_t(at)), 4);
    ::close(fd);

    std::FILE* h = std::fopen(path.c_str(), "rb");
    ASSERT_NE(h, nullptr);
    {
        // The test does not close h itself. The inner scope ends the stream's life before the
        // check that the path is gone.
        CVirtualZipStream s(h, path.c_str());
        EXPECT_EQ(s.Size(), size);
        EXPECT_EQ(s.Seek(at, seekBeginning), at);
        char got[4] = {};
        ASSERT_EQ(s.Read(got, 4), 4);
        EXPECT_EQ(std::string(got, 4), "QX64");
        EXPECT_EQ(s.Position(), at + 4);
        EXPECT_EQ(s.Seek(-4, seekCurrent), at);
        EXPECT_EQ(s.Seek(at - size, seekEnd), at);
        // 4 GiB is past the end of the 3 GiB file, and the seek still succeeds. Cut to 32 bits,
        // this offset would become 0.
        EXPECT_EQ(s.Seek(int64_t(1) << 32, seekBeginning), int64_t(1) << 32);
    }
    EXPECT_FALSE(std::filesystem::exists(path));  // the stream removes its file
}

TEST_F(ZipTest, FailedOpensLeaveNothingBehind) {
    qxkit::WriteBytes(files.file("not.qaz"), Pattern(500, 1));
    CZipStream z;
    EXPECT_EQ(OpenStatus(z, files.file("not.qaz")), qxCannotOpenFile);
    EXPECT_EQ(OpenStatus(z, files.file("missing.qaz")), qxCannotOpenFile);
    EXPECT_EQ(tmp.entries(), 0u);

    // A damaged second member: the first one's file is removed again.
    const Bytes first = Pattern(3000, 2), second = Pattern(3000, 3);
    // Stored members appear byte for byte in the archive, which lets the search below find the
    // second one's data.
    ZipWriter().stored().add("FIRST", first).add("SECOND", second).write(files.file("d.qaz"));
    Bytes b = ReadFile(files.file("d.qaz"));
    auto it = std::search(b.begin(), b.end(), second.begin(), second.begin() + 64);
    ASSERT_NE(it, b.end());
    // Flips a byte inside the second member's 3000 bytes and leaves the zip directory intact, so
    // the failure comes during extraction, after the first member has been unpacked.
    it[100] ^= 0xFF;
    qxkit::WriteBytes(files.file("d.qaz"), b);
    EXPECT_EQ(OpenStatus(z, files.file("d.qaz")), qxExtractingFile);
    EXPECT_TRUE(z.elements.empty());
    EXPECT_EQ(z.StreamByCode("FIRST"), nullptr);
    EXPECT_EQ(tmp.entries(), 0u);

    // No place for temporary files.
    ZipWriter().add("A", first).write(files.file("a.qaz"));
    // The archive is good here; only the target folder is missing, which gives a status of its
    // own. TMPDIR must be put back before the last open.
    setenv("TMPDIR", (tmp.path() + "/does-not-exist").c_str(), 1);
    EXPECT_EQ(OpenStatus(z, files.file("a.qaz")), qxCreateDestFile);
    setenv("TMPDIR", tmp.path().c_str(), 1);
    EXPECT_EQ(tmp.entries(), 0u);

    // The same container opens a good archive afterwards.
    EXPECT_EQ(OpenStatus(z, files.file("a.qaz")), 0);
    EXPECT_EQ(ReadAll(z.StreamByCode("A")), first);
}

TEST_F(ZipTest, TruncatedArchivesFailWithoutLeftovers) {
    ZipWriter w;
    w.comment("header").add("SETUP___", Pattern(4000, 1)).add("EVENTS__", Pattern(2000, 2)).add("DBDATA", Pattern(9000, 3));
    w.write(files.file("full.qaz"));
    const Bytes full = ReadFile(files.file("full.qaz"));
    // Starts with an empty file and stays below the full size, so each cut loses at least the last
    // byte of the directory data that a zip keeps at its end.
    for (size_t cut = 0; cut < full.size(); cut += 97) {
        SCOPED_TRACE(cut);
        qxkit::WriteBytes(files.file("t.qaz"), Bytes(full.begin(), full.begin() + std::ptrdiff_t(cut)));
        {
            CZipStream z;
            const QXStatus st = OpenStatus(z, files.file("t.qaz"));
            EXPECT_TRUE(st == qxCannotOpenFile || st == qxFileCorrupt || st == qxExtractingFile) << st;
        }
        EXPECT_EQ(tmp.entries(), 0u);
    }
}

TEST_F(ZipTest, DamagedArchivesFailWithoutLeftovers) {
    ZipWriter w;
    w.comment("header").add("SETUP___", Pattern(4000, 1)).add("EVENTS__", Pattern(2000, 2)).add("DBDATA", Pattern(9000, 3));
    w.write(files.file("full.qaz"));
    const Bytes full = ReadFile(files.file("full.qaz"));
    // The fixed seed repeats the same damage on each run, so a round number from the trace is
    // enough to reproduce a failure.
    std::mt19937 rng(777);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Bytes b = full;
        for (int k = 0; k < 2; ++k) b[rng() % b.size()] = uint8_t(rng());
        qxkit::WriteBytes(files.file("x.qaz"), b);
        {
            CZipStream z;
            const QXStatus st = OpenStatus(z, files.file("x.qaz"));
            // Success is allowed because a changed byte may get its old value again or hit a field
            // that does not affect reading. What must hold is the file count: one per element
            // after success, none after failure, even while z is alive.
            EXPECT_TRUE(st == 0 || st == qxCannotOpenFile || st == qxFileCorrupt || st == qxExtractingFile) << st;
            if (st == 0) {
                EXPECT_EQ(tmp.entries(), z.elements.size());
            } else {
                EXPECT_EQ(tmp.entries(), 0u);
            }
        }
        EXPECT_EQ(tmp.entries(), 0u);
    }
}

TEST_F(ZipTest, OneDescriptionWrittenAsBothContainers) {
    // One list feeds both writers, and both readers are compared with its bytes, not with each
    // other, so an error shared by both would still show.
    const std::vector<qxkit::StreamData> rec = {
        {"SETUP___", Pattern(1500, 1), 256, false, false},
        {"EVENTS__", Pattern(90, 2), 0, false, false},
        {"DBDATA", Pattern(10000, 3), 1024, true, false},
    };
    qxkit::MultiStreamWriter(4).header("one recording").add(rec).write(files.file("r.dat"));
    ZipWriter().comment("one recording").add(rec).write(files.file("r.qaz"));
    CMultiStream m;
    m.OpenFile(files.file("r.dat"));
    CZipStream z;
    z.OpenFile(files.file("r.qaz"));
    EXPECT_STREQ(m.headerText, z.headerText);
    for (const auto& s : rec) {
        EXPECT_EQ(ReadAll(m.StreamByCode(s.name.c_str())), s.bytes) << s.name;
        EXPECT_EQ(ReadAll(z.StreamByCode(s.name.c_str())), s.bytes) << s.name;
    }
}

}  // namespace
