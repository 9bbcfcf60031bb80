#include <gtest/gtest.h>

#include <functional>

#include "QXDataReader.h"
#include "kit/MultiStreamWriter.h"
#include "streams/CMultiStream.h"
#include "streams/CVirtualStream.h"
#include "StreamBytes.h"

using qxkit::Bytes;
using qxkit::MultiStreamWriter;

namespace {

void PatchI32(Bytes& b, size_t at, int32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (8 * i)); }
void PatchI64(Bytes& b, size_t at, int64_t v) { for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(uint64_t(v) >> (8 * i)); }

std::string SeekError(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataReaderLibException& e) {
        EXPECT_EQ(e.status, qxFileCorrupt);
        return e.what();
    }
    return "no exception";
}

const std::string Beyond = "File is corrupted or has invalid format: Cursor beyond EOF";
const std::string Before = "File is corrupted or has invalid format: Cursor before BOF";

// Streams of 340 bytes in four pages of 100 (the last holding 40): "PLAIN"
// follows its chain, "FAST" is listed in the page table.
class VirtualStreamTest : public ::testing::Test {
protected:
    void SetUp() override { Open([](Bytes&, const qxkit::MultiStreamLayout&) {}); }

    void Open(const std::function<void(Bytes&, const qxkit::MultiStreamLayout&)>& damage) {
        MultiStreamWriter w(4);
        w.add("PLAIN", content, 100).add("FAST", content, 100, true).add("OTHER", Pattern(777, 5), 64);
        w.addWithoutPages("NONE");
        Bytes b = w.build();
        damage(b, w.layout());
        path = dir.file("v.dat");
        qxkit::WriteBytes(path, b);
        m.OpenFile(path);
        plain = dynamic_cast<CVirtualStream*>(m.StreamByCode("PLAIN"));
        fast = dynamic_cast<CVirtualStream*>(m.StreamByCode("FAST"));
        none = dynamic_cast<CVirtualStream*>(m.StreamByCode("NONE"));
        ASSERT_TRUE(plain && fast && none);
    }

    uint8_t ByteAtPosition(CVirtualStream* s) {
        uint8_t b = 0;
        EXPECT_EQ(s->Read(&b, 1), 1);
        return b;
    }

    TempDir dir;
    std::string path;
    const Bytes content = Pattern(340, 7);
    CMultiStream m;
    CVirtualStream* plain = nullptr;
    CVirtualStream* fast = nullptr;
    CVirtualStream* none = nullptr;
};

TEST_F(VirtualStreamTest, SizeAndTheEnds) {
    for (CVirtualStream* s : {plain, fast}) {
        SCOPED_TRACE(s->code);
        EXPECT_EQ(s->pageDataSize, 100);
        EXPECT_EQ(s->lastPageUsed, 40);
        EXPECT_EQ(s->lastPageIndex, 3);
        EXPECT_EQ(s->Size(), 340);
        EXPECT_EQ(s->cachedSize, 340);
        EXPECT_EQ(s->Seek(340, seekBeginning), 340);
        uint8_t b;
        EXPECT_EQ(s->Read(&b, 1), -1);
        EXPECT_EQ(SeekError([&] { s->Seek(341, seekBeginning); }), Beyond);
        EXPECT_EQ(SeekError([&] { s->Seek(-1, seekBeginning); }), Before);
        EXPECT_EQ(s->Seek(-300, seekEnd), 40);
        EXPECT_EQ(ByteAtPosition(s), content[40]);
        EXPECT_EQ(SeekError([&] { s->Seek(-341, seekEnd); }), Before);
        EXPECT_EQ(SeekError([&] { s->Seek(1, seekEnd); }), Beyond);
        s->Seek(123, seekBeginning);
        EXPECT_EQ(s->Seek(0, EnumSeekOrigin(3)), -1);
        EXPECT_EQ(s->Position(), 123);
    }
}

TEST_F(VirtualStreamTest, SeekFromBeginningLandsOnThePageThatHoldsThePosition) {
    // Without a page table the walk ends at the end of the previous page.
    EXPECT_EQ(plain->Seek(200, seekBeginning), 200);
    EXPECT_EQ(plain->currentPage.pageIndex, 1);
    EXPECT_EQ(plain->offsetInPage, 100);
    EXPECT_EQ(ByteAtPosition(plain), content[200]);  // moves on to the next page
    EXPECT_EQ(plain->currentPage.pageIndex, 2);
    EXPECT_EQ(plain->offsetInPage, 1);

    EXPECT_EQ(plain->Seek(100, seekBeginning), 100);
    EXPECT_EQ(plain->currentPage.pageIndex, 0);
    EXPECT_EQ(plain->offsetInPage, 100);

    // The page table jumps straight to the page.
    EXPECT_EQ(fast->Seek(200, seekBeginning), 200);
    EXPECT_EQ(fast->currentPage.pageIndex, 2);
    EXPECT_EQ(fast->offsetInPage, 0);
}

