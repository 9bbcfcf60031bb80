#include "streams/CVirtualStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <limits>

#include "QXDataReader.h"
#include "common/LittleEndian.h"
#include "streams/CFileStream.h"
#include "streams/CMultiStream.h"
#include "streams/CPageEntry.h"

namespace {

[[noreturn]] void BeyondEof() { throw FileCorruptException("Cursor beyond EOF"); }
[[noreturn]] void BeforeBof() { throw FileCorruptException("Cursor before BOF"); }
// Damage of the container's structure, with the byte offset where reading failed.
[[noreturn]] void DamagedAt(int64_t offset, const char* what) {
    throw FileCorruptException("damaged container at byte " + std::to_string(offset) + ": " + what);
}

}  // namespace

CVirtualStream::CVirtualStream(CMultiStream* container) : container(container) {
    code = new char[9]();
    // Until its record is read the stream has no pages.
    firstPage = -1;
    lastPage = -1;
    currentPage.pagePos = -1;
}

CVirtualStream::~CVirtualStream() {
    for (CPageEntry* entry : pageTable) delete entry;
    pageTable.clear();
    delete[] code;
    code = nullptr;
}

void CVirtualStream::ReadSettings(CStream* source) {
    const int32_t version = container->formatVersion;
    const int32_t recordSize = container->RecordSize();
    if (source == nullptr || recordSize == 0) throw FileCorruptException();
    const int64_t at = recordPos;
    if (source->Seek(recordPos, seekBeginning) != recordPos) DamagedAt(at, "stream record beyond the index");
    uint8_t r[46];
    if (source->Read(r, recordSize) < 0) DamagedAt(at, "stream record cut short");

    recordPos = Le64(r);
    std::memcpy(code, r + 8, 8);
    code[8] = 0;
    firstPage = Le64(r + 16);
    lastPage = Le64(r + 24);
    lastPageUsed = Le32(r + 32);
    lastPageIndex = Le32(r + 36);
    if (version <= 2) {
        pageDataSize = Le32(r + 40);
        hasPageTable = version == 2 && r[44] != 0;
    } else {
        pageDataSize = Le32(r + 41);
        hasPageTable = r[45] != 0;
    }
    cachedSize = -1;
    ForgetPages();

    // A stream has pages at both ends or at neither; with pages, the numbers
    // must describe a chain that positions can be computed on.
    if ((firstPage == -1) != (lastPage == -1)) DamagedAt(at, "stream record with a page at one end only");
    if (firstPage != -1) {
        if (firstPage < 0 || lastPage < 0 || pageDataSize <= 0 || lastPageIndex < 0 || lastPageUsed < 0 ||
            lastPageUsed > pageDataSize)
            DamagedAt(at, "stream record with impossible page numbers");
        // Every page, with its header, lies in the container file: a size the
        // file cannot hold is damage, not a size to hand out.
        const int64_t fileSize = container->FileSize();
        const int64_t pages = int64_t(lastPageIndex) + 1;
        if (pageDataSize > fileSize || pages > fileSize / std::max<int64_t>(1, container->pageHeaderSize) ||
            int64_t(lastPageIndex) * pageDataSize + lastPageUsed > fileSize - pages * container->pageHeaderSize)
            DamagedAt(at, "stream record claims more pages than the file holds");
    }
}

void CVirtualStream::LoadFirstPage() {
    offsetInPage = 0;
    currentPage.Assign(CFilePage());
    currentPage.pagePos = firstPage;
    ForgetPages();
    if (firstPage == -1) return;
    if (!currentPage.ReadHeader(container->file)) DamagedAt(firstPage, "page header cannot be read");
    // Positions are counted from the first page's index 0.
    if (currentPage.pageIndex != 0) DamagedAt(firstPage, "first page of a stream does not have index 0");
    chainPos.push_back(currentPage.pagePos);
    chainHeadPrev = currentPage.prevPage;
    chainTailNext = currentPage.nextPage;
    RememberTablePage(currentPage);
}

void CVirtualStream::ForgetPages() {
    chainPos.clear();
    chainTailNext = -1;
    chainHeadPrev = -1;
    oddPrev.clear();
    tableHeaders.clear();
    windowLen = 0;
}

int64_t CVirtualStream::CurrentPosition() const {
    return int64_t(currentPage.pageIndex) * pageDataSize + offsetInPage;
}

