// A text as a JSON string literal, shared by every front end that writes
// JSON. Texts of data files are 8-bit: a valid UTF-8 sequence is kept, and a
// byte that is not part of one is taken as Latin-1 and escaped, so that the
// output always parses and no byte of the text is lost.
#ifndef QX_COMMON_JSONTEXT_H
#define QX_COMMON_JSONTEXT_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace qxcommon {

// Length of the valid UTF-8 sequence of two to four bytes at s[i]; 0 when
// there is none (overlong forms, surrogates and values beyond U+10FFFF are
// not valid).
inline size_t Utf8SequenceLength(const std::string& s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Appends s to out as a quoted JSON string.
inline void AppendJsonString(std::string& out, const std::string& s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const char* shortForm = c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\b' ? "\\b" : c == '\f' ? "\\f"
                              : c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
        if (shortForm) {
            out += shortForm;
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
        } else if (const size_t n = c >= 0x80 ? Utf8SequenceLength(s, i) : 0) {
            out.append(s, i, n);
            i += n;
        } else {
            // Other control characters, DEL, and bytes of no valid sequence
            // (read as Latin-1).
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            ++i;
        }
    }
    out += '"';
}

}  // namespace qxcommon

#endif
