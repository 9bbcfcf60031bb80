#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "QXDataReader.h"
#include "kit/MultiStreamWriter.h"
#include "streams/CFilePage.h"
#include "streams/CFileStream.h"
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

uint8_t NextByte(CVirtualStream* s) {
    uint8_t b = 0;
    EXPECT_EQ(s->Read(&b, 1), 1);
    return b;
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


// ---- remembered chains ------------------------------------------------------

// A stream without a page table, 8 pages of 50 bytes (the last holding 17),
// its pages interleaved with another stream's, in a file of each format
// version. `walked` is the stream as the tests use it; `fresh` is the same
// stream in a second open of the file, put back to its first page before
// every seek so that it walks from there and remembers nothing else.
class ChainMemoryTest : public ::testing::TestWithParam<int> {
protected:
    static constexpr int32_t kPage = 50;
    static constexpr int32_t kPages = 8;

    void Build(const std::function<void(Bytes&, const std::vector<int64_t>&)>& damage) {
        MultiStreamWriter w(GetParam());
        w.add("CHAIN", content, kPage).add("OTHER", other, 64);
        Bytes b = w.build();
        pages = w.layout().pages.at("CHAIN");
        otherPages = w.layout().pages.at("OTHER");
        ASSERT_EQ(pages.size(), size_t(kPages));
        damage(b, pages);
        path = dir.file("chain.dat");
        qxkit::WriteBytes(path, b);
        walkedFile.OpenFile(path);
        freshFile.OpenFile(path);
        walked = dynamic_cast<CVirtualStream*>(walkedFile.StreamByCode("CHAIN"));
        fresh = dynamic_cast<CVirtualStream*>(freshFile.StreamByCode("CHAIN"));
        ASSERT_TRUE(walked && fresh);
        ASSERT_FALSE(walked->hasPageTable);
    }

    // Seeks both streams and reads n bytes from both. The page reached must
    // be the one the kit wrote for its index. A seek from the end, or from the
    // beginning to a place before the current page, walks from a fixed page
    // (the last or the first), so there both streams must also agree on the
    // page and the offset; elsewhere the page depends on the stream's history.
    void SeekBoth(int64_t offset, EnumSeekOrigin origin, int32_t n) {
        SCOPED_TRACE(testing::Message() << "seek " << offset << " from " << int(origin));
        fresh->LoadFirstPage();
        if (origin == seekCurrent) {
            ASSERT_EQ(fresh->Seek(walked->Position(), seekBeginning), walked->Position());
        }
        const int64_t pageStart = int64_t(walked->currentPage.pageIndex) * kPage;
        const bool fixedStart = origin == seekEnd || (origin == seekBeginning && offset < pageStart);
        const int64_t got = walked->Seek(offset, origin);
        ASSERT_EQ(fresh->Seek(offset, origin), got);
        ASSERT_GE(walked->currentPage.pageIndex, 0);
        ASSERT_LT(walked->currentPage.pageIndex, kPages);
        EXPECT_EQ(walked->currentPage.pagePos, pages[size_t(walked->currentPage.pageIndex)]);
        EXPECT_EQ(int64_t(walked->currentPage.pageIndex) * kPage + walked->offsetInPage, got);
        if (fixedStart) {
            EXPECT_EQ(walked->currentPage.pageIndex, fresh->currentPage.pageIndex);
            EXPECT_EQ(walked->offsetInPage, fresh->offsetInPage);
        }
        Bytes a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        const int32_t ra = walked->Read(a.data(), n);
        ASSERT_EQ(fresh->Read(b.data(), n), ra);
        const int64_t end = std::min<int64_t>(got + n, int64_t(content.size()));
        EXPECT_EQ(ra, end - got == n ? n : -1);
        EXPECT_EQ(Bytes(a.begin(), a.begin() + (end - got)), Bytes(content.begin() + got, content.begin() + end));
        EXPECT_EQ(a, b);
    }

    const Bytes content = Pattern(7 * kPage + 17, 9);
    const Bytes other = Pattern(900, 3);
    TempDir dir;
    std::string path;
    std::vector<int64_t> pages;       // file offsets of the stream's pages
    std::vector<int64_t> otherPages;  // and of the other stream's
    CMultiStream walkedFile, freshFile;
    CVirtualStream* walked = nullptr;
    CVirtualStream* fresh = nullptr;
};

TEST_P(ChainMemoryTest, ReverseChunksReadWhatWasWritten) {
    Build([](Bytes&, const std::vector<int64_t>&) {});
    // Chunks of 30 bytes from the end to the start: every chunk but the first
    // seeks back, across page boundaries and onto them.
    Bytes back(content.size());
    for (int64_t end = int64_t(content.size()); end > 0; end -= 30) {
        const int64_t from = std::max<int64_t>(0, end - 30);
        SCOPED_TRACE(from);
        ASSERT_EQ(walked->Seek(from, seekBeginning), from);
        ASSERT_EQ(walked->Read(back.data() + from, int32_t(end - from)), int32_t(end - from));
    }
    EXPECT_EQ(back, content);
    // The first seek walked the whole chain; the memory holds each page once.
    EXPECT_EQ(walked->RememberedPages(), kPages);
}

TEST_P(ChainMemoryTest, SeeksLandWhereAWalkFromTheFirstPageLands) {
    Build([](Bytes&, const std::vector<int64_t>&) {});
    const int64_t size = int64_t(content.size());
    // Every page boundary and its neighbours, in reverse order, then random
    // targets from every origin.
    for (int64_t k = kPages; k >= 0; --k)
        for (int64_t d : {int64_t(0), int64_t(-1), int64_t(1)}) {
            const int64_t pos = k * kPage + d;
            if (pos >= 0 && pos <= size) SeekBoth(pos, seekBeginning, 7);
        }
    uint32_t x = 12345;
    auto next = [&x](int64_t n) {
        x = x * 1103515245u + 12345u;
        return int64_t((x >> 8) % uint32_t(n));
    };
    for (int i = 0; i < 300; ++i) {
        const int64_t pos = next(size + 1);
        switch (i % 3) {
            case 0: SeekBoth(pos, seekBeginning, int32_t(1 + next(120))); break;
            case 1: SeekBoth(pos - size, seekEnd, int32_t(1 + next(120))); break;
            default: {
                const int64_t from = next(size + 1);
                walked->Seek(from, seekBeginning);
                SeekBoth(pos - from, seekCurrent, int32_t(1 + next(120)));
                break;
            }
        }
        if (HasFatalFailure()) return;
        EXPECT_LE(walked->RememberedPages(), kPages);
    }
}

// Once the chain is remembered, a seek back reads no page header: with every
// header of the stream overwritten on disk after the walk, seeks and reads
// still find the stream's bytes (the data behind the headers is untouched).
TEST_P(ChainMemoryTest, RememberedPagesNeedNoHeaderReads) {
    Build([](Bytes&, const std::vector<int64_t>&) {});
    ASSERT_EQ(ReadAll(walked), content);
    ASSERT_EQ(walked->RememberedPages(), kPages);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string junk(size_t(qxkit::MultiStreamWriter::PageHeaderSizeOf(GetParam())), '\xA5');
        for (int64_t p : pages) {
            f.seekp(p);
            f.write(junk.data(), std::streamsize(junk.size()));
        }
        ASSERT_TRUE(f.good());
    }
    for (int64_t pos : {int64_t(351), int64_t(0), int64_t(200), int64_t(49), int64_t(367), int64_t(101)}) {
        SCOPED_TRACE(pos);
        ASSERT_EQ(walked->Seek(pos, seekBeginning), pos);
        Bytes b(size_t(int64_t(content.size()) - pos));
        if (!b.empty()) {
            ASSERT_EQ(walked->Read(b.data(), int32_t(b.size())), int32_t(b.size()));
        }
        EXPECT_EQ(b, Bytes(content.begin() + pos, content.end()));
    }
    EXPECT_EQ(walked->Seek(-300, seekEnd), 67);
    EXPECT_EQ(walked->Seek(-40, seekCurrent), 27);
    // A stream that did not walk there reads the damaged headers.
    EXPECT_EQ(SeekError([&] { fresh->Seek(300, seekBeginning); }), Beyond);
}

