// Shared helpers of the reader tests: a private temporary directory, status
// assertions and a reader that opens files given as std::string.
#ifndef QX_TESTS_READER_FIXTURE_H
#define QX_TESTS_READER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "kit/TempDir.h"

namespace qxtest {

using qxkit::TempDir;

// Runs f and expects a library exception with the status and the full message.
inline void ExpectThrows(const std::function<void()>& f, QXStatus status, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "nothing thrown, expected status " << status << " \"" << message << "\"";
    } catch (const DataReaderLibException& e) {
        EXPECT_EQ(e.status, status) << e.what();
        EXPECT_EQ(std::string(e.what()), message);
    }
}

inline void Open(CQXDataReader& r, const std::string& path, QXFileInfo* info) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    r.QXOpenDataFile(name.data(), info);
}

inline void Open(CQXDataReader& r, const std::string& path) {
    QXFileInfo info;
    Open(r, path, &info);
}

inline std::vector<char> CStr(const std::string& s) {
    std::vector<char> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

}  // namespace qxtest

#endif
