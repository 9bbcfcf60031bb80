// A private directory for one test, removed with everything in it.
#ifndef QX_TESTS_STREAMS_TEMPDIR_H
#define QX_TESTS_STREAMS_TEMPDIR_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/Bytes.h"

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qxstreams-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
        path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    size_t entries() const {
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(path_); it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }

private:
    std::string path_;
};

// Distinct bytes per stream and position, so that a byte read from the wrong
// place shows.
inline qxkit::Bytes Pattern(size_t n, uint8_t seed) {
    qxkit::Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed * 31 + i * 7 + i / 251);
    return b;
}

#endif