// Damage of the chain shows on a seek back exactly as on a walk from the
// first page, whatever the stream remembers: the memory ends at the last
// page found with the right index.
TEST_P(ChainMemoryTest, DamagedChainFailsTheSameWithMemory) {
    struct Case {
        const char* name;
        int page;        // page whose header is damaged
        size_t at;       // byte of the header: 4 index, 8 previous page, 16 next page
        int64_t value;   // new value (an index, or the position of page `value`)
        bool position;   // value names a page whose position is written
        std::function<void(CVirtualStream*)> op;
        std::string error;
        int64_t remembered;  // pages remembered after the warm-up read
    };
    const std::string Corrupt = "File is corrupted or has invalid format";
    const Case cases[] = {
        // Page 4 carries the index 6: reads and walks stop after page 3.
        {"wrong index", 4, 4, 6, false, [](CVirtualStream* s) { s->Seek(260, seekBeginning); }, Beyond, 4},
        // Page 2 leads to page 5: the chain loops past the pages it holds.
        {"next skips pages", 2, 16, 5, true, [](CVirtualStream* s) { s->Seek(160, seekBeginning); }, Beyond, 3},
        // Page 3 points back to page 1.
        {"next points back", 3, 16, 1, true, [](CVirtualStream* s) { s->Seek(201, seekBeginning); }, Beyond, 4},
        // Page 5 says page 2 lies before it: a relative or end seek back from
        // page 5 steps onto the wrong page, while the forward chain is sound.
        {"previous skips pages", 5, 8, 2, true, [](CVirtualStream* s) { s->Seek(-150, seekEnd); }, Before, 8},
        {"previous skips pages, relative", 5, 8, 2, true,
         [](CVirtualStream* s) {
             s->Seek(270, seekBeginning);
             s->Seek(-30, seekCurrent);
         },
         Before, 8},
        // The read itself crosses into the damaged page.
        {"read into wrong index", 4, 4, 6, false,
         [](CVirtualStream* s) {
             s->Seek(190, seekBeginning);
             uint8_t b[20];
             s->Read(b, 20);
         },
         Corrupt, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        walkedFile.CloseFile();
        freshFile.CloseFile();
        Build([&](Bytes& b, const std::vector<int64_t>& p) {
            const size_t header = size_t(p[size_t(c.page)]);
            if (c.at == 4)
                PatchI32(b, header + 4, int32_t(c.value));
            else
                PatchI64(b, header + c.at, c.position ? p[size_t(c.value)] : c.value);
        });
        if (HasFatalFailure()) return;
        // Warm-up: read forward from the start as far as the chain allows,
        // then come back to the start.
        Bytes all(content.size());
        for (int64_t pos = 0; pos < int64_t(content.size()); pos += 25) {
            try {
                walked->Seek(pos, seekBeginning);
                walked->Read(all.data(), 25);
            } catch (const DataReaderLibException&) {
                break;
            }
        }
        EXPECT_EQ(walked->RememberedPages(), c.remembered);
        walked->Seek(0, seekBeginning);
        EXPECT_EQ(SeekError([&] { c.op(walked); }), c.error);
        EXPECT_EQ(SeekError([&] { c.op(fresh); }), c.error);
        // Twice: the failure leaves no memory that hides it.
        EXPECT_EQ(SeekError([&] { c.op(walked); }), c.error);
        EXPECT_EQ(walked->RememberedPages(), c.remembered);
    }
}

// A page found along another pointer is not taken for the remembered page of
// the same index: the walk goes on from the page it is on.
TEST_P(ChainMemoryTest, PageOfTheSameIndexElsewhereIsNotTheRememberedOne) {
    // Page 5 says its previous page is page 3 of OTHER, made to look like page
    // 4 of CHAIN but leading on to page 6.
    Build([&](Bytes& b, const std::vector<int64_t>& p) {
        const size_t fake = size_t(otherPages[3]);
        PatchI32(b, fake + 4, 4);
        PatchI64(b, fake + 8, p[3]);
        PatchI64(b, fake + 16, p[6]);
        PatchI64(b, size_t(p[5]) + 8, int64_t(fake));
    });
    ASSERT_EQ(ReadAll(walked), content);
    ASSERT_EQ(walked->RememberedPages(), kPages);
    for (CVirtualStream* s : {walked, fresh}) {
        SCOPED_TRACE(s == walked ? "walked" : "fresh");
        // Back from the end onto the look-alike: its bytes are OTHER's.
        ASSERT_EQ(s->Seek(210 - int64_t(content.size()), seekEnd), 210);
        EXPECT_EQ(s->currentPage.pagePos, otherPages[3]);
        EXPECT_EQ(NextByte(s), other[3 * 64 + 10]);
        // Forward from it follows its pointer to a page of the wrong index.
        EXPECT_EQ(SeekError([&] { s->Seek(260, seekBeginning); }), Beyond);
        // Before it, the walk starts at the first page and stays on CHAIN.
        ASSERT_EQ(s->Seek(190, seekBeginning), 190);
        EXPECT_EQ(NextByte(s), content[190]);
    }
}

INSTANTIATE_TEST_SUITE_P(FormatVersions, ChainMemoryTest, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "version" + std::to_string(info.param);
                         });

}  // namespace

