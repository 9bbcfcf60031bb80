// Numbers and texts read from element contents, element lookups and the
// typed readers of the setup model.
#include "setup/CQXXMLHelper.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "setup/CQXXMLHelperInternal.h"
#include "setup/QXIndexUtils.h"
#include "setup/XMLElement.h"
#include "setup/XMLVariable.h"

namespace qxsetup {

int64_t TextToInt64(const char* t, int64_t def) {
    if (t == nullptr) return def;
    const int32_t v = ParseInt32(t);
    if (v != INT32_MAX) return v;
    // At the 32-bit limit the text holds a larger value: read all its digits
    // (surrounding white space would count as digits, so it is left out).
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (space(*t)) ++t;
    std::string digits(t);
    while (!digits.empty() && space(digits.back())) digits.pop_back();
    return ato__int64(digits.c_str());
}
// strtod's value in the "C" locale: numbers in the setup document always
// use a decimal point, whatever locale the host sets after the reader set
// "C". A short plain decimal number is converted directly, a longer one or
// one with an exponent by from_chars, which rounds as correctly as strtod
// does and is much faster; anything else (white space, signs, hexadecimal,
// infinities, trailing text, out of range) by strtod_l.
double TextToDouble(const char* t, double def) {
    if (t == nullptr) return def;
    const char* p = t + (*t == '-');
    // Digits with an optional decimal point, 15 digits at most: the digits
    // as a whole number and the power of ten they are divided by are both
    // exact in a double, so their quotient is the correctly rounded value
    // that from_chars gives too (the sign of a "-0" kept).
    if (*p >= '0' && *p <= '9') {
        static const double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        int64_t v = 0;
        int digits = 0, fraction = -1;  // digits after the point; -1: no point
        const char* q = p;
        for (; digits <= 15; ++q) {
            if (*q >= '0' && *q <= '9') {
                v = v * 10 + (*q - '0');
                ++digits;
                if (fraction >= 0) ++fraction;
            } else if (*q == '.' && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        if (*q == '\0' && digits <= 15) {
            const double x = static_cast<double>(v) / kPow10[fraction > 0 ? fraction : 0];
            return *t == '-' ? -x : x;
        }
    }
    if (*p >= '0' && *p <= '9' && !(p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) {
        double v = 0.0;
        const std::from_chars_result r = std::from_chars(t, t + std::strlen(t), v);
        if (r.ec == std::errc() && *r.ptr == '\0') return v;
    }
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c != locale_t(0) ? strtod_l(t, nullptr, c) : std::strtod(t, nullptr);
}
uint32_t TextToColor(const char* t, uint32_t def) {
    if (t == nullptr) return def;
    if (t[0] == '#' && std::strlen(t) == 7) return static_cast<uint32_t>(HexToInteger(t));
    return static_cast<uint32_t>(ParseInt32(t));
}
void ViewString(XMLNodeView e, const char* key, char* out, int size, const char* def) {
    bool present = false;
    const char* t = e.GetChildTextNoCase(key, &present);
    CopyStr(out, present ? (t ? t : "") : (def ? def : ""), size);
}

char* NewCopy(const char* s) {
    const size_t n = std::strlen(s);
    char* out = new char[n + 1];
    std::memcpy(out, s, n + 1);
    return out;
}

}  // namespace qxsetup

using namespace qxsetup;

XMLElement* CQXXMLHelper::FindElement(XMLElement* e, const char* name) {
    return e ? e->GetElementInSectionNoCase(name) : nullptr;
}

XMLElement* CQXXMLHelper::FindElement(XMLElement* e, const char* name, const char* attr, const char* value, int n) {
    if (e == nullptr || name == nullptr || attr == nullptr || value == nullptr) return nullptr;
    for (int i = 0; i < e->GetChildrenNum(); ++i) {
        XMLElement* c = e->GetChild(i);
        if (!c->NameIsNoCase(name)) continue;
        XMLVariable* a = c->FindVariable(attr);
        if (a && std::strcmp(a->Value(), value) == 0 && n-- == 0) return c;
    }
    return nullptr;
}

XMLVariable* CQXXMLHelper::FindAttribute(XMLElement* e, const char* name) {
    return e ? e->FindVariable(name) : nullptr;
}

bool CQXXMLHelper::HasAttribute(XMLElement* e, const char* name) { return FindAttribute(e, name) != nullptr; }

bool CQXXMLHelper::IsNodeName(XMLElement* e, const char* name) { return e && name && e->NameIsNoCase(name); }

bool CQXXMLHelper::ReadBool(XMLElement* e, const char* key, bool def) {
    return TextToBool(ChildText(e, key, nullptr), def);
}

int32_t CQXXMLHelper::ReadInteger(XMLElement* e, const char* key, int32_t def) {
    return TextToInt(ChildText(e, key, nullptr), def);
}

uint32_t CQXXMLHelper::ReadUnsignedInt(XMLElement* e, const char* key, uint32_t def) {
    const char* t = ChildText(e, key, nullptr);
    return t ? static_cast<uint32_t>(ParseInt32(t)) : def;
}

int64_t CQXXMLHelper::ReadInt64(XMLElement* e, const char* key, int64_t def) {
    return TextToInt64(ChildText(e, key, nullptr), def);
}

double CQXXMLHelper::ReadDouble(XMLElement* e, const char* key, double def) {
    return TextToDouble(ChildText(e, key, nullptr), def);
}

float CQXXMLHelper::ReadFloat(XMLElement* e, const char* key, float def) {
    return static_cast<float>(TextToDouble(ChildText(e, key, nullptr), def));
}

uint32_t CQXXMLHelper::ReadColor(XMLElement* e, const char* key, uint32_t def) {
    return TextToColor(ChildText(e, key, nullptr), def);
}

void CQXXMLHelper::ReadString(XMLElement* e, const char* key, char* out, int size, const char* def) {
    if (out == nullptr || size < 1) return;
    // The element's child lookups find the same child as its tree view's.
    ViewString(e != nullptr ? e->View() : XMLNodeView(), key, out, size, def);
}

int CQXXMLHelper::ReadStringLength(XMLElement* e, const char* key) {
    const char* t = ChildText(e, key, nullptr);
    return t ? static_cast<int>(std::strlen(t)) : 0;
}

char* CQXXMLHelper::AllocateAndReadString(XMLElement* e, const char* key, const char* def) {
    bool present = false;
    const char* t = ChildText(e, key, &present);
    return NewCopy(present ? (t ? t : "") : (def ? def : ""));
}

