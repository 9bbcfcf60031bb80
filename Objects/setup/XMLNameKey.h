// Case-folded hash of element names, shared by the document builder and the
// child lookups.
#ifndef QX_XMLNAMEKEY_H
#define QX_XMLNAMEKEY_H

#include <cstdint>

inline char XMLFoldChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// FNV-1a over the upper-cased ASCII bytes: names that differ only in letter
// case get the same key.
inline uint32_t XMLNameKey(const char* s) {
    uint32_t h = 2166136261u;
    for (; *s; ++s) {
        h ^= static_cast<unsigned char>(XMLFoldChar(*s));
        h *= 16777619u;
    }
    return h;
}

inline bool XMLSameNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (XMLFoldChar(*a) != XMLFoldChar(*b)) return false;
    return *a == *b;
}

#endif
