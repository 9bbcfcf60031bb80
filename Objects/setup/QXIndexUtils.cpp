/*
 * Reads and replaces elements of ";"-separated index paths, maps group codes to keywords and back,
 * and supplies helpers for plain char buffers. Reading and replacing must apply the same shift for
 * a computer name, or one position would mean two different elements. No state is kept between
 * calls. Callers own the buffers, and GetFileExtension hands over a new one.
 */
#include "setup/QXIndexUtils.h"

#include <cstring>

namespace {

// Holds one number as text and as integer, so lookups need no parsing; both forms must agree in
// each row.
struct GroupKeyword {
    const char* code;
    const char* keyword;
    int32_t value;
};

// Group codes with their keywords. 500000 has no keyword: its element text
// is the code itself.
const GroupKeyword kGroups[] = {
    {"1", "AI", 1},
    {"100", "DI", 100},
    {"200", "CNT", 200},
    {"300", "DAQ Out", 300},
    {"1000", "PAD", 1000},
    {"2000", "CAN", 2000},
    {"3000", "MathOld", 3000},
    {"4000", "GPS", 4000},
    {"5000", "Control", 5000},
    {"6000", "Power", 6000},
    {"7000", "Math", 7000},
    {"100000", "Plugins", 100000},
    {"101000", "COM", 101000},
    {"102000", "Remote", 102000},
    {"200000", "AO", 200000},
    {"600000", "Variables", 600000},
    {"700000", "Video", 700000},
    {"800000", "Import", 800000},
    {"900000", "VC Info", 900000},
    {"1000000", "System Monitor", 1000000},
    {"1400000", "RT", 1400000},
    {"1500000", "cirqLAB", 1500000},
};

bool HasAnyColon(const char* path) {
    return std::strchr(path, ':') != nullptr;
}

}  // namespace

// A colon at index 0 or 1 does not count: "C:1" has no computer name, "PC:1" has one.
bool HasComputerNameBeforeQXIndex(const char* path) {
    if (path == nullptr) return false;
    for (int i = 0; path[i] != '\0'; ++i)
        if (path[i] == ':' && i >= 2) return true;
    return false;
}

int GetQXIndexLevel(const char* path) {
    if (path == nullptr) return 2;
    int level = 2;
    for (const char* p = path; *p; ++p)
        if (*p == ';') ++level;
    if (HasComputerNameBeforeQXIndex(path)) --level;
    return level;
}

void GetQXIndexAtPos(const char* path, int pos, char* out) {
    if (out == nullptr) return;
    out[0] = '\0';
    if (path == nullptr) return;
    // For "PC:0;2000;1" and pos 1 the target is element 2, "2000"; in "0;2000;1" pos 1 is the "0".
    const int target = HasComputerNameBeforeQXIndex(path) ? pos + 1 : pos;
    int element = 1;
    int len = 0;
    for (const char* p = path; *p; ++p) {
        const char c = *p;
        if (c == ';') {
            if (element == target) break;
            ++element;
            continue;
        }
        if (element != target) continue;
        if (c == ':') {
            len = 0;  // the text before a ':' is a computer name, not the element
            continue;
        }
        if (len < QXIndexMaxLength) out[len++] = c;
    }
    out[len] = '\0';
}

// Builds the new path in a local buffer and copies it back last, so value may point into path. A
// position that does not occur leaves the text unchanged, apart from the cut.
void SetQXIndexAtPos(char* path, int pos, const char* value) {
    if (path == nullptr) return;
    if (value == nullptr) value = "";
    const int target = HasComputerNameBeforeQXIndex(path) ? pos + 1 : pos;
    // Here ":" also advances the count, so a computer name is element 0 and the numbering agrees
    // with GetQXIndexAtPos: in "PC:0;2000" the "0" is element 1 and "2000" element 2.
    int element = HasAnyColon(path) ? 0 : 1;
    char result[QXIndexMaxLength + 1];
    int len = 0;
    auto put = [&](char c) {
        if (len < QXIndexMaxLength) result[len++] = c;
    };
    auto putValue = [&]() {
        for (const char* v = value; *v; ++v) put(*v);
    };
    // The first element has no separator before it, so its value must go in before the loop.
    if (element == target) putValue();
    for (const char* p = path; *p; ++p) {
        const char c = *p;
        if (c == ':' || c == ';') {
            put(c);
            ++element;
            if (element == target) putValue();
            continue;
        }
        if (element != target) put(c);
    }
    result[len] = '\0';
    std::memcpy(path, result, static_cast<size_t>(len) + 1);
}

const char* GroupKeywordOfCode(const char* code) {
    if (code == nullptr) return nullptr;
    for (const GroupKeyword& g : kGroups)
        if (std::strcmp(g.code, code) == 0) return g.keyword;
    return nullptr;
}

int32_t GroupCodeOfKeyword(const char* keyword) {
    if (keyword == nullptr) return 0;
    if (std::strcmp(keyword, "500000") == 0) return 500000;
    for (const GroupKeyword& g : kGroups)
        if (std::strcmp(g.keyword, keyword) == 0) return g.value;
    return 0;
}

