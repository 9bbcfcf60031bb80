#include "streams/CFileStream.h"

#include <sys/stat.h>

#include <limits>

#include "QXDataReader.h"

CFileStream::CFileStream(std::string fileName) {
    struct stat st;
    // A directory opens as a file stream on this platform but cannot be read.
    if (::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw CannotOpenFileException();
    file.open(fileName, std::ios::in | std::ios::binary);
    if (!file.is_open()) throw CannotOpenFileException();
}

CFileStream::~CFileStream() {
    if (file.is_open()) file.close();
}

int64_t CFileStream::Seek(int64_t offset, EnumSeekOrigin origin) {
    int64_t target;
    switch (origin) {
        case seekBeginning:
            target = offset < 0 ? 0 : offset;
            break;
        case seekCurrent:
            if (offset > 0 && pos > std::numeric_limits<int64_t>::max() - offset)
                target = std::numeric_limits<int64_t>::max();
            else
                target = pos + offset;
            if (target < 0) target = 0;
            break;
        case seekEnd:
            target = Size() + (offset > 0 ? 0 : offset);
            if (target < 0) target = 0;
            break;
        default:
            return pos;
    }
    // Clearing the state first keeps the stream usable after a short read.
    if (target != pos || !file.good()) {
        file.clear();
        file.seekg(static_cast<std::streamoff>(target), std::ios::beg);
        if (file.fail()) {
            file.clear();
            file.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
            return pos;
        }
        pos = target;
    }
    return pos;
}

int32_t CFileStream::Write(const void*, int32_t) { return 0; }

int32_t CFileStream::Read(void* data, int32_t count) {
    if (count <= 0) return count;
    file.read(static_cast<char*>(data), count);
    const std::streamsize got = file.gcount();
    pos += got;
    return got == count ? count : -1;
}

int64_t CFileStream::Size() {
    if (size >= 0) return size;
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.clear();
    file.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
    if (end < 0) return 0;
    size = end;
    return size;
}
