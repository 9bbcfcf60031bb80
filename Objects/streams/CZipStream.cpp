#include "streams/CZipStream.h"

#include <minizip/unzip.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "QXDataReader.h"
#include "streams/CVirtualZipStream.h"
#include "streams/CZipElement.h"

namespace {

// Directory for the extracted members: TMPDIR when set, else /tmp.
std::string TempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && dir[0] != 0) return dir;
    return "/tmp";
}

bool IsSkipped(const char* name) {
    const size_t length = std::strlen(name);
    return std::strstr(name, "BinaryFiles") != nullptr || (length > 0 && name[length - 1] == '/');
}

}  // namespace

CZipStream::~CZipStream() { ReleaseElements(); }

void CZipStream::ReleaseElements() {
    for (CZipElement* element : elements) delete element;
    elements.clear();
    byName.clear();
}

void CZipStream::CloseFile() { ReleaseElements(); }

CBaseStream* CZipStream::StreamByCode(const char* code) {
    if (code == nullptr) return nullptr;
    auto it = byName.find(code);
    return it == byName.end() ? nullptr : it->second;
}

int32_t CZipStream::GetFileVersionInt() { return 8000; }

void CZipStream::OpenFile(std::string name) {
    ReleaseElements();
    fileName = name;
    std::memset(headerText, 0, sizeof(headerText));

    unzFile archive = unzOpen64(fileName.c_str());
    if (archive == nullptr) throw CannotOpenFileException();
    // Whatever happens below, the archive is closed; on failure every member
    // extracted so far is released and its temporary file removed.
    struct Guard {
        CZipStream* self;
        unzFile archive;
        bool done = false;
        ~Guard() {
            unzClose(archive);  // also closes a member left open
            if (!done) self->ReleaseElements();
        }
    } guard{this, archive};

    unz_global_info64 info;
    if (unzGetGlobalInfo64(archive, &info) != UNZ_OK) throw FileCorruptException();

    char comment[97] = {0};
    const int got = unzGetGlobalComment(archive, comment, 96);
    if (got < 0) throw FileCorruptException();
    comment[got <= 96 ? got : 96] = 0;
    if (char* mark = std::strstr(comment, "-=-")) *mark = 0;
    std::memcpy(headerText, comment, sizeof(headerText));

    const std::string dir = TempDirectory();
    for (ZPOS64_T i = 0; i < info.number_entry; ++i) {
        if (i > 0 && unzGoToNextFile(archive) != UNZ_OK) throw FileCorruptException();
        char member[512] = {0};
        unz_file_info64 fileInfo;
        if (unzGetCurrentFileInfo64(archive, &fileInfo, member, 511, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw FileCorruptException();
        member[511] = 0;
        if (IsSkipped(member)) continue;
        if (unzOpenCurrentFile(archive) != UNZ_OK) throw FileCorruptException();

        // A new private file (mkstemp: unique name, mode 0600); the member's
        // name is never part of the path.
        std::string pattern = dir + "/qxzip-XXXXXX";
        if (pattern.size() >= 512) throw CreateDestFileException();
        char path[512];
        std::memcpy(path, pattern.c_str(), pattern.size() + 1);
        const int fd = mkstemp(path);
        if (fd < 0) throw CreateDestFileException();
        std::FILE* handle = fdopen(fd, "w+b");
        if (handle == nullptr) {
            close(fd);
            std::remove(path);
            throw CreateDestFileException();
        }
        // The stream owns the handle and the file from here on.
        auto stream = std::make_unique<CVirtualZipStream>(handle, path);

        char buffer[8192];
        for (;;) {
            const int n = unzReadCurrentFile(archive, buffer, sizeof(buffer));
            if (n < 0) throw ExtractingFileException();
            if (n == 0) break;
            if (std::fwrite(buffer, 1, size_t(n), handle) != size_t(n)) throw ExtractingFileException();
        }
        // The checksum is verified when the member is closed.
        if (unzCloseCurrentFile(archive) != UNZ_OK) throw ExtractingFileException();
        if (std::fflush(handle) != 0) throw ExtractingFileException();
        if (fseeko(handle, 0, SEEK_SET) != 0) throw CannotOpenExtractedFileException();

        CVirtualZipStream* raw = stream.get();
        elements.reserve(elements.size() + 1);
        elements.push_back(new CZipElement(member, stream.release()));
        byName.emplace(std::string(member), raw);
    }
    guard.done = true;
}
