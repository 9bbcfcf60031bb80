// Index paths and the text utilities on fixed-size buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "setup/QXIndexUtils.h"

namespace {

// Runs index paths, whose elements are separated by semicolons, and small text helpers against
// exact expected results. The path tests mostly walk a table of rows, and SCOPED_TRACE names the
// row being checked so that a failure can be traced to its input. Helpers write into buffers owned
// by the caller, so several tests first fill the buffer with 'x': a missing terminator or a write
// too far then shows up. Every test sets up its own data, so the tests can run in any order.
struct PathCase {
    const char* path;
    bool computerName;
    int level;
};

TEST(IndexPath, ComputerNameAndLevel) {
    // The expected level is the number of semicolons plus 2, or plus 1 when a computer name leads
    // the path: "DI;0" gives 1 + 2 = 3, and "PC1:X;AI;0" gives 2 + 1 = 3.
    const PathCase cases[] = {
        {"DI;0", false, 3},
        {"DI;0;3", false, 4},
        {"CAN;0;123;5", false, 5},
        {"AI", false, 2},
        {"PC1:X;AI;0", true, 3},
        {"AB:C;1", true, 2},   // ':' at index 2 counts
        {"A:B;C", false, 3},   // ':' at index 1 does not
        {":AI;0", false, 3},   // nor at index 0
        {"", false, 2},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(HasComputerNameBeforeQXIndex(c.path), c.computerName);
        EXPECT_EQ(GetQXIndexLevel(c.path), c.level);
    }
}

struct ElementCase {
    const char* path;
    int pos;
    const char* element;
};

TEST(IndexPath, ElementAtPosition) {
    // Elements count from 1. A leading computer name takes position 0, so "AI" in "PC1:X;AI;0" is
    // still element 1. An empty element keeps its place: in "AI;;2" the "2" is element 3.
    const ElementCase cases[] = {
        {"CAN;0;123;5", 1, "CAN"},
        {"CAN;0;123;5", 2, "0"},
        {"CAN;0;123;5", 3, "123"},
        {"CAN;0;123;5", 4, "5"},
        {"CAN;0;123;5", 5, ""},     // past the last element
        {"CAN;0;123;5", 0, ""},     // position 0 addresses nothing without a computer name
        {"CAN;0;123;5", -1, ""},
        {"AI;0;2", 2, "0"},
        {"PC1:X;AI;0", 1, "AI"},
        {"PC1:X;AI;0", 2, "0"},
        {"PC1:X;AI;0", 0, "X"},     // the text before ':' is dropped
        {"A:B;C", 1, "B"},
        {"AI;;2", 2, ""},
        {"AI;;2", 3, "2"},
    };
    for (const ElementCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " @" + std::to_string(c.pos));
        char out[32];
        // Rows that expect "" pass only if the call itself writes a terminator, since the buffer
        // starts without one.
        std::memset(out, 'x', sizeof out);
        GetQXIndexAtPos(c.path, c.pos, out);
        EXPECT_STREQ(out, c.element);
    }
}

TEST(IndexPath, LongElementIsCut) {
    const std::string longElement(50, 'a');
    const std::string path = "AI;" + longElement + ";1";
    // Larger than QXIndexMaxLength + 1, so the byte just after the terminator can be inspected.
    // The call passes no size, so the caller must provide room for the maximum length.
    char out[40];
    std::memset(out, 'x', sizeof out);
    GetQXIndexAtPos(path.c_str(), 2, out);
    EXPECT_EQ(std::string(out), std::string(QXIndexMaxLength, 'a'));
    EXPECT_EQ(out[QXIndexMaxLength + 1], 'x');  // nothing written past the terminator
}

struct SetCase {
    const char* path;
    int pos;
    const char* value;
    const char* result;
};

TEST(IndexPath, SetElementAtPosition) {
    // Positions mean the same as in GetQXIndexAtPos. Only the element's text is replaced: the
    // separators stay even for an empty value, and position 0 keeps "PC1:" and changes what
    // follows the colon.
    const SetCase cases[] = {
        {"2000;0;123", 1, "CAN", "CAN;0;123"},
        {"AI;0;2", 3, "7", "AI;0;7"},
        {"AI;0;2", 2, "15", "AI;15;2"},
        {"AI;0;2", 1, "", ";0;2"},
        {"AI;0;2", 4, "9", "AI;0;2"},        // no such element: unchanged
        {"AI;;2", 2, "5", "AI;5;2"},         // an empty element is replaced too
        {"PC1:X;100;0", 1, "DI", "PC1:X;DI;0"},
        {"PC1:X;AI;0", 0, "Y", "PC1:Y;AI;0"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " @" + std::to_string(c.pos));
        char buf[64];
        // The path is edited in place, so each row needs a writable copy with room for a longer
        // value.
        std::strcpy(buf, c.path);
        SetQXIndexAtPos(buf, c.pos, c.value);
        EXPECT_STREQ(buf, c.result);
    }
}

