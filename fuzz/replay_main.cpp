// Runs the fuzz target over saved inputs without the fuzzer: every file
// named on the command line, and every file inside a named directory, in
// name order. A foreign exception or a huge allocation fails the input;
// sanitizer reports end the program. Exits non-zero when an input failed.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include "AllocationLimit.h"
#include "FuzzOpen.h"

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (std::filesystem::is_directory(argv[i], ec)) {
            for (const auto& e : std::filesystem::directory_iterator(argv[i]))
                if (e.is_regular_file()) inputs.push_back(e.path().string());
        } else {
            inputs.push_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s corpus-dir-or-file...\n", argv[0]);
        return 2;
    }
    int failed = 0;
    for (const std::string& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        } catch (const qxrobust::HugeAllocation& e) {
            ++failed;
            std::printf("FAILED %s: allocation of %zu bytes\n", path.c_str(), e.bytes);
        } catch (const std::exception& e) {
            ++failed;
            std::printf("FAILED %s: %s: %s\n", path.c_str(), typeid(e).name(), e.what());
        }
    }
    std::printf("%zu inputs replayed, %d failed\n", inputs.size(), failed);
    return failed ? 1 : 0;
}
