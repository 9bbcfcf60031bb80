#include "AtomicOutput.h"

#include <sys/stat.h>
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
}

AtomicOutput::~AtomicOutput() {
    if (!committed_) std::remove(temp_.c_str());
}

void AtomicOutput::commit() {
    const mode_t mask = umask(0);
    umask(mask);
    if (chmod(temp_.c_str(), 0666 & ~mask) != 0 || std::rename(temp_.c_str(), destination_.c_str()) != 0)
        throw ExportError("cannot write " + destination_ + ": " + std::strerror(errno));
    committed_ = true;
}

}  // namespace qxexport
