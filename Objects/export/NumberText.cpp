/*
 * Produces the text of single values for the exports: numbers without regard to the locale and
 * without a terminating zero, and CSV fields.
 */
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "QXExport.h"

namespace qxexport {

size_t FormatNumber(double v, char (&buf)[32]) {
    const char* special = std::isnan(v) ? "nan" : std::isinf(v) ? (v > 0 ? "inf" : "-inf") : nullptr;
    if (special) {
        const size_t n = std::strlen(special);
        std::memcpy(buf, special, n);
        return n;
    }
    return size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
}

std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string r = "\"";
    for (char c : s) {
        // The added quote doubles the one that follows, so a"b becomes "a""b".
        if (c == '"') r += '"';
        r += c;
    }
    r += '"';
    return r;
}

}  // namespace qxexport
