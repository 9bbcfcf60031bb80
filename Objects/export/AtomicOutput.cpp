#include "AtomicOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QXExport.h"

namespace qxexport {

AtomicOutput::AtomicOutput(const std::string& destination) : destination_(destination) {
    const size_t slash = destination.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? destination : destination.substr(slash + 1);
    std::string pattern = folder + "." + base + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw ExportError("cannot create " + destination + ": " + std::strerror(errno));
    close(fd);
    temp_ = name.data();
    // The name is reserved; the writer creates the file anew. Letting it
    // truncate the existing empty file instead would make the file system
    // write all of it back when it is closed (a file truncated to zero and
    // rewritten is flushed on close), which costs a third of an export.
    std::remove(temp_.c_str());
}

AtomicOutput::~AtomicOutput() {
    if (!committed_) std::remove(temp_.c_str());
}

void AtomicOutput::commit() {
    if (std::rename(temp_.c_str(), destination_.c_str()) != 0)
        throw ExportError("cannot write " + destination_ + ": " + std::strerror(errno));
    committed_ = true;
}

}  // namespace qxexport
