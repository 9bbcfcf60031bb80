// Channel index paths (";"-separated, optionally behind a computer name) and
// the small text utilities used on fixed-size character buffers.
#ifndef QX_QXINDEXUTILS_H
#define QX_QXINDEXUTILS_H

#include <cstdint>
#include <string>

// Longest index path a channel keeps; paths are cut to this many characters.
constexpr int QXIndexMaxLength = 31;

// ---- index paths ----------------------------------------------------------

// True when a ":" occurs at character index 2 or later.
bool HasComputerNameBeforeQXIndex(const char* path);
// Number of ";" plus 2, minus 1 when the path has a computer name.
int GetQXIndexLevel(const char* path);
// Copies element `pos` into `out` (empty when there is no such element).
// `out` must hold QXIndexMaxLength + 1 characters; longer elements are cut.
void GetQXIndexAtPos(const char* path, int pos, char* out);
// Replaces element `pos` by `value` in place. The result is cut to
// QXIndexMaxLength characters, so `path` must hold QXIndexMaxLength + 1.
void SetQXIndexAtPos(char* path, int pos, const char* value);
// Keyword of a numeric group code text ("2000" -> "CAN"), or null when the
// text is not one of the codes that have a keyword.
const char* GroupKeywordOfCode(const char* code);
// Group code of a keyword ("CAN" -> 2000, "500000" -> 500000), 0 for any
// other text.
int32_t GroupCodeOfKeyword(const char* keyword);

// ---- text utilities ---------------------------------------------------------

bool SameString(const char* a, const char* b);
// Copies at most n - 1 characters, zero-fills the rest of the n bytes; dst is
// always terminated. Nothing happens for n < 1. A null src copies "".
void CopyStr(char* dst, const char* src, int n);
// Copies src[start .. start + count - 1] (stopping at src's end) and terminates.
void CopyStrEx(char* dst, const char* src, int start, int count);
int LengthStr(const char* s);
void AppendStr(char* dst, const char* src);
int AddNullChar(char* s, int n);
void UpperString(char* s);
// Index of the first occurrence of sub in s; -1 when not found or when
// either text is empty.
int StrFind(const char* s, const char* sub);
bool RemoveIndexFromStr(char* s, int i);
bool RemoveCharFromStr(char* s, char c);
void RemoveAllCharFromStr(char* s, char c);
// Keeps the low bytes of a UTF-16LE text, stopping at the first zero low byte.
void ConvertUnicodeToASCII(char* s);
// Maps two-byte UTF-8 sequences to their Latin-1 code, in place.
void ConvertUTF8ToASCII(char* s);
int HexToInteger(const char* s);
int CharToInt(char c);
int64_t ato__int64(const char* s);
// Digits of a non-negative value in base 2 to 10 (another base counts as
// 10), most significant first, terminated; a negative value gets a leading
// "-". buf must hold 66 characters.
void itoa(int64_t value, char* buf, int base);
// The last four characters of name upper-cased when name is longer than four
// characters, else "". Returns a new char[5] that the caller frees.
char* GetFileExtension(const std::string& name);

#endif
