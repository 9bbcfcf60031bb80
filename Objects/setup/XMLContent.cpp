/*
 * Hands out the text through helpers that read null as empty.
 */
#include "setup/XMLContent.h"

#include "setup/QXIndexUtils.h"

int XMLContent::GetValue(char* buffer, int size) const {
    if (buffer != nullptr) CopyStr(buffer, value_, size);
    return LengthStr(value_);
}