void CVirtualStream::LoadPage(CFilePage& page, int64_t pos) {
    CFilePage loaded;
    loaded.pagePos = pos;
    if (!loaded.ReadHeader(container->file)) DamagedAt(pos, "page header cannot be read");
    page.Assign(loaded);
}

[[gnu::always_inline]] inline bool CVirtualStream::Remembered(int64_t pos, int64_t index, CFilePage& page) const {
    if (index < 0) return false;
    const size_t k = size_t(index);
    if (k < chainPos.size() && chainPos[k] == pos) {
        page.pagePos = pos;
        page.pageIndex = int32_t(index);
        page.nextPage = k + 1 < chainPos.size() ? chainPos[k + 1] : chainTailNext;
        if (k == 0) {
            page.prevPage = chainHeadPrev;
        } else {
            page.prevPage = chainPos[k - 1];
            if (oddPrev.empty()) return true;
            const auto odd = std::lower_bound(oddPrev.begin(), oddPrev.end(), std::make_pair(index, INT64_MIN));
            if (odd != oddPrev.end() && odd->first == index) page.prevPage = odd->second;
        }
        return true;
    }
    if (k < tableHeaders.size() && tableHeaders[k] != 0 && pageTable[k]->pagePos == pos) {
        page.pagePos = pos;
        page.pageIndex = int32_t(index);
        page.prevPage = k == 0 ? -1 : pageTable[k - 1]->pagePos;
        const uint8_t next = tableHeaders[k];
        page.nextPage = next == kTableNextInTable ? -2 : next == kTableNextIsEntry ? pageTable[k + 1]->pagePos : -1;
        return true;
    }
    return false;
}

void CVirtualStream::RememberTablePage(const CFilePage& page) {
    const int64_t index = page.pageIndex;
    if (index < 0 || index >= int64_t(pageTable.size()) || pageTable[size_t(index)]->pagePos != page.pagePos) return;
    const size_t k = size_t(index);
    if (page.prevPage != (k == 0 ? -1 : pageTable[k - 1]->pagePos)) return;
    uint8_t next;
    if (page.nextPage == -2)
        next = kTableNextInTable;
    else if (page.nextPage == -1)
        next = kTableNextNone;
    else if (k + 1 < pageTable.size() && page.nextPage == pageTable[k + 1]->pagePos)
        next = kTableNextIsEntry;
    else
        return;
    if (tableHeaders.size() < pageTable.size()) tableHeaders.resize(pageTable.size(), 0);
    tableHeaders[k] = next;
}

void CVirtualStream::Remember(const CFilePage& from, const CFilePage& page) {
    // Only an explicit pointer (not -2) of the last remembered page, and not
    // from the last page, whose pointer NextPagePos ignores.
    if (chainPos.empty() || from.pagePos != chainPos.back()) return;
    if (from.nextPage < 0 || from.pageIndex == lastPageIndex || page.pagePos != from.nextPage) return;
    if (int64_t(page.pageIndex) != int64_t(chainPos.size())) return;
    if (page.prevPage != chainPos.back()) oddPrev.emplace_back(int64_t(page.pageIndex), page.prevPage);
    chainPos.push_back(page.pagePos);
    chainTailNext = page.nextPage;
}

void CVirtualStream::StepForward(CFilePage& page, int64_t next) {
    CFilePage loaded;
    LoadPageWithIndex(loaded, next, int64_t(page.pageIndex) + 1, false);
    Remember(page, loaded);
    page.Assign(loaded);
}

void CVirtualStream::LoadPageWithIndex(CFilePage& page, int64_t pos, int64_t index, bool backward) {
    // The file does not change while it is read: a header already found at
    // pos with this index reads the same again.
    if (Remembered(pos, index, page)) return;
    CFilePage loaded;
    loaded.pagePos = pos;
    if (!loaded.ReadHeader(container->file)) throw FileCorruptException();
    // As a seek failure: the chain does not lead to the target.
    if (loaded.pageIndex != index) {
        if (backward) BeforeBof();
        BeyondEof();
    }
    RememberTablePage(loaded);
    page.Assign(loaded);
}

int64_t CVirtualStream::MaxChainSteps() const {
    const int64_t pageBytes = int64_t(container->pageHeaderSize) + std::max<int32_t>(pageDataSize, 0);
    if (pageBytes <= 0) return 1;
    return container->FileSize() / pageBytes + 1;
}

int32_t CVirtualStream::Write(const void*, int32_t) { return 0; }

