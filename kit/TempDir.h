// A private directory for one test (mkdtemp in the system's temporary
// directory), removed with everything in it.
#ifndef QX_KIT_TEMPDIR_H
#define QX_KIT_TEMPDIR_H

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qxkit {

// The constructor makes the directory and keeps its path, from which the other methods work, so
// paths handed out are good only while the object lives.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qxtest") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        // mkdtemp overwrites the X's in place, so it needs a writable copy ending in a null byte.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        path_ = buf.data();
    }
    ~TempDir() {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy's destructor would delete the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Counts direct children only: a subfolder holding three files adds 1.
    size_t entries() const {
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(path_); it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }

private:
    std::string path_;
};

}  // namespace qxkit

#endif
