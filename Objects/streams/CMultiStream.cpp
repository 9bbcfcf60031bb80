/*
 * Opens a container file and turns its index into a list of readable streams. OpenFile checks the
 * signature and fixed header, reads the index stream, creates one virtual stream for each usable
 * index record and finally hands out the page table entries. The order matters: formatVersion and
 * pageHeaderSize must be known before a stream reads its record or a page, and all streams must
 * exist before page entries can refer to them by number. The container owns the file, the index
 * stream and the listed streams, which read through its file pointer.
 */
#include "streams/CMultiStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>

#include "QXDataReader.h"
#include "common/LittleEndian.h"
#include "common/Saturate.h"
#include "streams/CFileStream.h"
#include "streams/CPageEntry.h"
#include "streams/CVirtualStream.h"

namespace {

struct Magic {
    const char* text;
    int32_t formatVersion;
    int32_t pageHeaderSize;
};

// Each signature is exactly 25 characters long, the number of bytes OpenExistingFile reads and
// compares.
const Magic Magics[] = {
    {"MULTI_STREAM_FILE_VER0100", 1, 24},
    {"MULTI_STREAM_FILE_VER0200", 2, 32},
    {"MULTI_STREAM_FILE_VER0201", 3, 32},
    {"MULTI_STREAM_FILE_VER0210", 4, 32},
};

// 1 to 9 for the digits "1" to "9", 0 for anything else.
int32_t Digit(char c) { return c >= '1' && c <= '9' ? c - '0' : 0; }

// Leading decimal number of the text, clamped to the int32 range.
int64_t NumberAt(const char* text) {
    return SaturateInt32(std::strtoll(text, nullptr, 10));
}

}  // namespace

CMultiStream::CMultiStream() { Clear(); }

CMultiStream::~CMultiStream() {
    ReleaseStreams();
    delete indexStream;
}

// byCode holds the same pointers as streams without owning them, so both are emptied together. The
// index stream is left to Clear and the destructor.
void CMultiStream::ReleaseStreams() {
    delete file;
    file = nullptr;
    for (auto it = streams.rbegin(); it != streams.rend(); ++it) delete *it;
    streams.clear();
    byCode.clear();
    fileSize = 0;
}

void CMultiStream::Clear() {
    formatVersion = 0;
    pageHeaderSize = 0;
    delete indexStream;
    // Null while the new stream is allocated: if that throws, the destructor does not delete the
    // old one a second time.
    indexStream = nullptr;
    indexStream = new CVirtualStream(this);
    StringToStreamCode("___INDEX", indexStream->code);
}

void CMultiStream::OpenFile(std::string name) {
    CloseFile();
    Clear();
    fileName = name;
    // A failed open leaves the container closed: no file handle, no streams.
    struct Guard {
        CMultiStream* self;
        bool done = false;
        ~Guard() {
            if (done) return;
            self->ReleaseStreams();
            self->Clear();
        }
    } guard{this};
    file = new CFileStream(fileName);
    fileSize = file->Size();
    OpenExistingFile();
    guard.done = true;
}

void CMultiStream::CloseFile() {
    if (file == nullptr) return;
    ReleaseStreams();
    Clear();
}

CBaseStream* CMultiStream::StreamByCode(const char* code) {
    if (code == nullptr) return nullptr;
    auto it = byCode.find(code);
    return it == byCode.end() ? nullptr : it->second;
}

std::vector<std::pair<std::string, CBaseStream*>> CMultiStream::ListStreams() {
    std::vector<std::pair<std::string, CBaseStream*>> list;
    list.reserve(streams.size());
    for (CBaseStream* s : streams) list.emplace_back(s->code ? std::string(s->code) : std::string(), s);
    return list;
}

// Returns 0 until a signature has been recognised; ReadSettings rejects that value, and the record
// count below divides by it only after the version is set.
int32_t CMultiStream::RecordSize() const {
    switch (formatVersion) {
        case 1: return 44;
        case 2: return 45;
        case 3:
        case 4: return 46;
        default: return 0;
    }
}

