// A positioned read (ReadAt) of a stream of a multi-stream file must do
// exactly what a seek from the beginning followed by a read does: the same
// result, the same bytes, the same failure, and the stream left on the same
// page at the same offset. Two opens of one file are driven in lock step, one
// with ReadAt, the other with Seek and Read, over chains, page tables and
// damaged chains.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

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

// What an operation gave: its result, or the exception's status and text.
struct Outcome {
    int64_t result = 0;
    std::string error;
    bool operator==(const Outcome& o) const { return result == o.result && error == o.error; }
};

Outcome Attempt(const std::function<int64_t()>& f) {
    Outcome o;
    try {
        o.result = f();
    } catch (const DataReaderLibException& e) {
        o.error = std::to_string(e.status) + " " + e.what();
    }
    return o;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) { return os << o.result << " [" << o.error << "]"; }

// How the file is damaged, given the page offsets of "S" and of "OTHER".
using Damage = std::function<void(Bytes&, const std::vector<int64_t>&, const std::vector<int64_t>&)>;

struct Case {
    const char* name;
    int version;
    bool fast;  // "S" listed in the page table
    Damage damage;
};

// "S" holds 8 pages of 50 bytes (the last 17); its pages are interleaved
// with another stream's.
class PositionedReadTest : public ::testing::TestWithParam<Case> {
protected:
    static constexpr int32_t kPage = 50;

    void SetUp() override {
        const Case& c = GetParam();
        MultiStreamWriter w(c.version);
        w.add("S", content, kPage, c.fast).add("OTHER", Pattern(900, 3), 64);
        Bytes b = w.build();
        if (c.damage) c.damage(b, w.layout().pages.at("S"), w.layout().pages.at("OTHER"));
        path = dir.file("p.dat");
        qxkit::WriteBytes(path, b);
        positioned.OpenFile(path);
        seeking.OpenFile(path);
        a = dynamic_cast<CVirtualStream*>(positioned.StreamByCode("S"));
        s = dynamic_cast<CVirtualStream*>(seeking.StreamByCode("S"));
        ASSERT_TRUE(a && s);
    }

    // Both streams stand on the same page at the same offset.
    void ExpectSameState() {
        EXPECT_EQ(a->currentPage.pagePos, s->currentPage.pagePos);
        EXPECT_EQ(a->currentPage.pageIndex, s->currentPage.pageIndex);
        EXPECT_EQ(a->currentPage.nextPage, s->currentPage.nextPage);
        EXPECT_EQ(a->currentPage.prevPage, s->currentPage.prevPage);
        EXPECT_EQ(a->offsetInPage, s->offsetInPage);
    }

    // ReadAt on one stream, Seek and Read on the other.
    void ReadBoth(int64_t off, int32_t n) {
        SCOPED_TRACE(testing::Message() << "read " << n << " at " << off);
        Bytes x(size_t(n), 0xEE), y(size_t(n), 0xEE);
        const Outcome ra = Attempt([&] { return int64_t(a->ReadAt(off, x.data(), n)); });
        const Outcome rs = Attempt([&] {
            if (s->Seek(off, seekBeginning) != off) return int64_t(0);
            return int64_t(s->Read(y.data(), n) == n);
        });
        EXPECT_EQ(ra, rs);
        EXPECT_EQ(x, y);
        if (!GetParam().damage && ra.error.empty() && ra.result == 1) {
            EXPECT_EQ(x, Bytes(content.begin() + off, content.begin() + off + n));
        }
        ExpectSameState();
    }

    // The same seek on both.
    void SeekBoth(int64_t offset, EnumSeekOrigin origin) {
        SCOPED_TRACE(testing::Message() << "seek " << offset << " from " << int(origin));
        EXPECT_EQ(Attempt([&] { return a->Seek(offset, origin); }), Attempt([&] { return s->Seek(offset, origin); }));
        ExpectSameState();
    }

    // The same plain read on both (it continues from where each stands).
    void NextBoth(int32_t n) {
        SCOPED_TRACE(testing::Message() << "next " << n);
        Bytes x(size_t(n), 0xEE), y(size_t(n), 0xEE);
        EXPECT_EQ(Attempt([&] { return int64_t(a->Read(x.data(), n)); }), Attempt([&] { return int64_t(s->Read(y.data(), n)); }));
        EXPECT_EQ(x, y);
        ExpectSameState();
    }

