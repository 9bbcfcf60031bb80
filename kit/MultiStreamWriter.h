// Writes multi-stream container files: a 126-byte file header, the record of
// the index stream "___INDEX", then pages. Each stream is a chain of pages;
// pages of different streams are interleaved in the file (page 0 of every
// stream, then page 1 of every stream, ...). Streams marked fast are listed in
// the page table "___PAGES" and, from format version 2 on, their chains use -2
// as next page.
//
//   qxkit::MultiStreamWriter w(4);
//   w.header("some text").add("SETUP___", xmlBytes).add("DBDATA", data, 4096, true);
//   w.write(path);                        // or: qxkit::Bytes b = w.build();
//   int64_t p = w.layout().pages.at("DBDATA")[2];   // file offset of page 2
#ifndef QX_KIT_MULTISTREAMWRITER_H
#define QX_KIT_MULTISTREAMWRITER_H

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/Bytes.h"

namespace qxkit {

// One stream of a recording. The same list describes a multi-stream file
// (MultiStreamWriter) and a zip container (ZipWriter, which uses only name and
// bytes).
struct StreamData {
    std::string name;           // stream code (at most 8 characters in a multi-stream file) or member name
    Bytes bytes;
    int32_t pageDataSize = 0;   // data bytes per page; 0: the writer's default
    bool fast = false;          // listed in "___PAGES" (hasPageTable set from version 2 on)
    bool withoutPages = false;  // no pages at all: firstPage and lastPage -1 (bytes must be empty)
};

// Where the writer put things, for tests that damage a file on purpose.
struct MultiStreamLayout {
    // File offsets of every page of each stream, in page order; includes
    // "___INDEX" and, when written, "___PAGES".
    std::map<std::string, std::vector<int64_t>> pages;
    // File offset of each stream's record inside the index stream's content
    // (not a file offset): 4 + i * recordSize. The index stream's own record is
    // at file offset 126.
    std::map<std::string, int64_t> recordInIndex;
    int32_t recordSize = 0;      // 44, 45 or 46
    int32_t pageHeaderSize = 0;  // 24 or 32
};

class MultiStreamWriter {
public:
    // formatVersion 1 to 4: magic "MULTI_STREAM_FILE_VER0100", "...0200",
    // "...0201", "...0210".
    explicit MultiStreamWriter(int formatVersion = 4) : version_(formatVersion) {
        if (formatVersion < 1 || formatVersion > 4) throw std::invalid_argument("format version 1 to 4");
    }

    // Header text; at most 96 bytes are stored.
    MultiStreamWriter& header(const std::string& text) { header_ = text; return *this; }
    MultiStreamWriter& add(StreamData s) { streams_.push_back(std::move(s)); return *this; }
    MultiStreamWriter& add(const std::string& code, Bytes bytes, int32_t pageDataSize = 0, bool fast = false) {
        StreamData s;
        s.name = code;
        s.bytes = std::move(bytes);
        s.pageDataSize = pageDataSize;
        s.fast = fast;
        return add(std::move(s));
    }
    MultiStreamWriter& add(const std::vector<StreamData>& list) {
        for (const auto& s : list) add(s);
        return *this;
    }
    // A stream with no pages (firstPage -1).
    MultiStreamWriter& addWithoutPages(const std::string& code) {
        StreamData s;
        s.name = code;
        s.withoutPages = true;
        return add(std::move(s));
    }
    // An additional raw entry of "___PAGES" (appended after the real ones);
    // forces the page table to be written.
    MultiStreamWriter& pageTableEntry(int32_t streamIndex, int64_t pagePos) {
        extraEntries_.push_back({streamIndex, pagePos});
        return *this;
    }
    // Writes "___PAGES" even when no stream is fast.
    MultiStreamWriter& forcePageTable(bool on = true) { forcePageTable_ = on; return *this; }
    MultiStreamWriter& defaultPageDataSize(int32_t n) { defaultPds_ = n; return *this; }
    MultiStreamWriter& indexPageDataSize(int32_t n) { indexPds_ = n; return *this; }
    // false: all pages of one stream, then the next stream's.
    MultiStreamWriter& interleave(bool on) { interleave_ = on; return *this; }