namespace {

// Page headers read from a file that ends right after them: a "PAGE" header
// needs 24 bytes, a "PAG1" header 32, whatever follows.
TEST(PageHeader, HeaderAtTheEndOfTheFile) {
    struct Case {
        const char* tag;
        size_t fileBytes;  // bytes of the file from the header on
        bool readable;
    };
    const Case cases[] = {
        {"PAGE", 24, true}, {"PAGE", 23, false}, {"PAGE", 40, true}, {"PAG1", 32, true},
        {"PAG1", 31, false}, {"PAG1", 24, false}, {"PAGx", 24, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " with " << c.fileBytes << " bytes");
        qxkit::ByteWriter w;
        w.zeros(10).text(c.tag).i32(5).i64(1234).i64(-2).i32(7).i32(8).zeros(8);
        Bytes b = w.bytes();
        b.resize(10 + c.fileBytes);
        const std::string path = dir.file("page.bin");
        qxkit::WriteBytes(path, b);
        CFileStream file(path);
        CFilePage page;
        page.pagePos = 10;
        page.pageIndex = 99;
        ASSERT_EQ(page.ReadHeader(&file), c.readable);
        EXPECT_EQ(page.pageIndex, c.readable ? 5 : 99);
        if (c.readable) {
            EXPECT_EQ(page.prevPage, 1234);
            EXPECT_EQ(page.nextPage, -2);
        }
    }
}

}  // namespace

namespace {

// The size of a stream is measured without moving it: a stream that reached
// its position from the end, past a chain that is broken between the first
// page and there, keeps that position and reads on from it; asked again, the
// size is the same.
TEST_F(VirtualStreamTest, SizeLeavesThePositionWhereAWalkFromTheStartWouldFail) {
    m.CloseFile();
    Open([](Bytes& b, const qxkit::MultiStreamLayout& l) {
        const size_t page1 = size_t(l.pages.at("PLAIN")[1]);
        PatchI32(b, page1 + 4, 77);
        PatchI64(b, page1 + 16, -1);
    });
    ASSERT_EQ(plain->Seek(-90, seekEnd), 250);
    EXPECT_EQ(plain->Size(), 340);
    EXPECT_EQ(plain->Position(), 250);
    Bytes buf(50);
    ASSERT_EQ(plain->Read(buf.data(), 50), 50);
    EXPECT_EQ(buf, Bytes(content.begin() + 250, content.begin() + 300));
    EXPECT_EQ(plain->Size(), 340);
    EXPECT_EQ(plain->Position(), 300);
    // A walk from the start still meets the damage.
    EXPECT_EQ(SeekError([&] { plain->Seek(150, seekBeginning); }), Beyond);
}

}  // namespace