int32_t CVirtualStream::Read(void* data, int32_t count) {
    if (count <= 0) return count;
    if (firstPage == -1 || container->file == nullptr) return -1;
    CFileStream* file = container->file;
    uint8_t* out = static_cast<uint8_t*>(data);
    int32_t left = count;
    while (left > 0) {
        if (offsetInPage >= pageDataSize) {
            const int64_t next = NextPagePos(currentPage);
            if (next < 0) return -1;
            CFilePage page;
            if (!Remembered(next, int64_t(currentPage.pageIndex) + 1, page)) {
                page.pagePos = next;
                if (!page.ReadHeader(file)) return -1;
                // A pointer into another page would make the position model
                // (page index x page data size) read from the wrong place.
                if (page.pageIndex != int64_t(currentPage.pageIndex) + 1) throw FileCorruptException();
                Remember(currentPage, page);
                RememberTablePage(page);
            }
            currentPage.Assign(page);
            offsetInPage = 0;
        }
        const int32_t used = currentPage.pageIndex == lastPageIndex ? lastPageUsed : pageDataSize;
        const int32_t avail = used - offsetInPage;
        if (avail <= 0) return -1;
        const int32_t chunk = std::min(left, avail);
        const int64_t at = currentPage.pagePos + container->pageHeaderSize + offsetInPage;
        if (!file->ReadAt(at, out, chunk)) return -1;
        offsetInPage += chunk;
        out += chunk;
        left -= chunk;
    }
    return count;
}

// Inlined into the positioned reads: a read of a few bytes costs little
// more than its system call.
[[gnu::always_inline]] inline bool CVirtualStream::PageHolding(int64_t off, int64_t len, CFilePage& page) const {
    if (firstPage == -1 || off < 0 || len <= 0 || pageDataSize <= 0) return false;
    // Without a division instruction where the offset fits (pageDataSize is
    // positive).
    if (pageDivider.Divisor() != uint32_t(pageDataSize)) pageDivider.Set(uint32_t(pageDataSize));
    const int64_t k = uint64_t(off) <= UINT32_MAX ? int64_t(pageDivider.Div(uint32_t(off))) : off / pageDataSize;
    if (k > lastPageIndex) return false;
    const int64_t in = off - k * pageDataSize;
    // The bytes Read takes from page k.
    const int64_t used = k == lastPageIndex ? lastPageUsed : pageDataSize;
    if (len > used - in) return false;
    if (k < int64_t(pageTable.size())) {
        // Seek takes page k from the table and keeps the current page when
        // it is that one, else loads its header, which may be remembered.
        const int64_t start = pageTable[size_t(k)]->pagePos;
        if (start < 0) return false;
        if (start == currentPage.pagePos) {
            if (currentPage.pageIndex != k) return false;
            page.Assign(currentPage);
        } else if (!Remembered(start, k, page)) {
            return false;
        }
    } else if (!pageTable.empty()) {
        return false;
    } else if (currentPage.pagePos >= 0 && currentPage.pageIndex == k) {
        // Seek starts from the current page and stays on it.
        page.Assign(currentPage);
    } else if (k < int64_t(chainPos.size()) &&
               (currentPage.pagePos < 0 || currentPage.pageIndex > k ||
                (currentPage.pageIndex >= 0 && currentPage.pageIndex < int64_t(chainPos.size()) &&
                 chainPos[size_t(currentPage.pageIndex)] == currentPage.pagePos))) {
        // Seek starts from the first page, or from a remembered current page
        // before page k, and steps along the remembered chain to page k (or
        // to page k - 1 when off starts page k, which Read then leaves for
        // the remembered page k).
        Remembered(chainPos[size_t(k)], k, page);
    } else {
        return false;
    }
    // Seek's check that the offset lies in the page it lands on.
    return in <= GetPageSize(page);
}

[[gnu::always_inline]] inline bool CVirtualStream::ReadAt(int64_t off, void* data, int64_t len, bool near) {
    CFilePage page;
    if (container->file && PageHolding(off, len, page)) {
        const int64_t in = off - int64_t(page.pageIndex) * pageDataSize;
        const int64_t pageData = page.pagePos + container->pageHeaderSize;
        const int64_t used = page.pageIndex == lastPageIndex ? lastPageUsed : pageDataSize;
        if (near ? ReadInPage(off, pageData, used, in, data, len) : container->file->ReadAt(pageData + in, data, len)) {
            currentPage.Assign(page);
            offsetInPage = int32_t(in + len);
            return true;
        }
    }
    // Anything else (bytes across pages, pages not known yet, a read that
    // fails) takes the seek and the reads, which also report the failure.
    return CStream::ReadAt(off, data, len);
}