TEST_F(VirtualStreamTest, EveryPositionFromEveryOrigin) {
    for (CVirtualStream* s : {plain, fast}) {
        SCOPED_TRACE(s->code);
        for (int64_t pos = 0; pos < 340; ++pos) {
            SCOPED_TRACE(pos);
            ASSERT_EQ(s->Seek(pos, seekBeginning), pos);
            ASSERT_EQ(s->Position(), pos);
            ASSERT_EQ(ByteAtPosition(s), content[size_t(pos)]);
            ASSERT_EQ(s->Seek(pos - 340, seekEnd), pos);
            ASSERT_EQ(ByteAtPosition(s), content[size_t(pos)]);
            // Relative moves, forward and back, from a position that depends on pos.
            const int64_t from = (pos * 97) % 340;
            s->Seek(from, seekBeginning);
            ASSERT_EQ(s->Seek(pos - from, seekCurrent), pos);
            ASSERT_EQ(ByteAtPosition(s), content[size_t(pos)]);
        }
    }
}

TEST_F(VirtualStreamTest, ReadsAcrossPagesAndAtTheEnd) {
    EXPECT_EQ(plain->Seek(230, seekBeginning), 230);
    EXPECT_EQ(plain->Seek(-150, seekCurrent), 80);
    EXPECT_EQ(ByteAtPosition(plain), content[80]);

    Bytes buf(250);
    plain->Seek(50, seekBeginning);
    ASSERT_EQ(plain->Read(buf.data(), 250), 250);
    EXPECT_EQ(buf, Bytes(content.begin() + 50, content.begin() + 300));

    Bytes tail(20, 0xEE);
    plain->Seek(330, seekBeginning);
    EXPECT_EQ(plain->Read(tail.data(), 20), -1);
    EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 10), Bytes(content.begin() + 330, content.end()));
    EXPECT_EQ(tail[10], 0xEE);
    EXPECT_EQ(plain->Position(), 340);

    EXPECT_EQ(plain->Read(buf.data(), 0), 0);
    EXPECT_EQ(plain->Read(buf.data(), -3), -3);
}

TEST_F(VirtualStreamTest, FailedSeekLeavesTheStartOfTheCurrentPage) {
    plain->Seek(250, seekBeginning);
    EXPECT_EQ(SeekError([&] { plain->Seek(400, seekBeginning); }), Beyond);
    EXPECT_EQ(plain->Position(), 200);
    EXPECT_EQ(ByteAtPosition(plain), content[200]);
}

TEST_F(VirtualStreamTest, StreamWithoutPages) {
    EXPECT_EQ(none->Size(), 0);
    EXPECT_EQ(none->Seek(0, seekBeginning), 0);
    EXPECT_EQ(none->Seek(0, seekCurrent), 0);
    EXPECT_EQ(none->Seek(0, seekEnd), 0);
    EXPECT_EQ(SeekError([&] { none->Seek(1, seekBeginning); }), Beyond);
    EXPECT_EQ(SeekError([&] { none->Seek(-1, seekBeginning); }), Before);
    EXPECT_EQ(SeekError([&] { none->Seek(1, seekCurrent); }), Beyond);
    EXPECT_EQ(SeekError([&] { none->Seek(-1, seekEnd); }), Before);
    uint8_t b;
    EXPECT_EQ(none->Read(&b, 1), -1);
}

TEST_F(VirtualStreamTest, FastStreamJumpsWithoutReadingEarlierPages) {
    // Break the second page header of both streams: a walk through it fails,
    // a jump through the page table never reads it.
    m.CloseFile();
    Open([](Bytes& b, const qxkit::MultiStreamLayout& l) {
        for (const char* code : {"PLAIN", "FAST"}) {
            const size_t page1 = size_t(l.pages.at(code)[1]);
            PatchI32(b, page1 + 4, 77);
            PatchI64(b, page1 + 16, -1);
        }
    });
    EXPECT_EQ(fast->Seek(250, seekBeginning), 250);
    Bytes buf(50);
    ASSERT_EQ(fast->Read(buf.data(), 50), 50);
    EXPECT_EQ(buf, Bytes(content.begin() + 250, content.begin() + 300));
    EXPECT_EQ(SeekError([&] { plain->Seek(250, seekBeginning); }), Beyond);
}

TEST_F(VirtualStreamTest, FastStreamWithAPageMissingFromTheTable) {
    m.CloseFile();
    Open([](Bytes& b, const qxkit::MultiStreamLayout& l) {
        // The third page-table entry of "FAST" (stream 1) says -2.
        const size_t table = size_t(l.pages.at("___PAGES")[0]) + 32;
        PatchI64(b, table + 8 + 2 * 12 + 4, -2);
    });
    EXPECT_EQ(SeekError([&] { fast->Seek(250, seekBeginning); }),
              "File is corrupted or has invalid format: Fast stream does not have page index");
    EXPECT_EQ(fast->Seek(50, seekBeginning), 50);
    EXPECT_EQ(ByteAtPosition(fast), content[50]);
}

}  // namespace
