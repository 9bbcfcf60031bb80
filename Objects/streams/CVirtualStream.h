// One named stream of a multi-stream file: a chain of pages read as one
// contiguous stream.
#ifndef QX_CVIRTUALSTREAM_H
#define QX_CVIRTUALSTREAM_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/Divider.h"
#include "streams/CBaseStream.h"
#include "streams/CFilePage.h"
#include "streams/CPageEntry.h"

class CMultiStream;

class CVirtualStream final : public CBaseStream {
public:
    explicit CVirtualStream(CMultiStream* container);
    ~CVirtualStream() override;

    CVirtualStream(const CVirtualStream&) = delete;
    CVirtualStream& operator=(const CVirtualStream&) = delete;

    // Reads the stream record at recordPos of `source` (layout by the
    // container's format version). Throws FileCorruptException when the
    // record cannot be read or holds impossible values.
    void ReadSettings(CStream* source);
    // Makes the first page current (position 0) and loads its header; a
    // stream without pages has none to load. Throws FileCorruptException when
    // the header cannot be read.
    void LoadFirstPage();

    // File offset of the page after `page`, or -1.
    int64_t NextPagePos(const CFilePage& page) const {
        if (page.nextPage == -2) {
            const int64_t k = int64_t(page.pageIndex) + 1;
            if (k >= 0 && k < int64_t(pageTable.size())) return pageTable[size_t(k)]->pagePos;
            return -1;
        }
        if (page.nextPage == -1) return -1;
        if (page.pageIndex == lastPageIndex) return -1;
        return page.nextPage;
    }
    // Data bytes of `page`: pageDataSize, or lastPageUsed for the last page.
    int32_t GetPageSize(const CFilePage& page) const { return NextPagePos(page) >= 0 ? pageDataSize : lastPageUsed; }

    int64_t Seek(int64_t offset, EnumSeekOrigin origin) override;
    int32_t Write(const void* data, int32_t count) override;
    int32_t Read(void* data, int32_t count) override;
    // Bytes inside one page whose header is known are read with one
    // positioned read of the container file; the stream then stands where
    // Seek and Read would leave it. Other reads take Seek and Read.
    bool ReadAt(int64_t off, void* data, int64_t len) override;
    // The same, through the read window: small reads close to the ones
    // before are copied from it without a system call.
    bool ReadNear(int64_t off, void* data, int64_t len) override;
    int64_t Size() override;

    int64_t SeekFromBeginning(int64_t pos);
    int64_t SeekFromCurrent(int64_t delta);
    int64_t SeekFromEnd(int64_t delta);

    // Pages of the chain whose headers are remembered: pages 0 to n - 1.
    int64_t RememberedPages() const { return int64_t(chainPos.size()); }

    CMultiStream* container = nullptr;
    int64_t firstPage = 0;
    int64_t lastPage = 0;
    int32_t pageDataSize = 0;
    int32_t offsetInPage = 0;
    CFilePage currentPage;
    int64_t recordPos = 0;
    int32_t lastPageUsed = 0;
    int32_t lastPageIndex = 0;
    int64_t cachedSize = -1;

private:
    int64_t CurrentPosition() const;
    // Moves back from position cur to target, page by page along prevPage.
    int64_t SeekBackward(int64_t cur, int64_t target);
    // Loads the header at pos into page; throws FileCorruptException when it
    // cannot be read.
    void LoadPage(CFilePage& page, int64_t pos);
    // LoadPage for a step along the chain or the page table: the page found
    // must carry the page index `index`, or the pointer that led there is
    // damaged ("Cursor before BOF" for a step backwards, else "Cursor beyond
    // EOF").
    void LoadPageWithIndex(CFilePage& page, int64_t pos, int64_t index, bool backward);
    // Longest page chain the container file can hold; a longer walk means the
    // chain loops.
    int64_t MaxChainSteps() const;

    // The stream's chain as walked so far: page k lies at chainPos[k],
    // reached from page k - 1 by its next-page pointer and found to carry the
    // index k (page 0: the first page). Walks and reads take a remembered
    // header instead of reading it again, so a seek back to an earlier page
    // costs no walk from the first page. Pages reached through the page table
    // (next page -2) are not part of it: the chain depends only on the pages'
    // own pointers. The list never grows past lastPageIndex + 1 entries, a
    // count the stream record has been checked against the file size for.
    //
    // A header is kept in a few bytes: the next page of page k < n - 1 is
    // page k + 1 (that is how it was reached), of the last one chainTailNext;
    // the previous page of page k > 0 is page k - 1 unless oddPrev (by
    // index) says otherwise, of page 0 chainHeadPrev.
    std::vector<int64_t> chainPos;
    int64_t chainTailNext = -1;
    int64_t chainHeadPrev = -1;
    std::vector<std::pair<int64_t, int64_t>> oddPrev;  // (index, previous page), by index

    // Headers of pages of the page table read once and found to carry the
    // index of their entry, with the previous page of the entry before (-1
    // for the first) and, as next page, -2, the page of the next entry, or
    // -1: one byte per entry, kTable... below; 0 while not known. Other
    // headers are read again each time.
    std::vector<uint8_t> tableHeaders;
    static constexpr uint8_t kTableNextInTable = 1;    // next page -2
    static constexpr uint8_t kTableNextIsEntry = 2;    // next page: the next entry's page
    static constexpr uint8_t kTableNextNone = 3;       // next page -1

    // The read window: the last run of bytes that small positioned reads
    // close to each other took from the container file, windowLen bytes of
    // one page's stream bytes from file offset windowAt (none while
    // windowLen is 0). Reads inside it are served from it; it holds what
    // the file held when it was read, and nothing past the stream's bytes.
    static constexpr int64_t kReadWindowBytes = int64_t(1) << 16;
    std::vector<char> windowBytes;
    int64_t windowAt = 0;
    int64_t windowLen = 0;
    int64_t lastReadOff = -1;                // stream offset of the last positioned read
    int64_t meanJump = kReadWindowBytes;     // mean distance between them, capped

    // Divides stream offsets by pageDataSize (set on first use).
    mutable qxcommon::Divider32 pageDivider;

    // ReadAt and ReadNear: reads len bytes at offset `in` of a page whose
    // stream bytes (`used` of them) start at file offset pageData, through
    // the read window when `near`; off is their stream offset. False when
    // the file does not hold them.
    bool ReadAt(int64_t off, void* data, int64_t len, bool near);
    bool ReadInPage(int64_t off, int64_t pageData, int64_t used, int64_t in, void* data, int64_t len);

    // Forgets every remembered header, and the read window.
    void ForgetPages();
    // Fills page with the remembered header of page `index` when that page
    // lies at pos (along the chain or in the page table); false when it is
    // not remembered there.
    bool Remembered(int64_t pos, int64_t index, CFilePage& page) const;
    // Keeps the header of a page found at its page-table entry, when it is
    // one that tableHeaders can hold.
    void RememberTablePage(const CFilePage& page);
    // Appends `page` to the chain when it is the successor of the chain's
    // last page `from` along its next-page pointer.
    void Remember(const CFilePage& from, const CFilePage& page);
    // The header of the page that holds [off, off + len) when Seek(off) and
    // Read(len) would end on that page without reading a header and without
    // failing; false when that is not known without them.
    bool PageHolding(int64_t off, int64_t len, CFilePage& page) const;
    // Moves page to its successor at next (a step along the chain), which must
    // carry the following page index ("Cursor beyond EOF" otherwise).
    void StepForward(CFilePage& page, int64_t next);
};

#endif
