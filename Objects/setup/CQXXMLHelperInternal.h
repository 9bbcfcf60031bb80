// What the source files of the setup model share: numbers and texts read
// from element contents, typed reads of a child of a tree view, the
// storage descriptions' element readers and the limits of the document walk.
// Private to the setup model.
#ifndef QX_CQXXMLHELPERINTERNAL_H
#define QX_CQXXMLHELPERINTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "setup/XMLElement.h"
#include "setup/XMLNodeView.h"
#include "common/Saturate.h"

class CQXOfflineInfo;
class CQXOnlineInfo;

namespace qxsetup {

// Device walks deeper than this come from a damaged document.
constexpr int kMaxWalkDepth = 256;

// Longest element text a channel path is read from; the channel keeps at
// most QXIndexMaxLength characters of it.
constexpr int kPathBuffer = 256;

// Decimal integer as a 32-bit strtol reads it: values beyond the range
// saturate at its limits. The common form, digits with an optional minus
// and not too many of them, is read here; strtoll reads the rest.
inline int32_t ParseInt32(const char* text) {
    const char* p = text + (*text == '-');
    int64_t v = 0;
    int n = 0;
    for (; n < 18 && p[n] >= '0' && p[n] <= '9'; ++n) v = v * 10 + (p[n] - '0');
    if (n > 0 && !(p[n] >= '0' && p[n] <= '9')) return SaturateInt32(*text == '-' ? -v : v);
    return SaturateInt32(std::strtoll(text, nullptr, 10));
}

// Text content of the first child named key (ignoring case). present tells
// whether that child exists; the result is null when it has no content.
inline const char* ChildText(XMLElement* e, const char* key, bool* present) {
    if (e == nullptr) {
        if (present) *present = false;
        return nullptr;
    }
    return e->GetChildTextNoCase(key, present);
}

// Conversions of a child's first content text (null: child missing or
// without content, which gives the default).
inline bool TextToBool(const char* t, bool def) {
    if (t == nullptr) return def;
    // "TRUE" in any letter case; anything else is false.
    static const char kTrue[] = "TRUE";
    for (int i = 0; i < 4; ++i)
        if (t[i] == '\0' || (t[i] & ~0x20) != kTrue[i]) return false;
    return t[4] == '\0';
}
inline int32_t TextToInt(const char* t, int32_t def) { return t ? ParseInt32(t) : def; }
// Beyond the int32 range the whole number is read.
int64_t TextToInt64(const char* t, int64_t def);
// strtod's value in the "C" locale, whatever locale the host has set.
double TextToDouble(const char* t, double def);
// "#RRGGBB" in hexadecimal, otherwise a decimal number.
uint32_t TextToColor(const char* t, uint32_t def);

// A child's text into a text field of the model (a channel's, a storage
// description's, a path buffer), cut to size - 1 characters: def for a
// missing child, "" without content. Written up to its terminator only:
// these fields are never read past it, and CopyStr would clear the rest of
// every one of them, 1.5 KB per channel.
inline void CopyToField(char* out, const char* t, size_t size) {
    size_t n = 0;
    if (t != nullptr)
        for (; n + 1 < size && t[n] != '\0'; ++n) out[n] = t[n];
    out[n] = '\0';
}
inline void ChildToField(XMLNodeView c, char* out, size_t size, const char* def) {
    CopyToField(out, c ? c.GetFirstContentText() : def, size);
}

// Typed reads of a child of a view, as the typed readers of an element.
inline int32_t ViewInt(XMLNodeView e, const char* key, int32_t def) {
    return TextToInt(e.GetChildTextNoCase(key, nullptr), def);
}
inline int64_t ViewInt64(XMLNodeView e, const char* key, int64_t def) {
    return TextToInt64(e.GetChildTextNoCase(key, nullptr), def);
}
// Cut to size - 1 characters; "" for a child without content, def for a
// missing child.
void ViewString(XMLNodeView e, const char* key, char* out, int size, const char* def);

// A new[] copy of s; the caller frees it.
char* NewCopy(const char* s);

// Storage descriptions from their elements: every key the description
// reads, defaults for those that are missing.
void OnlineInfoFrom(XMLNodeView e, CQXOnlineInfo* info);
void OfflineInfoFrom(XMLNodeView e, CQXOfflineInfo* info);

}  // namespace qxsetup

#endif
