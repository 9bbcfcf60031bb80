// Command line of qxread: the options every command may take, parsed into one
// structure, and the errors of the tool itself (the library reports through
// its own exceptions).
#ifndef QXREAD_ARGS_H
#define QXREAD_ARGS_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qxread {

// Wrong usage: exit status 2 with the command's synopsis.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A failure of the tool: exit status 1 with one line on stderr.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int kDefaultChunk = 65536;

struct Args {
    std::vector<std::string> positional;
    bool json = false, raw = false, longForm = false, help = false;
    bool hasFrom = false, hasCount = false;
    int64_t from = 0, count = 0;
    int chunk = kDefaultChunk;
    std::string output, channelList;
    std::string format;          // --format: hdf5, mat or csv; empty: from the output's extension
    bool absoluteTime = false;   // --time absolute: CSV times as ISO 8601 UTC
    int reducedLevel = -1;       // --reduced LEVEL: IB level 0 to 5 of the reduced values
    int level = -1;              // reduced --level L: IB level 0 to 5; -1: each channel's first
    bool noCompress = false;
    bool strict = false;         // --strict: a channel the library cannot decode fails the export
    int port = 0;                // --port N: the viewer's port; 0: the system chooses
    bool noBrowser = false;      // --no-browser: the viewer only prints its address
};

// Parses the arguments from argv[first] on; `allowed` lists the options the
// command takes. Throws UsageError.
Args ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& allowed);

// The non-empty items of a comma-separated list.
std::vector<std::string> SplitList(const std::string& s);

}  // namespace qxread

#endif
