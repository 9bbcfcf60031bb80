// What a test can count of the process's resources: open file descriptors,
// and temporary files in a TMPDIR of the test's own.
#ifndef QX_TESTS_ROBUSTNESS_PROCESSRESOURCES_H
#define QX_TESTS_ROBUSTNESS_PROCESSRESOURCES_H

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/TempDir.h"

namespace qxrobust {

inline size_t OpenDescriptors() {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
         ++it)
        ++n;
    return n;
}

// Points TMPDIR at a private directory for the test's lifetime.
class PrivateTmp {
public:
    PrivateTmp() {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~PrivateTmp() {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    PrivateTmp(const PrivateTmp&) = delete;
    PrivateTmp& operator=(const PrivateTmp&) = delete;

    size_t entries() const { return dir_.entries(); }

private:
    qxkit::TempDir dir_{"qxres-tmp"};
    bool had_ = false;
    std::string old_;
};

}  // namespace qxrobust

#endif