[[gnu::always_inline]] inline bool CVirtualStream::ReadInPage(int64_t off, int64_t pageData, int64_t used, int64_t in,
                                                               void* data, int64_t len) {
    CFileStream* file = container->file;
    const int64_t at = pageData + in;
    // How far the positioned reads jump, on average over the last few.
    const int64_t jump = lastReadOff < 0 ? kReadWindowBytes : std::min(std::abs(off - lastReadOff), kReadWindowBytes);
    meanJump = (3 * meanJump + jump) / 4;
    lastReadOff = off;
    if (windowLen > 0 && at >= windowAt && len <= windowAt + windowLen - at) {
        std::memcpy(data, windowBytes.data() + (at - windowAt), size_t(len));
        return true;
    }
    // Small reads close to the ones before (a cursor moved about, a search
    // around an event) take the bytes around them with them, as far as the
    // page holds stream bytes; far or large reads take their own bytes only,
    // so that they cost no more than without the window.
    if (len <= kReadWindowBytes / 4 && meanJump <= kReadWindowBytes / 8) {
        const int64_t span = std::min(kReadWindowBytes, used);
        const int64_t start = std::clamp(in - (span - len) / 2, int64_t(0), used - span);
        windowBytes.resize(size_t(kReadWindowBytes));
        windowLen = 0;
        if (file->ReadAt(pageData + start, windowBytes.data(), span)) {
            windowAt = pageData + start;
            windowLen = span;
            std::memcpy(data, windowBytes.data() + (in - start), size_t(len));
            return true;
        }
        // Fewer bytes than the page held at the open: the file has shrunk.
    }
    return file->ReadAt(at, data, len);
}

bool CVirtualStream::ReadAt(int64_t off, void* data, int64_t len) { return ReadAt(off, data, len, false); }

bool CVirtualStream::ReadNear(int64_t off, void* data, int64_t len) { return ReadAt(off, data, len, true); }

int64_t CVirtualStream::Seek(int64_t offset, EnumSeekOrigin origin) {
    switch (origin) {
        case seekBeginning: return SeekFromBeginning(offset);
        case seekCurrent: return SeekFromCurrent(offset);
        case seekEnd: return SeekFromEnd(offset);
        default: return -1;
    }
}

int64_t CVirtualStream::SeekFromBeginning(int64_t pos) {
    if (firstPage == -1) {
        if (pos == 0) return 0;
        if (pos > 0) BeyondEof();
        BeforeBof();
    }
    offsetInPage = 0;
    if (pos < 0) BeforeBof();
    // No page chain reaches past the size the record declares.
    if (pos > int64_t(lastPageIndex) * pageDataSize + lastPageUsed) BeyondEof();

    int64_t start;
    int64_t s;
    bool fromCurrent = false;
    const int64_t k = pos / pageDataSize;
    if (k < int64_t(pageTable.size())) {
        start = pageTable[size_t(k)]->pagePos;
        s = k * pageDataSize;
        // A seek inside the current page keeps the header already read.
        fromCurrent = start >= 0 && start == currentPage.pagePos;
    } else {
        const int64_t c = CurrentPosition();
        if (pos >= c && currentPage.pagePos >= 0) {
            start = currentPage.pagePos;
            s = c;
            fromCurrent = true;
        } else {
            start = firstPage;
            s = 0;
        }
    }
    if (start == -2) throw FileCorruptException("Fast stream does not have page index");
    if (start < 0) BeyondEof();

    CFilePage page;
    if (fromCurrent)
        page.Assign(currentPage);
    else
        LoadPageWithIndex(page, start, s / pageDataSize, false);
    if (s >= pos) {
        currentPage.Assign(page);
        return s;
    }
    const int64_t maxSteps = MaxChainSteps();
    int64_t steps = 0;
    // The walk ends on the page before pos (pos - 1 lies in it). Where the
    // chain from the start page on is remembered, the steps up to that page,
    // or up to the last remembered one, are taken at once: each would follow
    // the pointer to the next remembered page and find its index.
    const int64_t at = page.pageIndex;
    if (at >= 0 && at < int64_t(chainPos.size()) && chainPos[size_t(at)] == page.pagePos) {
        const int64_t to = std::min<int64_t>((pos - 1) / pageDataSize, int64_t(chainPos.size()) - 1);
        if (to > at) {
            steps = to - at;  // fewer than maxSteps: the record's page count is checked against the file
            Remembered(chainPos[size_t(to)], to, page);
            s += (to - at) * pageDataSize;
        }
    }
    while (pos - s > pageDataSize) {
        const int64_t next = NextPagePos(page);
        if (next < 0) BeyondEof();
        if (++steps > maxSteps) throw FileCorruptException();
        StepForward(page, next);
        s += pageDataSize;
        if (s >= pos) {
            currentPage.Assign(page);
            return s;
        }
    }
    const int64_t r = pos - s;
    if (r > GetPageSize(page)) BeyondEof();
    currentPage.Assign(page);
    offsetInPage = int32_t(r);
    return pos;
}

