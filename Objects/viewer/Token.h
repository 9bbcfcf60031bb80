// Secrets of one launch of the viewer: the token every request must carry and
// the nonce that lets the page's own scripts run.
#ifndef QXVIEW_TOKEN_H
#define QXVIEW_TOKEN_H

#include <string>

namespace qxview {

// `bytes` bytes from the kernel's random source, as lower-case hex. Throws
// std::runtime_error when the source fails.
std::string RandomHex(size_t bytes);

// Compares two texts in time that depends on their lengths only, so that a
// client learns nothing about a token from how fast it is refused.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace qxview

#endif