TEST(IndexPath, SetElementResultIsCutTo31Characters) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    std::strcpy(buf, "AI;0;1");
    const std::string value(40, 'v');
    SetQXIndexAtPos(buf, 2, value.c_str());
    EXPECT_EQ(std::strlen(buf), size_t(QXIndexMaxLength));
    // Uncut, the result would have 3 + 40 + 2 = 45 characters. "AI;" uses three of the allowed
    // ones, the value fills the rest, and the trailing ";1" drops out.
    EXPECT_EQ(std::string(buf), "AI;" + std::string(QXIndexMaxLength - 3, 'v'));
    EXPECT_EQ(buf[QXIndexMaxLength + 1], 'x');
}

TEST(IndexPath, GroupKeywordTable) {
    const struct {
        const char* code;
        const char* keyword;
        int32_t value;
    } table[] = {
        {"1", "AI", 1},           {"100", "DI", 100},           {"200", "CNT", 200},
        {"300", "DAQ Out", 300},  {"1000", "PAD", 1000},        {"2000", "CAN", 2000},
        {"3000", "MathOld", 3000}, {"4000", "GPS", 4000},       {"5000", "Control", 5000},
        {"6000", "Power", 6000},  {"7000", "Math", 7000},       {"100000", "Plugins", 100000},
        {"101000", "COM", 101000}, {"102000", "Remote", 102000}, {"200000", "AO", 200000},
        {"600000", "Variables", 600000}, {"700000", "Video", 700000}, {"800000", "Import", 800000},
        {"900000", "VC Info", 900000}, {"1000000", "System Monitor", 1000000},
        {"1400000", "RT", 1400000}, {"1500000", "cirqLAB", 1500000},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.keyword);
        // ASSERT leaves the whole test, so one missing code also skips the later rows and the
        // checks after the loop.
        ASSERT_NE(GroupKeywordOfCode(t.code), nullptr);
        EXPECT_STREQ(GroupKeywordOfCode(t.code), t.keyword);
        EXPECT_EQ(GroupCodeOfKeyword(t.keyword), t.value);
    }
    // This text yields its own number but has no keyword in the other direction. Digits are not
    // converted in general: "2000" below is a code from the table and still gives 0.
    EXPECT_EQ(GroupCodeOfKeyword("500000"), 500000);
    EXPECT_EQ(GroupKeywordOfCode("500000"), nullptr);
    EXPECT_EQ(GroupCodeOfKeyword("ai"), 0);  // keywords are matched exactly
    EXPECT_EQ(GroupCodeOfKeyword("2000"), 0);
    EXPECT_EQ(GroupCodeOfKeyword(""), 0);
}

// ---- text utilities ----

TEST(TextUtils, CopyStrCutsZeroFillsAndTerminates) {
    char dst[12];
    std::memset(dst, 'x', sizeof dst);
    // The count includes the terminator, so 5 leaves room for four characters.
    CopyStr(dst, "0123456789", 5);
    EXPECT_STREQ(dst, "0123");
    EXPECT_EQ(dst[5], 'x');  // byte n and beyond untouched

    std::memset(dst, 'x', sizeof dst);
    CopyStr(dst, "ab", 8);
    EXPECT_STREQ(dst, "ab");
    for (int i = 2; i < 8; ++i) EXPECT_EQ(dst[i], '\0') << i;
    EXPECT_EQ(dst[8], 'x');

    std::memset(dst, 'x', sizeof dst);
    CopyStr(dst, "abc", 1);
    EXPECT_EQ(dst[0], '\0');
    EXPECT_EQ(dst[1], 'x');

    std::memset(dst, 'x', sizeof dst);
    CopyStr(dst, "abc", 0);  // no room at all: nothing written
    EXPECT_EQ(dst[0], 'x');

    // dst still starts with 'x' here, so the empty string must come from this call.
    CopyStr(dst, nullptr, 4);
    EXPECT_STREQ(dst, "");
}

TEST(TextUtils, CopyStrEx) {
    char dst[16];
    // The arguments after the source are a start index and a maximum number of characters. Unlike
    // in CopyStr, the terminator comes on top: 3 copies three characters and writes four bytes.
    CopyStrEx(dst, "abcdef", 2, 3);
    EXPECT_STREQ(dst, "cde");
    CopyStrEx(dst, "abcdef", 2, 10);
    EXPECT_STREQ(dst, "cdef");
    CopyStrEx(dst, "abcdef", 9, 2);
    EXPECT_STREQ(dst, "");
    CopyStrEx(dst, "abcdef", 0, 0);
    EXPECT_STREQ(dst, "");
}

TEST(TextUtils, SmallHelpers) {
    EXPECT_TRUE(SameString("abc", "abc"));
    EXPECT_FALSE(SameString("abc", "ABC"));
    EXPECT_FALSE(SameString("abc", "abcd"));
    EXPECT_EQ(LengthStr("abcd"), 4);
    EXPECT_EQ(LengthStr(""), 0);

    char buf[16] = "ab";
    AppendStr(buf, "cd");
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(AddNullChar(buf, 16), 0);
    EXPECT_STREQ(buf, "abcd");

    char up[] = "aBz1;\xe9";
    UpperString(up);
    EXPECT_STREQ(up, "ABZ1;\xe9");  // C locale: only ASCII letters change

    EXPECT_EQ(CharToInt('0'), 0);
    EXPECT_EQ(CharToInt('1'), 1);
    EXPECT_EQ(CharToInt('9'), 9);
    EXPECT_EQ(CharToInt('a'), 0);
}