// Two nulls are equal, but null and "" differ.
bool SameString(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

void CopyStr(char* dst, const char* src, int n) {
    if (dst == nullptr || n < 1) return;
    int i = 0;
    if (src != nullptr)
        for (; i < n - 1 && src[i] != '\0'; ++i) dst[i] = src[i];
    // i is at most n - 1 here, so at least one zero is written and terminates the text.
    std::memset(dst + i, 0, static_cast<size_t>(n - i));
}

void CopyStrEx(char* dst, const char* src, int start, int count) {
    if (dst == nullptr) return;
    int len = 0;
    if (src != nullptr && start >= 0 && count > 0) {
        const int srcLen = static_cast<int>(std::strlen(src));
        for (int i = start; i < srcLen && len < count; ++i) dst[len++] = src[i];
    }
    dst[len] = '\0';
}

int LengthStr(const char* s) {
    return s == nullptr ? 0 : static_cast<int>(std::strlen(s));
}

void AppendStr(char* dst, const char* src) {
    if (dst == nullptr || src == nullptr) return;
    std::strcat(dst, src);
}

int AddNullChar(char* /*s*/, int /*n*/) {
    return 0;
}

void UpperString(char* s) {
    if (s == nullptr) return;
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

int StrFind(const char* s, const char* sub) {
    if (s == nullptr || sub == nullptr || *s == '\0' || *sub == '\0') return -1;
    const char* hit = std::strstr(s, sub);
    return hit == nullptr ? -1 : static_cast<int>(hit - s);
}

bool RemoveIndexFromStr(char* s, int i) {
    if (s == nullptr || i < 0) return false;
    const size_t len = std::strlen(s);
    if (static_cast<size_t>(i) >= len) return false;
    // The len - i bytes include the terminator: removing index 1 of "ABCD" moves "CD" and the
    // zero.
    std::memmove(s + i, s + i + 1, len - static_cast<size_t>(i));
    return true;
}

bool RemoveCharFromStr(char* s, char c) {
    if (s == nullptr || c == '\0') return false;
    char* hit = std::strchr(s, c);
    if (hit == nullptr) return false;
    return RemoveIndexFromStr(s, static_cast<int>(hit - s));
}

void RemoveAllCharFromStr(char* s, char c) {
    while (RemoveCharFromStr(s, c)) {
    }
}

void ConvertUnicodeToASCII(char* s) {
    if (s == nullptr) return;
    size_t j = 0;
    // Reading at 2 * j never falls behind writing at j, so no unread text is overwritten.
    while (s[2 * j] != '\0') {
        s[j] = s[2 * j];
        ++j;
    }
    s[j] = '\0';
}

void ConvertUTF8ToASCII(char* s) {
    if (s == nullptr) return;
    size_t r = 0, w = 0;
    while (s[r] != '\0') {
        const unsigned char b = static_cast<unsigned char>(s[r]);
        const unsigned char b2 = static_cast<unsigned char>(s[r + 1]);
        if ((b & 0x80) != 0 && b2 != 0) {
            // Joins the low two bits of b with the low six of b2: 0xC3 0xA4 gives 12516, whose low
            // byte is 0xE4.
            s[w++] = static_cast<char>(static_cast<unsigned char>((b * 64u + b2 - 128u) & 0xFFu));
            r += 2;
        } else {
            s[w++] = s[r++];
        }
    }
    s[w] = '\0';
}

// A character that is no hex digit counts as 0, so "0x1F" gives 31. Beyond eight digits the
// leading ones are shifted out.
int HexToInteger(const char* s) {
    if (s == nullptr) return 0;
    uint32_t v = 0;
    for (; *s; ++s) {
        const char c = *s;
        uint32_t d = 0;
        if (c >= '1' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        v = v * 16u + d;
    }
    return static_cast<int>(v);
}

int CharToInt(char c) {
    return (c >= '1' && c <= '9') ? c - '0' : 0;
}

// A non-digit counts as the digit 0: "1a2" gives 102.
int64_t ato__int64(const char* s) {
    if (s == nullptr) return 0;
    uint64_t v = 0;
    for (; *s; ++s) v = v * 10u + static_cast<uint64_t>(CharToInt(*s));
    return static_cast<int64_t>(v);
}

void itoa(int64_t value, char* buf, int base) {
    if (buf == nullptr) return;
    if (base < 2 || base > 10) base = 10;
    char digits[65];
    int n = 0;
    // Negating as unsigned also covers the smallest int64, whose magnitude does not fit in int64.
    uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Runs at least once so that 0 gives "0". Digits come lowest first and are reversed below: 6
    // in base 2 yields 0, 1, 1, then "110".
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(v % static_cast<uint64_t>(base)));
        v /= static_cast<uint64_t>(base);
    } while (v != 0);
    int w = 0;
    if (value < 0) buf[w++] = '-';
    while (n > 0) buf[w++] = digits[--n];
    buf[w] = '\0';
}

// A three-letter extension keeps its dot: "a.txt" gives ".TXT", "a.jpeg" gives "JPEG". The result
// must be released with delete[].
char* GetFileExtension(const std::string& name) {
    char* ext = new char[5];
    ext[0] = '\0';
    if (name.size() > 4) {
        std::memcpy(ext, name.data() + name.size() - 4, 4);
        ext[4] = '\0';
        UpperString(ext);
    }
    return ext;
}
