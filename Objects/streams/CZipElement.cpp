/*
 * Pairs a member's name with its stream, which is destroyed together with the element.
 */
#include "streams/CZipElement.h"

#include <cstring>

#include "streams/CVirtualZipStream.h"

CZipElement::CZipElement(const char* memberName, CVirtualZipStream* stream) : stream(stream) {
    if (memberName != nullptr) {
        std::strncpy(name, memberName, sizeof(name) - 1);
        name[sizeof(name) - 1] = 0;
    }
}

CZipElement::~CZipElement() {
    // Also removes the member's temporary file, through the stream's destructor.
    delete stream;
    stream = nullptr;
}