void CMultiStream::OpenExistingFile() {
    if (file == nullptr) throw FileCorruptException();
    file->Seek(0, seekBeginning);

    // The details tell an empty file, a file of another kind and a damaged
    // header apart, with the offset where the header went wrong.
    if (fileSize == 0) throw FileCorruptException("the file is empty");
    // The 26th byte stays zero and terminates the text for strcmp.
    char magic[26] = {0};
    if (file->Read(magic, 25) < 0)
        throw FileCorruptException("the file is " + std::to_string(fileSize) +
                                   " bytes long, too short for a container signature");
    const Magic* found = nullptr;
    for (const Magic& m : Magics)
        if (std::strcmp(magic, m.text) == 0) found = &m;
    if (found == nullptr) throw FileCorruptException("no container signature at the start of the file");
    formatVersion = found->formatVersion;
    pageHeaderSize = found->pageHeaderSize;

    std::memset(headerText, 0, sizeof(headerText));
    uint8_t raw[4];
    const auto damaged = [](int64_t offset, const char* what) {
        return FileCorruptException("damaged container header at byte " + std::to_string(offset) + ": " + what);
    };
    if (file->Read(raw, 4) < 0) throw damaged(25, "the file ends inside it");
    const int32_t length = Le32(raw);
    if (length < 0 || length > 96) throw damaged(25, "header text length outside 0 to 96");
    char text[96];
    // The text field takes 96 bytes whatever its length says, so the flag lies at 25 + 4 + 96 =
    // 125 and the index stream's own record at 126.
    if (file->Read(text, 96) < 0) throw damaged(29, "the file ends inside it");
    std::memcpy(headerText, text, size_t(length));
    headerText[length] = 0;
    uint8_t flag = 0;
    if (file->Read(&flag, 1) < 0) throw damaged(125, "the file ends inside it");
    if (flag != 0) throw damaged(125, "unknown header flag");

    // recordPos tells ReadSettings where to read and is then overwritten from the record. This
    // record comes from the file itself, those of the other streams from the index stream.
    indexStream->recordPos = 126;
    indexStream->ReadSettings(file);
    indexStream->LoadFirstPage();

    const int64_t indexSize = indexStream->Size();
    indexStream->Seek(0, seekBeginning);
    if (indexStream->Read(raw, 4) < 0) throw FileCorruptException();
    const int32_t count = Le32(raw);
    const int32_t recordSize = RecordSize();
    // Records that would end beyond the index stream are skipped; each record
    // also needs its bytes in the file, which bounds the count before any
    // stream is created.
    int64_t records = std::max<int64_t>(count, 0);
    // The first 4 bytes hold the count. With 44-byte records, a 1000-byte index has room for (1000
    // - 4) / 44 = 22 records, however large the count claims to be.
    records = std::min<int64_t>(records, (indexSize - 4) / recordSize);
    records = std::min<int64_t>(records, fileSize / recordSize);
    // Room first, so that push_back cannot fail and lose a new stream.
    streams.reserve(streams.size() + size_t(records));
    for (int64_t i = 0; i < records; ++i) {
        CVirtualStream* stream = new CVirtualStream(this);
        // Listed before its record is read, so that a throw in ReadSettings or LoadFirstPage
        // leaves it where ReleaseStreams will delete it.
        streams.push_back(stream);
        stream->recordPos = 4 + i * recordSize;
        stream->ReadSettings(indexStream);
        stream->LoadFirstPage();
        // emplace keeps the existing entry when a code repeats, so lookup finds the first such
        // stream while the later ones remain in streams.
        byCode.emplace(std::string(stream->code), stream);
    }
    ReadPageEntries();
}