    Bytes build();
    void write(const std::string& path) {
        Bytes b = build();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    const MultiStreamLayout& layout() const { return layout_; }

    static int32_t RecordSizeOf(int version) { return version == 1 ? 44 : version == 2 ? 45 : 46; }
    static int32_t PageHeaderSizeOf(int version) { return version == 1 ? 24 : 32; }
    static const char* MagicOf(int version) {
        static const char* const magics[] = {"MULTI_STREAM_FILE_VER0100", "MULTI_STREAM_FILE_VER0200",
                                             "MULTI_STREAM_FILE_VER0201", "MULTI_STREAM_FILE_VER0210"};
        return magics[version - 1];
    }

private:
    struct Seq {  // one stream as laid out in pages
        std::string code;
        const Bytes* bytes = nullptr;
        int32_t pds = 0;
        bool fast = false;
        bool noPages = false;
        int32_t pageCount = 0;
        std::vector<int64_t> offsets;
    };

    static int32_t PageCount(size_t size, int32_t pds) {
        return size == 0 ? 1 : int32_t((size + size_t(pds) - 1) / size_t(pds));
    }

    void Record(ByteWriter& w, const Seq& s) const {
        const bool none = s.noPages;
        const int32_t lastIndex = none ? 0 : s.pageCount - 1;
        const int32_t used = none ? 0 : int32_t(s.bytes->size() - size_t(lastIndex) * size_t(s.pds));
        w.i64(0);
        w.fixed(s.code, 8);
        w.i64(none ? -1 : s.offsets.front());
        w.i64(none ? -1 : s.offsets.back());
        w.i32(used);
        w.i32(lastIndex);
        const uint8_t table = (s.fast && version_ >= 2) ? 1 : 0;
        if (version_ == 1) {
            w.i32(s.pds);
        } else if (version_ == 2) {
            w.i32(s.pds).u8(table);
        } else {
            w.u8(0).i32(s.pds).u8(table);
        }
    }

    int version_;
    std::string header_;
    std::vector<StreamData> streams_;
    std::vector<std::pair<int32_t, int64_t>> extraEntries_;
    bool forcePageTable_ = false;
    int32_t defaultPds_ = 512;
    int32_t indexPds_ = 100;
    bool interleave_ = true;
    MultiStreamLayout layout_;
};

inline Bytes MultiStreamWriter::build() {
    const int32_t rs = RecordSizeOf(version_);
    const int32_t phs = PageHeaderSizeOf(version_);
    const bool anyFast = std::any_of(streams_.begin(), streams_.end(), [](const StreamData& s) { return s.fast; });
    const bool withTable = anyFast || forcePageTable_ || !extraEntries_.empty();

    // Sizes of the two generated streams are known before any offset is.
    std::vector<Seq> user;
    int32_t tableEntries = 0;
    for (const auto& s : streams_) {
        Seq q;
        q.code = s.name;
        q.bytes = &s.bytes;
        q.pds = s.pageDataSize > 0 ? s.pageDataSize : defaultPds_;
        q.fast = s.fast;
        q.noPages = s.withoutPages;
        if (q.noPages && !s.bytes.empty()) throw std::invalid_argument("a stream without pages holds no bytes");
        q.pageCount = q.noPages ? 0 : PageCount(s.bytes.size(), q.pds);
        if (q.fast) tableEntries += q.pageCount;
        user.push_back(q);
    }
    const int32_t recordCount = int32_t(user.size()) + (withTable ? 1 : 0);
    Bytes indexContent(size_t(4 + recordCount * rs), 0);
    Bytes tableContent(withTable ? size_t(8 + 12 * (tableEntries + int32_t(extraEntries_.size()))) : 0, 0);

    Seq index;
    index.code = "___INDEX";
    index.bytes = &indexContent;
    index.pds = indexPds_;
    index.pageCount = PageCount(indexContent.size(), index.pds);
    Seq table;
    table.code = "___PAGES";
    table.bytes = &tableContent;
    table.pds = defaultPds_;
    table.pageCount = PageCount(tableContent.size(), table.pds);

    // Page placement.
    std::vector<Seq*> all;
    all.push_back(&index);
    for (auto& q : user) all.push_back(&q);
    if (withTable) all.push_back(&table);
    int64_t cursor = 126 + rs;
    auto place = [&](Seq* q) {
        q->offsets.push_back(cursor);
        cursor += phs + q->pds;
    };
    if (interleave_) {
        int32_t rounds = 0;
        for (auto* q : all) rounds = std::max(rounds, q->pageCount);
        for (int32_t r = 0; r < rounds; ++r)
            for (auto* q : all)
                if (r < q->pageCount) place(q);
    } else {
        for (auto* q : all)
            for (int32_t r = 0; r < q->pageCount; ++r) place(q);
    }

    // Contents of the index and the page table, now that offsets are known.
    {
        ByteWriter w;
        w.i32(recordCount);
        for (const auto& q : user) Record(w, q);
        if (withTable) Record(w, table);
        indexContent = w.bytes();
    }
    if (withTable) {
        ByteWriter w;
        w.i32(0).i32(tableEntries + int32_t(extraEntries_.size()));
        for (size_t i = 0; i < user.size(); ++i)
            if (user[i].fast)
                for (int64_t off : user[i].offsets) w.i32(int32_t(i)).i64(off);
        for (const auto& e : extraEntries_) w.i32(e.first).i64(e.second);
        tableContent = w.bytes();
    }

    ByteWriter out;
    out.text(MagicOf(version_));
    const std::string text = header_.substr(0, 96);
    out.i32(int32_t(text.size()));
    out.fixed(text, 96);
    out.u8(0);
    Record(out, index);
    Bytes file = out.bytes();
    file.resize(size_t(cursor), 0);

    for (auto* q : all) {
        const bool minusTwo = q->fast && version_ >= 2;
        for (int32_t k = 0; k < q->pageCount; ++k) {
            ByteWriter h;
            h.text(version_ == 1 ? "PAGE" : "PAG1");
            h.i32(k);
            h.i64(k == 0 ? -1 : q->offsets[size_t(k) - 1]);
            h.i64(minusTwo ? -2 : (k + 1 < q->pageCount ? q->offsets[size_t(k) + 1] : -1));
            if (version_ != 1) h.i32(0).i32(0);
            const size_t at = size_t(q->offsets[size_t(k)]);
            std::copy(h.bytes().begin(), h.bytes().end(), file.begin() + std::ptrdiff_t(at));
            const size_t from = size_t(k) * size_t(q->pds);
            const size_t n = std::min(q->bytes->size() - std::min(from, q->bytes->size()), size_t(q->pds));
            std::copy_n(q->bytes->begin() + std::ptrdiff_t(from), n, file.begin() + std::ptrdiff_t(at + size_t(phs)));
        }
    }

    layout_ = MultiStreamLayout();
    layout_.recordSize = rs;
    layout_.pageHeaderSize = phs;
    for (auto* q : all) layout_.pages[q->code] = q->offsets;
    for (size_t i = 0; i < user.size(); ++i) layout_.recordInIndex.emplace(user[i].code, 4 + int64_t(i) * rs);
    if (withTable) layout_.recordInIndex.emplace(table.code, 4 + int64_t(user.size()) * rs);
    return file;
}

// Writes bytes to a file (helper for tests that damage a built file).
inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace qxkit

#endif