int64_t CVirtualStream::SeekFromCurrent(int64_t delta) {
    if (currentPage.pagePos == -1) {
        if (delta == 0) return 0;
        if (delta > 0) BeyondEof();
        BeforeBof();
    }
    int64_t cur = CurrentPosition();
    if (delta == 0) return cur;
    if (delta > 0 && cur > std::numeric_limits<int64_t>::max() - delta) BeyondEof();
    const int64_t target = cur + delta;
    if (delta < 0) return SeekBackward(cur, target);

    const int64_t maxSteps = MaxChainSteps();
    int64_t steps = 0;
    while (cur < target) {
        const int32_t size = GetPageSize(currentPage);
        if (target - cur <= int64_t(size) - offsetInPage) {
            offsetInPage += int32_t(target - cur);
            return target;
        }
        const int64_t next = NextPagePos(currentPage);
        if (next < 0) BeyondEof();
        if (++steps > maxSteps) throw FileCorruptException();
        CFilePage page;
        page.Assign(currentPage);
        StepForward(page, next);
        cur = cur - offsetInPage + size;
        currentPage.Assign(page);
        offsetInPage = 0;
    }
    return cur;
}

int64_t CVirtualStream::SeekFromEnd(int64_t delta) {
    if (lastPage == -1) {
        if (delta == 0) return 0;
        if (delta > 0) BeyondEof();
        BeforeBof();
    }
    CFilePage page;
    if (!Remembered(lastPage, lastPageIndex, page)) {
        LoadPage(page, lastPage);
        // The last page must be the one the record declares, or the size
        // computed from it would not be the stream's.
        if (page.pageIndex != lastPageIndex) throw FileCorruptException();
        RememberTablePage(page);
    }
    currentPage.Assign(page);
    offsetInPage = GetPageSize(currentPage);
    if (delta > 0) BeyondEof();
    const int64_t end = CurrentPosition();
    if (delta == 0) return end;
    return SeekBackward(end, end + delta);
}

int64_t CVirtualStream::SeekBackward(int64_t cur, int64_t target) {
    if (target < 0) BeforeBof();
    int64_t start = cur - offsetInPage;
    const int64_t maxSteps = MaxChainSteps();
    int64_t steps = 0;
    while (target < start) {
        const int64_t prev = currentPage.prevPage;
        if (prev < 0) BeforeBof();
        if (++steps > maxSteps) throw FileCorruptException();
        CFilePage page;
        LoadPageWithIndex(page, prev, int64_t(currentPage.pageIndex) - 1, true);
        currentPage.Assign(page);
        start -= GetPageSize(currentPage);
    }
    const int64_t offset = target - start;
    if (offset < 0 || offset > pageDataSize) throw FileCorruptException();
    offsetInPage = int32_t(offset);
    return target;
}

int64_t CVirtualStream::Size() {
    if (cachedSize >= 0) return cachedSize;
    // Measured at the end, then the current page and offset are put back as
    // they were instead of sought again: in a damaged chain a seek back to
    // the position can fail although the stream got there by another route,
    // and the size would then depend on where the stream stood before.
    struct Restore {
        CVirtualStream* s;
        CFilePage page;
        int32_t offset;
        ~Restore() {
            s->currentPage.Assign(page);
            s->offsetInPage = offset;
        }
    } restore{this, CFilePage(), offsetInPage};
    restore.page.Assign(currentPage);
    cachedSize = Seek(0, seekEnd);
    return cachedSize;
}
