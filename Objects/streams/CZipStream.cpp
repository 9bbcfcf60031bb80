#include "streams/CZipStream.h"

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "QXDataReader.h"
#include "streams/CVirtualZipStream.h"
#include "streams/CZipElement.h"

namespace {

// Bytes copied per read from a member into its temporary file.
constexpr size_t kCopyChunk = 64 * 1024;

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

bool AllZero(const char* p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

// Closes the archive (and every member file still open from it) on every
// path out of OpenFile.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};

// A new private temporary file (mkstemp: unique name, mode 0600) in `dir`,
// open for reading and writing. It is closed and removed when the owner goes
// out of scope, unless release() handed both to a stream first.
class TempFile {
public:
    explicit TempFile(const std::string& dir) {
        const std::string pattern = dir + "/qxzip-XXXXXX";
        if (pattern.size() >= sizeof(path_)) throw CreateDestFileException();
        std::memcpy(path_, pattern.c_str(), pattern.size() + 1);
        const int fd = mkstemp(path_);
        if (fd < 0) {
            path_[0] = 0;
            throw CreateDestFileException();
        }
        handle_ = fdopen(fd, "w+b");
        if (handle_ == nullptr) {
            close(fd);
            throw CreateDestFileException();
        }
    }
    ~TempFile() {
        if (handle_ != nullptr) std::fclose(handle_);
        if (path_[0] != 0) std::remove(path_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::FILE* handle() const { return handle_; }
    const char* path() const { return path_; }
    // The caller owns the handle and the file from now on.
    void release() {
        handle_ = nullptr;
        path_[0] = 0;
    }

private:
    std::FILE* handle_ = nullptr;
    char path_[512] = {0};
};

// Copies an open member into `handle` and checks the member's checksum and
// size at its end. Runs of zero bytes are skipped rather than written, so a
// member of mostly zeros makes a sparse temporary file. Throws
// ExtractingFileException when the member cannot be decompressed or its
// checksum does not match, or when the file cannot take the bytes.
void CopyMember(zip_file_t* member, std::FILE* handle) {
    std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
    int64_t total = 0;
    bool holePending = false;
    for (;;) {
        const zip_int64_t n = zip_fread(member, buffer.get(), kCopyChunk);
        if (n < 0) throw ExtractingFileException();
        if (n == 0) break;
        if (AllZero(buffer.get(), size_t(n))) {
            holePending = true;
        } else {
            if (holePending && fseeko(handle, off_t(total), SEEK_SET) != 0) throw ExtractingFileException();
            holePending = false;
            if (std::fwrite(buffer.get(), 1, size_t(n), handle) != size_t(n)) throw ExtractingFileException();
        }
        total += n;
    }
    if (std::fflush(handle) != 0) throw ExtractingFileException();
    // A trailing run of zeros still has to count in the file's size.
    if (holePending && ftruncate(fileno(handle), off_t(total)) != 0) throw ExtractingFileException();
}

}  // namespace

CZipStream::~CZipStream() { ReleaseElements(); }

void CZipStream::ReleaseElements() {
    for (CZipElement* element : elements) delete element;
    elements.clear();
    byName.clear();
}

void CZipStream::CloseFile() { ReleaseElements(); }

std::vector<std::pair<std::string, CBaseStream*>> CZipStream::ListStreams() {
    std::vector<std::pair<std::string, CBaseStream*>> list;
    list.reserve(elements.size());
    for (CZipElement* e : elements) list.emplace_back(std::string(e->name), e->stream);
    return list;
}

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

    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(fileName.c_str(), ZIP_RDONLY, &error));
    if (archive == nullptr) {
        // libzip's reason, with the operating system's where it has one
        // ("Can't open file: No such file or directory", "Not a zip archive").
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        const std::string detail = zip_error_strerror(&reason);
        zip_error_fini(&reason);
        throw CannotOpenFileException(detail);
    }
    // On failure every member extracted so far is released and its temporary
    // file removed.
    struct Guard {
        CZipStream* self;
        bool done = false;
        ~Guard() {
            if (!done) self->ReleaseElements();
        }
    } guard{this};

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) throw FileCorruptException();

    // The header text: at most 96 bytes of the global comment, up to its first
    // zero byte, cut at "-=-".
    int commentLength = 0;
    const char* comment = zip_get_archive_comment(archive.get(), &commentLength, ZIP_FL_ENC_RAW);
    if (comment != nullptr && commentLength > 0) {
        char text[97] = {0};
        std::memcpy(text, comment, size_t(commentLength < 96 ? commentLength : 96));
        if (char* mark = std::strstr(text, "-=-")) *mark = 0;
        std::memcpy(headerText, text, sizeof(headerText));
    }

    const std::string dir = TempDirectory();
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* stored = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (stored == nullptr) throw FileCorruptException();
        char member[512] = {0};
        std::strncpy(member, stored, 511);
        if (IsSkipped(member)) continue;
        std::unique_ptr<zip_file_t, MemberCloser> file(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (file == nullptr) throw FileCorruptException();

        // The member's name is never part of the temporary file's path. The
        // file stays with `temp` until the stream that takes it exists.
        TempFile temp(dir);
        auto stream = std::make_unique<CVirtualZipStream>(temp.handle(), temp.path());
        temp.release();
        std::FILE* handle = stream->handle;
        CopyMember(file.get(), handle);
        if (zip_fclose(file.release()) != 0) throw ExtractingFileException();
        if (fseeko(handle, 0, SEEK_SET) != 0) throw CannotOpenExtractedFileException();

        // Likewise the stream stays owned until its element is in the list.
        elements.reserve(elements.size() + 1);
        std::unique_ptr<CZipElement> element(new CZipElement(member, stream.get()));
        CVirtualZipStream* raw = stream.release();
        elements.push_back(element.release());
        byName.emplace(std::string(member), raw);
    }
    guard.done = true;
}
