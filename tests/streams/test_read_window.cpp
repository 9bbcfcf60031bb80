// The read window of a stream of a multi-stream file: positioned reads near
// each other (ReadNear) are served from the bytes read last, and those bytes
// are only ever what the stream held when they were read: after the file
// shrank, a read inside the window delivers the bytes read before the cut, a
// read outside it fails, and a window is never filled with bytes the file no
// longer holds nor with bytes past the stream's end. ReadAt never takes the
// window: it reads what the file holds now.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "QXDataReader.h"
#include "StreamBytes.h"
#include "kit/MultiStreamWriter.h"
#include "streams/CFileStream.h"
#include "streams/CMultiStream.h"
#include "streams/CVirtualStream.h"

using qxkit::Bytes;
using qxkit::MultiStreamWriter;

namespace {

// "S" holds three pages of 4096 bytes and a last one of 100; its pages are
// interleaved with another stream's.
class ReadWindowTest : public ::testing::TestWithParam<bool> {
protected:
    static constexpr int32_t kPage = 4096;

    void SetUp() override {
        MultiStreamWriter w(4);
        w.add("S", content, kPage, GetParam()).add("OTHER", Pattern(9000, 3), kPage);
        const Bytes b = w.build();
        pages = w.layout().pages.at("S");
        path = dir.file("w.dat");
        qxkit::WriteBytes(path, b);
        file.OpenFile(path);
        s = dynamic_cast<CVirtualStream*>(file.StreamByCode("S"));
        ASSERT_TRUE(s);
        // Every page known, so that reads inside one page take no header.
        ASSERT_EQ(ReadAll(s), content);
    }

    // A positioned read of n bytes at off through the window (or with
    // ReadAt when not `near`): true with the stream's bytes, or false (or a
    // status-4 failure) when the file does not hold them. `calls` receives
    // the read system calls it took.
    bool Read(int64_t off, int32_t n, int64_t* calls = nullptr, bool near = true) {
        Bytes got(size_t(n), 0xEE);
        const int64_t before = file.file->SystemReads();
        bool ok = false;
        try {
            ok = near ? s->ReadNear(off, got.data(), n) : s->ReadAt(off, got.data(), n);
        } catch (const DataReaderLibException& e) {
            EXPECT_EQ(e.status, 4);
        }
        if (calls) *calls = file.file->SystemReads() - before;
        if (ok) {
            EXPECT_EQ(got, Bytes(content.begin() + off, content.begin() + off + n)) << "at " << off;
        }
        return ok;
    }

    // Small reads close to each other around off, until the window serves them.
    void Settle(int64_t off) {
        for (int i = 0; i < 16; ++i) ASSERT_TRUE(Read(off + 8 * (i % 4), 4));
        int64_t calls = -1;
        ASSERT_TRUE(Read(off, 4, &calls));
        ASSERT_EQ(calls, 0);
    }

    const Bytes content = Pattern(3 * kPage + 100, 21);
    TempDir dir;
    std::string path;
    std::vector<int64_t> pages;
    CMultiStream file;
    CVirtualStream* s = nullptr;
};

TEST_P(ReadWindowTest, AfterTheFileShrankTheWindowDeliversOnlyWhatWasRead) {
    // The window holds page 1 (stream bytes 4096 to 8191).
    Settle(6000);
    // Cut the file 1000 data bytes into page 1: its later bytes are gone.
    ASSERT_EQ(truncate(path.c_str(), off_t(pages[1] + 32 + 1000)), 0);
    int64_t calls = -1;
    // Inside the window: the bytes as they were read, no system call.
    EXPECT_TRUE(Read(6000, 4, &calls));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(Read(kPage, 200, &calls));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(Read(2 * kPage - 16, 16, &calls));
    EXPECT_EQ(calls, 0);
    // ReadAt reads the file as it is now.
    EXPECT_FALSE(Read(6000, 4, nullptr, false));
    // Outside it, the bytes that are gone are not delivered.
    EXPECT_FALSE(Read(2 * kPage + 10, 4));
    EXPECT_FALSE(Read(3 * kPage + 10, 4));
    // A new window is filled from what the file holds now: page 0 is whole.
    Settle(100);
    // Back in page 1, the bytes behind the cut are gone for good.
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(Read(7000 + 8 * (i % 4), 4));
    EXPECT_TRUE(Read(kPage + 500, 4));
}

TEST_P(ReadWindowTest, ReadsNearTheCutAfterTheFileShrankFail) {
    ASSERT_EQ(truncate(path.c_str(), off_t(pages[1] + 32 + 1000)), 0);
    // Close reads behind the cut fail every time: no window takes bytes the
    // file does not hold, and none is made of the bytes before them.
    for (int i = 0; i < 32; ++i) EXPECT_FALSE(Read(kPage + 1500 + 8 * (i % 4), 4)) << i;
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(Read(kPage + 900 + 8 * (i % 4), 4)) << i;
    for (int i = 0; i < 32; ++i) EXPECT_FALSE(Read(kPage + 996 + (i % 4), 8)) << i;
}

TEST_P(ReadWindowTest, TheWindowEndsWithTheStream) {
    const int64_t size = int64_t(content.size());
    Settle(size - 50);
    int64_t calls = -1;
    EXPECT_TRUE(Read(size - 4, 4, &calls));
    EXPECT_EQ(calls, 0);
    // The bytes after the stream's last one (the rest of the last page, the
    // next page of the file) are not the stream's.
    EXPECT_FALSE(Read(size - 2, 4));
    EXPECT_FALSE(Read(size, 1));
    // The window spans the last page's 100 bytes, no more.
    EXPECT_TRUE(Read(3 * kPage, 100, &calls));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(Read(3 * kPage - 4, 4, &calls));
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, ReadWindowTest, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "table" : "chain"; });

}  // namespace