TEST(TextUtils, StrFind) {
    EXPECT_EQ(StrFind("hello", "ll"), 2);
    EXPECT_EQ(StrFind("hello", "h"), 0);
    EXPECT_EQ(StrFind("aaa", "aa"), 0);
    EXPECT_EQ(StrFind("hello", "x"), -1);
    EXPECT_EQ(StrFind("hello", "hello!"), -1);
    EXPECT_EQ(StrFind("", "a"), -1);
    // An empty search text counts as not found, whereas strstr would match at the start.
    EXPECT_EQ(StrFind("a", ""), -1);
}

TEST(TextUtils, RemoveCharacters) {
    char s[] = "abc";
    // Index 3 is the terminator of "abc", so valid indexes run from 0 to 2. Refused calls must
    // leave the text intact for the removal below.
    EXPECT_FALSE(RemoveIndexFromStr(s, 3));
    EXPECT_FALSE(RemoveIndexFromStr(s, -1));
    EXPECT_TRUE(RemoveIndexFromStr(s, 1));
    EXPECT_STREQ(s, "ac");

    char t[] = "a;b;c";
    // Only the first match goes; the next calls continue on the shortened text.
    EXPECT_TRUE(RemoveCharFromStr(t, ';'));
    EXPECT_STREQ(t, "ab;c");
    EXPECT_FALSE(RemoveCharFromStr(t, 'x'));
    EXPECT_FALSE(RemoveCharFromStr(t, '\0'));
    RemoveAllCharFromStr(t, ';');
    EXPECT_STREQ(t, "abc");
    RemoveAllCharFromStr(t, 'z');
    EXPECT_STREQ(t, "abc");
}

TEST(TextUtils, UnicodeAndUtf8ToLatin1) {
    // Two-byte units, low byte first, ended by a zero unit. The result overwrites the input.
    char wide[] = {'A', 0, 'B', 0, '\xe9', 0, 0, 0};
    ConvertUnicodeToASCII(wide);
    EXPECT_STREQ(wide, "AB\xe9");

    // Each two-byte sequence shrinks to one byte: C3 A9 becomes 0xC0 + 0x29 = E9.
    char utf8[] = "caf\xc3\xa9 \xc3\x9c!";
    ConvertUTF8ToASCII(utf8);
    EXPECT_STREQ(utf8, "caf\xe9 \xdc!");

    char lone[] = "x\xc3";  // a lead byte at the end has no follower: kept
    ConvertUTF8ToASCII(lone);
    EXPECT_STREQ(lone, "x\xc3");
}

TEST(TextUtils, NumberTexts) {
    EXPECT_EQ(HexToInteger("#00FF00"), 65280);
    EXPECT_EQ(HexToInteger("#ABCDEF"), 0xABCDEF);
    EXPECT_EQ(HexToInteger("#abcdef"), 0xABCDEF);
    EXPECT_EQ(HexToInteger("1a"), 26);
    EXPECT_EQ(HexToInteger("G1"), 1);  // G counts as digit 0
    EXPECT_EQ(HexToInteger(""), 0);

    // Any non-digit here still shifts the value: 1, 12, 120, 1204.
    EXPECT_EQ(ato__int64("12x4"), 1204);
    EXPECT_EQ(ato__int64("4294967296"), 4294967296LL);
    EXPECT_EQ(ato__int64("9000000000000000000"), 9000000000000000000LL);
    EXPECT_EQ(ato__int64("-5"), 5);  // no sign: '-' counts as digit 0
    EXPECT_EQ(ato__int64(""), 0);

    const struct {
        int64_t v;
        int base;
        const char* text;
    } cases[] = {{0, 10, "0"}, {255, 2, "11111111"}, {8, 8, "10"}, {12345, 10, "12345"}, {80, 9, "88"}};
    for (const auto& c : cases) {
        // Room for 64 binary digits, a sign and the terminator.
        char buf[66];
        itoa(c.v, buf, c.base);
        EXPECT_STREQ(buf, c.text) << c.v << " base " << c.base;
    }
}

TEST(TextUtils, GetFileExtension) {
    const struct {
        const char* name;
        const char* ext;
    } cases[] = {
        {"DATA.qaz", ".QAZ"},
        {"x.qbz", ".QBZ"},
        {"data.qaz.bak", ".BAK"},
        {".qaz", ""},  // not longer than four characters
        {"abc", ""},
        {"", ""},
        {"/tmp/file.dat", ".DAT"},
    };
    for (const auto& c : cases) {
        char* ext = GetFileExtension(c.name);
        EXPECT_STREQ(ext, c.ext) << c.name;
        // The caller owns the returned array, even when it holds an empty string.
        delete[] ext;
    }
}

}  // namespace
