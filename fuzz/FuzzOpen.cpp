#include "FuzzOpen.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ReadEverything.h"

namespace {

// A private file with the given suffix holding the bytes; removed when the
// object goes.
class TempInput {
public:
    TempInput(const uint8_t* data, size_t size, const char* suffix) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qxfuzz-XXXXXX").string() + suffix;
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        const int fd = mkstemps(name.data(), int(std::string(suffix).size()));
        if (fd < 0) return;
        path_ = name.data();
        size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        close(fd);
    }
    ~TempInput() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    TempInput(const TempInput&) = delete;
    TempInput& operator=(const TempInput&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fewer values per channel than the tests read: many inputs per second.
    qxrobust::Limits limits;
    limits.headValues = 200;
    limits.tailValues = 50;
    limits.chunk = 100;
    limits.maxChannels = 100;
    limits.maxItems = 16;
    limits.maxEvents = 32;
    limits.maxTriggers = 3;
    limits.maxAxisValues = 4;
    for (const char* suffix : {".dat", ".qaz"}) {
        TempInput in(data, size, suffix);
        if (in.path().empty()) continue;
        (void)qxrobust::ReadEverything(in.path(), limits);
    }
    return 0;
}
