/*
 * Fills a buffer from the kernel's random source and spells it as hex, and compares two texts
 * without stopping at the first difference.
 */
#include "viewer/Token.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace qxview {

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    size_t got = 0;
    while (got < bytes) {
        // One call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // asks for the rest at the offset reached.
        const ssize_t n = getrandom(buf.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random source for the viewer's token");
        }
        got += size_t(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes * 2);
    for (unsigned char c : buf) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered with OR over the full length; an early exit would show how many
    // leading characters matched.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace qxview
