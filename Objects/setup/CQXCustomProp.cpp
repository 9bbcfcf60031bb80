/*
 * Holds one tagged value; the tag tells whether the union owns a text buffer that must be freed.
 */
#include "setup/CQXCustomProp.h"

#include <cstring>

#include "setup/QXIndexUtils.h"

CQXCustomProp::CQXCustomProp() : type(TypeNone) {
    std::memset(key, 0, sizeof key);
    value.intValue = 0;
}

CQXCustomProp::~CQXCustomProp() {
    ReleaseString();
}

void CQXCustomProp::ReleaseString() {
    if (type == TypeString) {
        delete[] value.stringValue;
        value.intValue = 0;
        type = TypeNone;
    }
}

void CQXCustomProp::SetInt(int64_t v) {
    ReleaseString();
    type = TypeInt;
    value.intValue = v;
}

void CQXCustomProp::SetFloat(double v) {
    ReleaseString();
    type = TypeFloat;
    value.floatValue = v;
}

void CQXCustomProp::SetString(const char* text) {
    // Copied before the release, so text may point into the current value, and a throwing new
    // leaves the property unchanged.
    char* buffer = new char[StringSize];
    CopyStr(buffer, text, StringSize);
    ReleaseString();
    type = TypeString;
    value.stringValue = buffer;
}