// The table has an 8-byte head with the count at byte 4, then 12-byte entries: an int32 stream
// number and an int64 page position. Entries are appended in file order, and seeks use the place
// in pageTable as the page number, so a stream's third entry must be its page 2. Without a table,
// streams follow the links in their page headers.
void CMultiStream::ReadPageEntries() {
    CBaseStream* pages = StreamByCode("___PAGES");
    if (pages == nullptr) return;
    if (pages->Seek(0, seekBeginning) != 0) return;
    uint8_t head[8];
    if (pages->Read(head, 8) < 0) return;
    const int32_t count = Le32(head + 4);
    if (count <= 0) return;
    const int64_t entries = std::min<int64_t>(count, (pages->Size() - 8) / 12);

    constexpr int32_t chunkEntries = 512;
    uint8_t chunk[12 * chunkEntries];
    for (int64_t done = 0; done < entries;) {
        const int32_t n = int32_t(std::min<int64_t>(chunkEntries, entries - done));
        if (pages->Read(chunk, 12 * n) < 0) return;
        for (int32_t j = 0; j < n; ++j) {
            const uint8_t* e = chunk + 12 * j;
            const int32_t streamIndex = Le32(e);
            // Entries of streams that do not exist or have no page table are dropped.
            if (streamIndex < 0 || size_t(streamIndex) >= streams.size()) continue;
            CBaseStream* stream = streams[size_t(streamIndex)];
            if (!stream->hasPageTable) continue;
            // Owned here until the table holds it: a failing push_back frees it.
            std::unique_ptr<CPageEntry> entry(new CPageEntry(streamIndex, Le64(e + 4)));
            stream->pageTable.push_back(entry.get());
            entry.release();
        }
        done += n;
    }
}

void CMultiStream::StringToStreamCode(const char* text, char* code) {
    const size_t length = text == nullptr ? 0 : std::strlen(text);
    for (size_t i = 0; i < 9; ++i) code[i] = i < length ? text[i] : 0;
}

void CMultiStream::SaveStreamsToFolder(const char* folder) {
    const std::string base = folder == nullptr ? std::string() : std::string(folder);
    auto save = [&](CBaseStream* stream) {
        // Bounded to 8 characters, so a code without a terminator is not read past its end.
        const std::string code(stream->code, strnlen(stream->code, 8));
        // A code comes from the file: it must not reach outside the folder.
        if (code.empty() || code.find('/') != std::string::npos) return;
        // No separator is added: the folder "out" gives "outNAME.bin", so callers pass it with a
        // trailing slash.
        const std::string path = base + code + ".bin";
        if (path.size() > 99) return;
        stream->WriteToFile(path.c_str());
    };
    for (CBaseStream* stream : streams) save(stream);
    save(indexStream);
}

int32_t CMultiStream::GetFileVersionInt() {
    const std::string header(headerText, strnlen(headerText, 96));
    const size_t p = header.find("VER");
    // Used when the header lacks ".x" at characters 15 and 16 or has no "VER"; it yields 6000.
    std::string v = "6";
    if (header.size() > 16 && header[15] == '.' && header[16] == 'x' && p != std::string::npos && p >= 1)
        v = header.substr(p + 3);

    // "X7 SP2" gives 7000 + 700 + 2 = 7702.
    if (v.size() >= 3 && v[0] == 'X') {
        int64_t result = 7000 + 100 * Digit(v[1]);
        const size_t s = v.find("SP");
        if (s != std::string::npos && s >= 1) result += NumberAt(v.c_str() + s + 2);
        return SaturateInt32(result);
    }
    const int64_t n = NumberAt(v.c_str());
    // Year form: "2011.1" gives 7000 + 100 * 11 + 1 = 8101. Sums are made in 64 bits and clamped
    // on return, since the parsed numbers can reach the int32 limit.
    if (n > 2000) {
        int64_t result = 7000 + 100 * (n - 2000);
        const size_t dot = v.find('.');
        if (dot != std::string::npos) result += NumberAt(v.c_str() + dot + 1);
        return SaturateInt32(result);
    }
    // Dotted form with single digits at fixed places: "7.5.1" gives 7000 + 500 + 1 = 7501. Parts
    // that are absent add nothing.
    int32_t result = 0;
    if (!v.empty()) result += 1000 * Digit(v[0]);
    if (v.size() >= 3 && v[1] == '.') result += 100 * Digit(v[2]);
    if (v.size() >= 5 && v[3] == '.') result += Digit(v[4]);
    return result;
}
