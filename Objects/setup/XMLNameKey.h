// Case-folded keys of element names, shared by the document builder and the
// child lookups.
#ifndef QX_XMLNAMEKEY_H
#define QX_XMLNAMEKEY_H

#include <cstddef>
#include <cstdint>

inline char XMLFoldChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A key of the upper-cased name: its length, first two and last
// characters. Names that differ only in letter case get the same key; other
// names rarely do, and a lookup compares the names themselves on a match.
inline uint32_t XMLNameKey(const char* s) {
    if (*s == '\0') return 0;
    const char* p = s;
    while (*p) ++p;
    const uint32_t len = static_cast<uint32_t>(p - s);
    const uint32_t c0 = static_cast<unsigned char>(XMLFoldChar(s[0]));
    const uint32_t c1 = static_cast<unsigned char>(XMLFoldChar(s[1]));  // s[1] exists: it may be the terminator
    const uint32_t cl = static_cast<unsigned char>(XMLFoldChar(p[-1]));
    return (len << 24) ^ (c0 << 16) ^ (c1 << 8) ^ cl;
}

// strcmp(a, b) == 0 for the short names of a document, without a library
// call per comparison.
inline bool XMLSame(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == '\0') return true;
    }
}

inline bool XMLSameNoCase(const char* a, const char* b) {
    // Names mostly match in their letter case too; fold only on a difference.
    for (;; ++a, ++b) {
        const char x = *a, y = *b;
        if (x == y) {
            if (x == '\0') return true;
        } else if (XMLFoldChar(x) != XMLFoldChar(y)) {
            return false;
        }
    }
}

// XMLSameNoCase(name, key) for a key given as a string literal: the
// comparison is unrolled over the key's known length, and stops at the
// name's terminator.
template <size_t N>
inline bool XMLSameNoCaseAs(const char* name, const char (&key)[N]) {
    for (size_t i = 0; i < N; ++i) {
        const char x = name[i];
        if (x != key[i] && XMLFoldChar(x) != XMLFoldChar(key[i])) return false;
        if (x == '\0') return true;
    }
    return true;
}

#endif
