// qxdemo: writes the demo recording (DemoRecording.h) into a directory as a
// multi-stream file (demo.dat) and a zip file (demo.qaz).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "DemoRecording.h"

namespace {

// Creates a directory and its missing parents.
bool MakeDirs(const std::string& path) {
    // Starting at 1 keeps the leading slash of an absolute path from giving an empty first part;
    // "a/b" makes "a", then "a/b".
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        // EEXIST also comes back when the name belongs to a plain file, so the stat below decides
        // whether the full path is a directory.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it exists; a help request exits with
    // 0, a wrong count with 2.
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: qxdemo DIR\n\nWrites the demo recording as DIR/demo.dat (multi-stream file) and "
                     "DIR/demo.qaz (zip file).\n");
        return argc == 2 ? 0 : 2;
    }
    // Trailing slashes go before the file names are joined: "out//" becomes "out", but a lone "/"
    // stays.
    std::string dir = argv[1];
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!MakeDirs(dir)) {
        std::fprintf(stderr, "qxdemo: cannot create directory %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    try {
        qxdemo::Demo demo;
        // Must run before WriteFiles, which takes both the recording and its event list from demo.
        qxdemo::Build(demo);
        const std::string dat = dir + "/demo.dat", qaz = dir + "/demo.qaz";
        qxdemo::WriteFiles(demo, dat, qaz);
        std::printf("wrote %s and %s\n", dat.c_str(), qaz.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qxdemo: %s\n", e.what());
        return 1;
    }
    return 0;
}
