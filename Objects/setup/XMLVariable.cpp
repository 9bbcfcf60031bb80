/*
 * Copies out an attribute's value and returns its full length.
 */
#include "setup/XMLVariable.h"

#include "setup/QXIndexUtils.h"

int XMLVariable::GetValue(char* buffer, int size) const {
    if (buffer != nullptr) CopyStr(buffer, value_, size);
    return LengthStr(value_);
}