    // Page boundaries and their neighbours forwards and backwards, then a
    // random mix of positioned reads, seeks and plain reads.
    void Exercise() {
        const int64_t size = int64_t(content.size());
        for (int pass = 0; pass < 2; ++pass)
            for (int64_t k = 0; k <= 8; ++k) {
                const int64_t page = pass == 0 ? k : 8 - k;
                for (int64_t d : {int64_t(-1), int64_t(0), int64_t(1)})
                    for (int32_t n : {1, 4, 49, 50, 51}) {
                        ReadBoth(page * kPage + d, n);
                        NextBoth(3);
                        if (HasFatalFailure()) return;
                    }
            }
        uint32_t x = 2024;
        auto next = [&x](int64_t n) {
            x = x * 1103515245u + 12345u;
            return int64_t((x >> 8) % uint32_t(n));
        };
        for (int i = 0; i < 400; ++i) {
            switch (next(4)) {
                case 0: SeekBoth(next(size + 1), seekBeginning); break;
                case 1: SeekBoth(-next(size + 1), seekEnd); break;
                case 2: NextBoth(int32_t(1 + next(60))); break;
                default: ReadBoth(next(size + 10) - 5, int32_t(1 + next(60))); break;
            }
            if (HasFatalFailure()) return;
        }
    }

    const Bytes content = Pattern(7 * kPage + 17, 11);
    qxkit::TempDir dir;
    std::string path;
    CMultiStream positioned, seeking;
    CVirtualStream* a = nullptr;
    CVirtualStream* s = nullptr;
};

TEST_P(PositionedReadTest, DoesWhatSeekAndReadDo) { Exercise(); }

// The container file cut short after the open: reads of bytes that are gone
// fail the same way, and the streams stay where Seek and Read leave them.
TEST_P(PositionedReadTest, DoesWhatSeekAndReadDoOnAFileCutAfterTheOpen) {
    // Walk both first, so that the pages are known before the cut.
    for (int64_t off = 0; off < int64_t(content.size()); off += 25) ReadBoth(off, 10);
    // Cut the file in half: the later pages of "S" are gone.
    ASSERT_EQ(truncate(path.c_str(), off_t(positioned.FileSize() / 2)), 0);
    Exercise();
}

// Page p of "S" (header at pages[p]): index at +4, previous page at +8,
// next page at +16.
using Pages = const std::vector<int64_t>&;
Damage WrongIndex(int p) {
    return [p](Bytes& b, Pages pages, Pages) { PatchI32(b, size_t(pages[size_t(p)]) + 4, 9); };
}
Damage NextSkips(int p) {
    return [p](Bytes& b, Pages pages, Pages) { PatchI64(b, size_t(pages[size_t(p)]) + 16, pages[size_t(p) + 2]); };
}
Damage NextEnds(int p) {
    return [p](Bytes& b, Pages pages, Pages) { PatchI64(b, size_t(pages[size_t(p)]) + 16, -1); };
}
Damage PrevSkips(int p) {
    return [p](Bytes& b, Pages pages, Pages) { PatchI64(b, size_t(pages[size_t(p)]) + 8, pages[size_t(p) - 2]); };
}
// The previous page of page p is a page of "OTHER" that carries index p - 1:
// a walk backwards takes it for page p - 1, and a walk forwards from it
// leads into "OTHER".
Damage PrevLookAlike(int p) {
    return [p](Bytes& b, Pages pages, Pages other) {
        PatchI64(b, size_t(pages[size_t(p)]) + 8, other[2]);
        PatchI32(b, size_t(other[2]) + 4, p - 1);
    };
}

const Case kCases[] = {
    {"chain_v1", 1, false, nullptr},
    {"chain_v2", 2, false, nullptr},
    {"chain_v4", 4, false, nullptr},
    {"table_v2", 2, true, nullptr},
    {"table_v4", 4, true, nullptr},
    {"chain_wrong_index", 4, false, WrongIndex(5)},
    {"chain_next_skips", 4, false, NextSkips(2)},
    {"chain_ends_early", 4, false, NextEnds(4)},
    {"chain_prev_skips", 4, false, PrevSkips(6)},
    {"chain_prev_look_alike", 4, false, PrevLookAlike(6)},
    {"table_wrong_index", 4, true, WrongIndex(3)},
    {"table_v1_next_skips", 1, true, NextSkips(1)},
};

INSTANTIATE_TEST_SUITE_P(Streams, PositionedReadTest, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
