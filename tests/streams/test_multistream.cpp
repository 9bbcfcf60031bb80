/*
 * Tests the container that keeps several streams in one file as chains of pages. A writer from the
 * kit builds files in memory or on disk and reports where each page and record lies. The tests
 * open them with CMultiStream and compare contents, page tables and names with what was put in.
 * The second half patches or cuts chosen bytes, using those reported positions, and requires a
 * damaged file either to open or to fail with the corrupt status, and no walk along a chain to run
 * forever.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "QXDataReader.h"
#include "kit/MultiStreamWriter.h"
#include "streams/CMultiStream.h"
#include "streams/CPageEntry.h"
#include "streams/CVirtualStream.h"
#include "StreamBytes.h"

using qxkit::Bytes;
using qxkit::MultiStreamWriter;

namespace {

// Reads the stream from its start in pieces of `piece` bytes.
Bytes ReadInPieces(CBaseStream* s, int32_t piece) {
    // A read that reaches the end returns a negative number but still delivers the bytes before
    // it. The count is therefore taken from the move of the position, and the bytes are appended
    // before the loop ends. If the length is a multiple of the piece, the last round adds nothing.
    Bytes all;
    s->Seek(0, seekBeginning);
    std::vector<uint8_t> buf(static_cast<size_t>(piece));
    for (;;) {
        const int64_t before = s->Position();
        const int32_t r = s->Read(buf.data(), piece);
        const int64_t got = s->Position() - before;
        all.insert(all.end(), buf.begin(), buf.begin() + got);
        if (r < 0) break;
    }
    return all;
}

// Gives null when the stream is of another kind.
CVirtualStream* Virtual(CBaseStream* s) { return dynamic_cast<CVirtualStream*>(s); }

// Turns the outcome of an open into a value: 0 for success, otherwise the status of the library's
// exception. An exception of another type passes through and fails the test.
QXStatus OpenStatus(CMultiStream& m, const std::string& path) {
    try {
        m.OpenFile(path);
        return QXStatus(0);
    } catch (const DataReaderLibException& e) {
        return e.status;
    }
}

// File offset of a byte of the index stream's content.
size_t IndexByte(const qxkit::MultiStreamLayout& l, int64_t offsetInIndex, int32_t indexPds) {
    // The quotient picks the page and the remainder the place behind its header. With 100 bytes
    // per page and a 32-byte header, offset 150 is byte 32 + 50 = 82 of the second page.
    return size_t(l.pages.at("___INDEX")[size_t(offsetInIndex / indexPds)] + l.pageHeaderSize +
                  offsetInIndex % indexPds);
}

// Writes the lowest byte first on every host. The cast to unsigned makes the shifts well defined
// for negative values, so -1 becomes four bytes of 0xFF.
void PatchI32(Bytes& b, size_t at, int32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (8 * i)); }
void PatchI64(Bytes& b, size_t at, int64_t v) { for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(uint64_t(v) >> (8 * i)); }

struct Recording {
    // With the page sizes given below, setup takes 8 pages, the last one partly filled, and data
    // takes 6. The 300 bytes of exact fill 3 pages to the last byte, a case where an end-of-page
    // error would show.
    Bytes setup = Pattern(1000, 1);
    Bytes data = Pattern(3000, 2);
    Bytes exact = Pattern(300, 3);
    Bytes events;

    // The order of the calls fixes the index of each stream: DBDATA comes second and so has index
    // 1 in the page table.
    MultiStreamWriter Writer(int version) const {
        MultiStreamWriter w(version);
        w.header("Recording header text");
        w.add("SETUP___", setup, 128);
        w.add("DBDATA", data, 512, true);
        // An empty stream added in the usual way, unlike NOPAGES below, which has no page at all.
        w.add("EVENTS__", events, 64);
        w.addWithoutPages("NOPAGES");
        w.add("EXACT", exact, 100);
        return w;
    }
};

TEST(MultiStream, EveryFormatVersionReadsItsStreams) {
    TempDir dir;
    Recording rec;
    for (int version = 1; version <= 4; ++version) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        MultiStreamWriter w = rec.Writer(version);
        const std::string path = dir.file("v" + std::to_string(version) + ".dat");
        w.write(path);
        // The kit interleaves pages of different streams.
        const auto& pages = w.layout().pages;
        // These two conditions make sure that the pages of a stream are not adjacent. Otherwise a
        // reader that ignored the chain and read straight on would pass.
        ASSERT_GT(pages.at("SETUP___")[1], pages.at("DBDATA")[0]);
        ASSERT_GT(pages.at("DBDATA")[1], pages.at("SETUP___")[1]);

        CMultiStream m;
        ASSERT_EQ(OpenStatus(m, path), 0);
        EXPECT_EQ(m.formatVersion, version);
        // Version 1 has a shorter page header, so a wrong size would shift all the data of a page.
        EXPECT_EQ(m.pageHeaderSize, version == 1 ? 24 : 32);
        EXPECT_STREQ(m.headerText, "Recording header text");
        EXPECT_EQ(m.streams.size(), 6u);  // five streams and the page table

        struct Expect {
            const char* code;
            const Bytes* bytes;
            int32_t pds;
        };
        const Expect expects[] = {{"SETUP___", &rec.setup, 128},
                                  {"DBDATA", &rec.data, 512},
                                  {"EVENTS__", &rec.events, 64},
                                  {"EXACT", &rec.exact, 100}};
        for (const auto& e : expects) {
            SCOPED_TRACE(e.code);
            CBaseStream* s = m.StreamByCode(e.code);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(Virtual(s)->pageDataSize, e.pds);
            EXPECT_EQ(s->Size(), int64_t(e.bytes->size()));
            EXPECT_EQ(ReadAll(s), *e.bytes);
            // 37 divides none of the page sizes, so pieces cross page borders at changing places.
            EXPECT_EQ(ReadInPieces(s, 37), *e.bytes);
        }
        CVirtualStream* none = Virtual(m.StreamByCode("NOPAGES"));
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->firstPage, -1);
        EXPECT_EQ(none->Size(), 0);

        CBaseStream* fast = m.StreamByCode("DBDATA");
        const size_t dataPages = pages.at("DBDATA").size();
        // Version 1 has no page tables; DBDATA must then be readable through its chain alone.
        EXPECT_EQ(fast->hasPageTable, version >= 2);
        ASSERT_EQ(fast->pageTable.size(), version >= 2 ? dataPages : 0u);
        for (size_t k = 0; k < fast->pageTable.size(); ++k) {
            // Entries follow the order of the chain and hold the file position of each page.
            EXPECT_EQ(fast->pageTable[k]->pagePos, pages.at("DBDATA")[k]);
            EXPECT_EQ(fast->pageTable[k]->streamIndex, 1);
        }
        EXPECT_TRUE(m.StreamByCode("SETUP___")->pageTable.empty());
    }
}

TEST(MultiStream, HeaderIsChecked) {
    TempDir dir;
    // The header starts with 25 bytes of magic, then the text length at 25, 96 bytes of text from
    // 29 and a flag byte at 125. The index record follows at 126. The damage below aims at these
    // places, and the cuts at 20, 100 and 150 end inside the magic, the text and the record.
    const Bytes good = Recording().Writer(3).build();
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        int status;
    };
    const Case cases[] = {
        {"intact", [](Bytes&) {}, 0},
        {"magic 0300", [](Bytes& b) { std::memcpy(b.data(), "MULTI_STREAM_FILE_VER0300", 25); }, qxFileCorrupt},
        {"magic lower case", [](Bytes& b) { b[0] = 'm'; }, qxFileCorrupt},
        {"text length 96", [](Bytes& b) { PatchI32(b, 25, 96); }, 0},
        {"text length 97", [](Bytes& b) { PatchI32(b, 25, 97); }, qxFileCorrupt},
        {"text length -1", [](Bytes& b) { PatchI32(b, 25, -1); }, qxFileCorrupt},
        {"flag byte", [](Bytes& b) { b[125] = 1; }, qxFileCorrupt},
        {"cut in the magic", [](Bytes& b) { b.resize(20); }, qxFileCorrupt},
        {"cut in the text", [](Bytes& b) { b.resize(100); }, qxFileCorrupt},
        {"cut in the index record", [](Bytes& b) { b.resize(150); }, qxFileCorrupt},
        {"empty file", [](Bytes& b) { b.clear(); }, qxFileCorrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy, so the cases do not add up.
        Bytes b = good;
        c.damage(b);
        qxkit::WriteBytes(dir.file("h.dat"), b);
        CMultiStream m;
        EXPECT_EQ(OpenStatus(m, dir.file("h.dat")), c.status);
        // A failed open leaves the container closed.
        if (c.status != 0) {
            EXPECT_EQ(m.file, nullptr);
            EXPECT_TRUE(m.streams.empty());
            EXPECT_EQ(m.formatVersion, 0);
        }
    }
    CMultiStream m;
    // A file that does not exist must be told apart from a damaged one.
    EXPECT_EQ(OpenStatus(m, dir.file("missing.dat")), qxCannotOpenFile);
}

TEST(MultiStream, HeaderTextOfFullLengthAndBeyondTheLength) {
    TempDir dir;
    const std::string text(96, 'T');
    Bytes b = MultiStreamWriter(4).header(text).add("A", Pattern(10, 1)).build();
    qxkit::WriteBytes(dir.file("a.dat"), b);
    CMultiStream m;
    m.OpenFile(dir.file("a.dat"));
    // Building a string from the array needs a terminator behind the 96 characters, so the array
    // must have room for one more.
    EXPECT_EQ(std::string(m.headerText), text);

    // Only the first `length` bytes of the 96 count.
    std::memcpy(b.data() + 29, "abcdefgh", 8);
    PatchI32(b, 25, 3);
    qxkit::WriteBytes(dir.file("b.dat"), b);
    // The container is still open from the first file; the shorter text must fully replace the
    // longer one.
    m.OpenFile(dir.file("b.dat"));
    EXPECT_STREQ(m.headerText, "abc");
}

TEST(MultiStream, CodesAreComparedExactlyAndTheFirstWins) {
    TempDir dir;
    MultiStreamWriter w(4);
    // "12345678" uses all eight characters of a code, with nothing to spare for padding.
    w.add("SETUP___", Pattern(5, 1)).add("DUP", Pattern(7, 2)).add("DUP", Pattern(9, 3)).add("12345678", Pattern(3, 4));
    w.write(dir.file("c.dat"));
    CMultiStream m;
    m.OpenFile(dir.file("c.dat"));
    EXPECT_NE(m.StreamByCode("SETUP___"), nullptr);
    // A prefix, another case and a ninth character must not match. The index stream has a code too
    // but is not among the streams that can be looked up.
    for (const char* absent : {"SETUP", "setup___", "SETUP____", "___INDEX", "", "1234567"})
        EXPECT_EQ(m.StreamByCode(absent), nullptr) << absent;
    EXPECT_EQ(m.StreamByCode(nullptr), nullptr);
    // Of two streams with one code, the 7 bytes of the first are returned, not the 9 of the
    // second.
    EXPECT_EQ(ReadAll(m.StreamByCode("DUP")), Pattern(7, 2));
    EXPECT_EQ(ReadAll(m.StreamByCode("12345678")), Pattern(3, 4));
    EXPECT_EQ(m.streams.size(), 4u);
}

TEST(MultiStream, IndexWithoutRecords) {
    TempDir dir;
    // The file has a header and an index but no streams; opening it is not an error.
    MultiStreamWriter(2).header("x").write(dir.file("e.dat"));
    CMultiStream m;
    m.OpenFile(dir.file("e.dat"));
    EXPECT_TRUE(m.streams.empty());
    for (const char* code : {"___INDEX", "SETUP___", "___PAGES"}) EXPECT_EQ(m.StreamByCode(code), nullptr);
}

TEST(MultiStream, CloseAndReopen) {
    TempDir dir;
    MultiStreamWriter(4).add("A", Pattern(700, 1)).write(dir.file("a.dat"));
    MultiStreamWriter(1).add("B", Pattern(50, 2)).write(dir.file("b.dat"));
    CMultiStream m;
    m.CloseFile();  // nothing open: nothing happens
    m.OpenFile(dir.file("a.dat"));
    EXPECT_EQ(ReadAll(m.StreamByCode("A")), Pattern(700, 1));
    m.OpenFile(dir.file("b.dat"));  // closes a.dat first
    EXPECT_EQ(m.StreamByCode("A"), nullptr);
    EXPECT_EQ(ReadAll(m.StreamByCode("B")), Pattern(50, 2));
    m.CloseFile();
    EXPECT_EQ(m.file, nullptr);
    EXPECT_EQ(m.formatVersion, 0);
    EXPECT_EQ(m.pageHeaderSize, 0);
    EXPECT_EQ(m.StreamByCode("B"), nullptr);
    // The index stream object outlives the close. It keeps its code and reports size 0, so code
    // that reads it on a closed container finds an empty stream and not a null pointer.
    ASSERT_NE(m.indexStream, nullptr);
    EXPECT_STREQ(m.indexStream->code, "___INDEX");
    EXPECT_EQ(m.indexStream->Size(), 0);
}

TEST(MultiStream, PageTableEntriesOfOtherStreamsAreDropped) {
    TempDir dir;
    MultiStreamWriter w(4);
    w.add("FAST", Pattern(1000, 1), 256, true).add("SLOW", Pattern(1000, 2), 256);
    // The first write is needed to learn where the page of SLOW lies; the second one stores the
    // extra entries that refer to it.
    w.write(dir.file("p.dat"));
    const int64_t slowPage = w.layout().pages.at("SLOW")[0];
    // Entries for a stream without page table, past the streams, negative.
    w.pageTableEntry(1, slowPage).pageTableEntry(3, slowPage).pageTableEntry(99, slowPage).pageTableEntry(-1, slowPage);
    w.write(dir.file("p.dat"));
    CMultiStream m;
    m.OpenFile(dir.file("p.dat"));
    // The indexes are FAST 0, SLOW 1 and the page table 2, so the extra entry with index 3 is the
    // first one past the streams.
    ASSERT_EQ(m.streams.size(), 3u);
    // 1000 bytes in pages of 256 make 4 pages, and none of the extra entries may be added to them.
    EXPECT_EQ(m.StreamByCode("FAST")->pageTable.size(), 4u);
    EXPECT_TRUE(m.StreamByCode("SLOW")->pageTable.empty());
    EXPECT_TRUE(m.StreamByCode("___PAGES")->pageTable.empty());
    EXPECT_EQ(ReadAll(m.StreamByCode("FAST")), Pattern(1000, 1));
}

TEST(MultiStream, StringToStreamCode) {
    struct Case {
        const char* text;
        char expected[9];
    };
    const Case cases[] = {
        {"DBDATA", {'D', 'B', 'D', 'A', 'T', 'A', 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"SETUP___", {'S', 'E', 'T', 'U', 'P', '_', '_', '_', 0}},
        {"ABCDEFGHIJK", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'}},
    };
    for (const auto& c : cases) {
        char code[9];
        // The filler shows any byte that the function leaves unwritten: short codes must be padded
        // with zeros up to the ninth byte. A text of nine or more characters fills all nine and
        // leaves no terminator, so the result must be compared as bytes and not as a string.
        std::memset(code, 0x55, sizeof(code));
        CMultiStream::StringToStreamCode(c.text, code);
        EXPECT_EQ(std::memcmp(code, c.expected, 9), 0) << c.text;
    }
}

TEST(MultiStream, FileVersionFromHeaderText) {
    // Positions 15 and 16 of the header text must hold ".x".
    const std::string lead = "ABCDEFGHIJKLMNO.x ";
    struct Case {
        std::string header;
        int32_t expected;
    };
    // A version a.b.c becomes a * 1000 + b * 100 + c, so 7.1.3 gives 7103. X2 SP5 counts as 7.2.5
    // and gives 7205, and 2011.4 gives 8104. A header without a usable mark gives 6000, but a mark
    // with an incomplete X version gives 0. A number too large for an int32 ends at 2147483647.
    const Case cases[] = {
        {"no version here", 6000},
        {lead + "VER7.1.3", 7103},
        {lead + "VERX2 SP5", 7205},
        {lead + "VERX3 SP12", 7312},
        {lead + "VERX3SP", 7300},
        {lead + "VER2011.4", 8104},
        {lead + "VER2011", 8100},
        {lead + "VERX", 0},
        {lead + "VERX2", 0},
        {lead + "VER6.5", 6500},
        {lead + "VER4", 4000},
        {lead + "no mark", 6000},
        {"ABCDEFGHIJKLMNO.y VER7.1.3", 6000},
        {"VER7.1.3 ABCDEF.x", 6000},  // "VER" at position 0
        {lead + "VER99999999999999999999", 2147483647},
    };
    for (const auto& c : cases) {
        CMultiStream m;
        // The text is put straight into the member, so no file is needed for these cases.
        std::snprintf(m.headerText, sizeof(m.headerText), "%s", c.header.c_str());
        EXPECT_EQ(m.GetFileVersionInt(), c.expected) << c.header;
    }
}

TEST(MultiStream, SaveStreamsToFolder) {
    TempDir dir;
    MultiStreamWriter w(4);
    w.add("SETUP___", Pattern(2100, 1), 300).add("EVENTS", Pattern(10, 2));
    w.write(dir.file("s.dat"));
    CMultiStream m;
    m.OpenFile(dir.file("s.dat"));
    // The folder must end with a slash because the file names are joined to it directly.
    const std::string out = dir.path() + "/";
    m.SaveStreamsToFolder(out.c_str());
    auto read = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(out + "SETUP___.bin"), Pattern(2100, 1));
    EXPECT_EQ(read(out + "EVENTS.bin"), Pattern(10, 2));
    // The index is saved as well: a 4-byte count and two records of 46 bytes, 96 in all.
    EXPECT_EQ(read(out + "___INDEX.bin").size(), size_t(4 + 2 * 46));

    // A path longer than 99 characters is not written.
    const std::string deep = dir.path() + "/" + std::string(100, 'd') + "/";
    // The folder exists, so an empty result can only come from the length limit and not from a
    // failed open.
    std::filesystem::create_directory(deep);
    m.SaveStreamsToFolder(deep.c_str());
    EXPECT_TRUE(std::filesystem::is_empty(deep));
}

// --- damaged files ---------------------------------------------------------

struct Damaged {
    Bytes bytes;
    qxkit::MultiStreamLayout layout;
    // Kept small so that the index spans pages: 4 + 4 * 46 = 188 bytes need two pages of 100, and
    // one record crosses the border between them.
    static constexpr int32_t indexPds = 100;
    static constexpr int32_t pds = 100;

    // Stream "LONG": ten pages of 100 bytes; "FAST": a fast stream of five.
    Damaged() {
        MultiStreamWriter w(4);
        w.indexPageDataSize(indexPds);
        w.add("SETUP___", Pattern(250, 1), 64).add("LONG", Pattern(1000, 2), pds).add("FAST", Pattern(500, 3), pds, true);
        bytes = w.build();
        layout = w.layout();
    }
    // Gives the position of the page header. Within it the tests patch prevPage at +8 and nextPage
    // at +16; the page's data begin at +32.
    size_t Page(const char* code, size_t k) const { return size_t(layout.pages.at(code)[k]); }
    // Writes a field of a stream record; the record may straddle index pages.
    void PatchRecord(Bytes& b, const char* code, int64_t field, int64_t value, int width) const {
        for (int i = 0; i < width; ++i)
            b[IndexByte(layout, layout.recordInIndex.at(code) + field + i, indexPds)] = uint8_t(uint64_t(value) >> (8 * i));
    }
};

TEST(MultiStreamDamage, TruncatedFilesOpenOrFailAsCorrupt) {
    TempDir dir;
    const Damaged d;
    // Cuts at each length through the first 300 bytes, where the header and the index record lie,
    // then in steps of 23 to keep the run short.
    for (size_t cut = 0; cut < d.bytes.size(); cut += (cut < 300 ? 1 : 23)) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        qxkit::WriteBytes(dir.file("t.dat"), Bytes(d.bytes.begin(), d.bytes.begin() + std::ptrdiff_t(cut)));
        CMultiStream m;
        const QXStatus st = OpenStatus(m, dir.file("t.dat"));
        ASSERT_TRUE(st == 0 || st == qxFileCorrupt) << st;
        if (st != 0) continue;
        for (CBaseStream* s : m.streams) {
            // Sizes and seeks may report the damage; reads come up short.
            try {
                const int64_t size = s->Size();
                ASSERT_GE(size, 0);
                s->Seek(0, seekBeginning);
                // Asks for one byte more than the stream claims to hold, so the read runs into the
                // end; the cap keeps a damaged size from causing a huge allocation.
                std::vector<uint8_t> buf(size_t(std::min<int64_t>(size, 4096)) + 1);
                s->Read(buf.data(), int32_t(buf.size()));
                s->Seek(size / 2, seekBeginning);
                s->Seek(-1, seekEnd);
            } catch (const DataReaderLibException& e) {
                EXPECT_EQ(e.status, qxFileCorrupt);
            }
        }
    }
}

TEST(MultiStreamDamage, RandomlyDamagedFilesOpenOrFailAsCorrupt) {
    TempDir dir;
    const Damaged d;
    // The seed is fixed, so runs repeat. An exception below skips the remaining draws of its
    // round, though, so the damage in later rounds depends on how earlier ones went; to repeat a
    // round, start from the first.
    std::mt19937 rng(12345);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Bytes b = d.bytes;
        // Mostly bytes of headers, records and page headers, where damage matters.
        for (int k = 0; k < 3; ++k) {
            // About half the positions fall in the first 300 bytes, the rest anywhere in the file.
            const size_t at = rng() % 2 ? rng() % 300 : rng() % b.size();
            b[at] = uint8_t(rng());
        }
        qxkit::WriteBytes(dir.file("x.dat"), b);
        CMultiStream m;
        const QXStatus st = OpenStatus(m, dir.file("x.dat"));
        ASSERT_TRUE(st == 0 || st == qxFileCorrupt) << st;
        // After a failed open there are no streams, and the loop does nothing.
        for (CBaseStream* s : m.streams) {
            try {
                s->Seek(0, seekBeginning);
                std::vector<uint8_t> buf(2048);
                // Results are not checked, since damaged data may read as anything. What counts is
                // that the calls return or throw the corrupt status.
                s->Read(buf.data(), int32_t(buf.size()));
                s->Seek(int64_t(rng() % 3000), seekBeginning);
                s->Read(buf.data(), 100);
                s->Seek(-int64_t(rng() % 3000), seekCurrent);
                s->Seek(-int64_t(rng() % 3000), seekEnd);
                s->Read(buf.data(), 100);
            } catch (const DataReaderLibException& e) {
                EXPECT_EQ(e.status, qxFileCorrupt);
            }
        }
    }
}

// Runs f and requires the corrupt status. If a detail is given, the whole message must match it,
// with the general text in front; null leaves the message unchecked.
void ExpectCorrupt(const std::function<void()>& f, const char* what = nullptr) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const DataReaderLibException& e) {
        EXPECT_EQ(e.status, qxFileCorrupt);
        if (what) {
            EXPECT_EQ(std::string(e.what()), std::string("File is corrupted or has invalid format: ") + what);
        }
    }
}

TEST(MultiStreamDamage, ChainLeavingTheFile) {
    TempDir dir;
    Damaged d;
    PatchI64(d.bytes, d.Page("LONG", 1) + 16, 1000000000000LL);  // nextPage of page 1
    qxkit::WriteBytes(dir.file("c.dat"), d.bytes);
    CMultiStream m;
    m.OpenFile(dir.file("c.dat"));
    CBaseStream* s = m.StreamByCode("LONG");
    // Position 450 lies on page 4, which can only be reached by following the broken link of page
    // 1.
    ExpectCorrupt([&] { s->Seek(450, seekBeginning); });
    // The same break, met by a relative seek: 250 lies on page 2, the first page behind it.
    ExpectCorrupt([&] { s->Seek(0, seekBeginning); s->Seek(250, seekCurrent); });
    // Reading stops where the chain breaks, after the first two pages.
    EXPECT_EQ(ReadInPieces(s, 64), Pattern(200, 2));
    // The size comes from the last page, which is intact.
    EXPECT_EQ(s->Size(), 1000);
}

TEST(MultiStreamDamage, LoopingChainsEndInsteadOfHanging) {
    TempDir dir;
    Damaged d;
    // Page 3 leads back to page 1, page 6 back (prevPage) to page 8.
    PatchI64(d.bytes, d.Page("LONG", 3) + 16, int64_t(d.Page("LONG", 1)));
    PatchI64(d.bytes, d.Page("LONG", 6) + 8, int64_t(d.Page("LONG", 8)));
    qxkit::WriteBytes(dir.file("l.dat"), d.bytes);
    CMultiStream m;
    m.OpenFile(dir.file("l.dat"));
    CBaseStream* s = m.StreamByCode("LONG");
    // The target is far beyond any real page, so only a check inside the walk can end it once the
    // chain loops through pages 1 to 3.
    ExpectCorrupt([&] { s->Seek(0, seekBeginning); s->Seek(int64_t(1) << 50, seekCurrent); });
    ExpectCorrupt([&] { s->Seek(int64_t(1) << 50, seekBeginning); }, "Cursor beyond EOF");
    // Walking back from the end through the loop ends too.
    try {
        // The target is position 1, so the walk back meets the loop between pages 6 and 8. Either
        // a result or the corrupt status is accepted; the point is that the call ends.
        s->Seek(-999, seekEnd);
    } catch (const DataReaderLibException& e) {
        EXPECT_EQ(e.status, qxFileCorrupt);
    }
    Bytes b(100);
    EXPECT_LE(s->Read(b.data(), 100), 100);
}

TEST(MultiStreamDamage, DeclaredSizeThePagesDoNotHold) {
    TempDir dir;
    Damaged d;
    // The record says 20 pages; the chain and the last page say 10.
    d.PatchRecord(d.bytes, "LONG", 36, 19, 4);
    qxkit::WriteBytes(dir.file("d.dat"), d.bytes);
    CMultiStream m;
    m.OpenFile(dir.file("d.dat"));
    CBaseStream* s = m.StreamByCode("LONG");
    // The record numbers the last page 19, counted from 0, while that page itself says otherwise.
    // The contradiction is reported instead of choosing one of the two.
    ExpectCorrupt([&] { s->Size(); });
    // 1500 lies within the 20 * 100 bytes that the record claims, so only the end of the chain at
    // 1000 reveals the error.
    ExpectCorrupt([&] { s->Seek(1500, seekBeginning); }, "Cursor beyond EOF");
    EXPECT_EQ(ReadInPieces(s, 300), Pattern(1000, 2));
}

TEST(MultiStreamDamage, RecordCountsAndImpossibleRecords) {
    TempDir dir;
    const Damaged d;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        int status;
        size_t streams;
    };
    // Wrong counts are tolerated: reading stops with the records or entries that are really there,
    // and a negative count gives no streams. Impossible fields in a record reject the file. In a
    // record, 16 and 24 hold the first and last page, 32 the bytes used in the last page and 41
    // the page data size. The index record at 126 has the same form, hence 126 + 41.
    const Case cases[] = {
        {"count past the index end", [&](Bytes& b) { PatchI32(b, IndexByte(d.layout, 0, d.indexPds), 50); }, 0, 4},
        {"absurd count", [&](Bytes& b) { PatchI32(b, IndexByte(d.layout, 0, d.indexPds), 0x7FFFFFFF); }, 0, 4},
        {"negative count", [&](Bytes& b) { PatchI32(b, IndexByte(d.layout, 0, d.indexPds), -5); }, 0, 0},
        {"absurd page table count", [&](Bytes& b) { PatchI32(b, d.Page("___PAGES", 0) + 32 + 4, 0x7FFFFFFF); }, 0, 4},
        {"page data size 0", [&](Bytes& b) { d.PatchRecord(b, "LONG", 41, 0, 4); }, qxFileCorrupt, 0},
        {"page data size negative", [&](Bytes& b) { d.PatchRecord(b, "LONG", 41, -100, 4); }, qxFileCorrupt, 0},
        {"last page used over page size", [&](Bytes& b) { d.PatchRecord(b, "LONG", 32, 101, 4); }, qxFileCorrupt, 0},
        {"first page outside the file", [&](Bytes& b) { d.PatchRecord(b, "LONG", 16, 1 << 30, 8); }, qxFileCorrupt, 0},
        {"only one end without pages", [&](Bytes& b) { d.PatchRecord(b, "LONG", 24, -1, 8); }, qxFileCorrupt, 0},
        {"index page data size 0", [&](Bytes& b) { PatchI32(b, 126 + 41, 0); }, qxFileCorrupt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = d.bytes;
        c.damage(b);
        qxkit::WriteBytes(dir.file("r.dat"), b);
        CMultiStream m;
        ASSERT_EQ(OpenStatus(m, dir.file("r.dat")), c.status);
        EXPECT_EQ(m.streams.size(), c.streams);
        if (c.status == 0 && c.streams == 4) {
            // Opening is not enough: despite the wrong count, the streams and the page table must
            // be complete.
            EXPECT_EQ(ReadAll(m.StreamByCode("LONG")), Pattern(1000, 2));
            EXPECT_EQ(m.StreamByCode("FAST")->pageTable.size(), 5u);
        }
    }
}

}  // namespace
