/*
 * Keeps the description of one axis and turns a position on it into a number or text. The numeric
 * GetIndexValue computes linear axes and searches the owned `values` text for listed ones; the
 * text overload formats its result. SetValues must therefore supply the list before a listed axis
 * can give values.
 */
#include "setup/CArrayInfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/QXIndexUtils.h"

CArrayInfo::CArrayInfo()
    : index(0), size(1), axisType(AxisNone), start(0.0), step(1.0), prec(0), values(nullptr) {
    std::memset(name, 0, sizeof name);
    std::memset(unit, 0, sizeof unit);
}

CArrayInfo::~CArrayInfo() {
    delete[] values;
}

void CArrayInfo::SetValues(const char* text) {
    char* copy = nullptr;
    if (text != nullptr) {
        const size_t n = std::strlen(text);
        copy = new char[n + 1];
        std::memcpy(copy, text, n + 1);
    }
    // Freed only after the copy is made, so text may point into the current values and a failed
    // allocation leaves the old list intact.
    delete[] values;
    values = copy;
}

void CArrayInfo::GetArrayInfo(QXArrayInfo* out) const {
    if (out == nullptr) return;
    out->index = index;
    CopyStr(out->name, name, sizeof out->name);
    CopyStr(out->unit, unit, sizeof out->unit);
    out->size = size;
}

bool CArrayInfo::GetIndexValue(int i, double* out) const {
    if (out == nullptr) return false;
    if (axisType == AxisLinear) {
        *out = i * step + start;
        return true;
    }
    if (axisType != AxisListed || values == nullptr || i < 0) return false;
    // The value of position i begins right after the (i + 1)-th separator.
    const char* p = values;
    // Text before the first separator is skipped: in "V;1.5;2.5", position 1 gives 2.5.
    for (int seen = 0; seen <= i; ++seen) {
        p = std::strchr(p, ';');
        if (p == nullptr) return false;
        ++p;
    }
    // A damaged list with no number after the separator gives no value
    // rather than 0.
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) return false;
    *out = v;
    return true;
}

int CArrayInfo::GetIndexValue(int i, char* out, int outSize) const {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    // INT32_MIN is returned as it is because subtracting 1 would overflow.
    if (axisType != AxisListed && axisType != AxisLinear) return axisType == INT32_MIN ? INT32_MIN : axisType - 1;
    double v = 0.0;
    if (!GetIndexValue(i, &v)) return 0;
    if (out == nullptr || outSize <= 0) return 0;
    char format[32];
    // Builds the format at run time; a prec of 3 gives "%.3f".
    std::snprintf(format, sizeof format, "%%.%df", prec < 0 ? 0 : (prec > 340 ? 340 : prec));
    return std::snprintf(out, static_cast<size_t>(outSize), format, v);
}
