// One custom property of a channel: a key and an integer, real or text value.
#ifndef QX_CQXCUSTOMPROP_H
#define QX_CQXCUSTOMPROP_H

#include <cstdint>

#include "qxdatareader_records.h"  // QXCustomPropType

class CQXCustomProp {
public:
    // Value types: the public QXCustomPropType codes.
    enum : int32_t { TypeNone = ptNone, TypeInt = ptInteger, TypeFloat = ptReal, TypeString = ptText };
    static constexpr int StringSize = 100;  // size of the owned text buffer

    CQXCustomProp();
    ~CQXCustomProp();
    CQXCustomProp(const CQXCustomProp&) = delete;
    CQXCustomProp& operator=(const CQXCustomProp&) = delete;

    // Each setter releases an earlier text value and sets `type`.
    void SetInt(int64_t v);
    void SetFloat(double v);
    // A new StringSize buffer holding text cut to StringSize - 1 characters.
    void SetString(const char* text);

    char key[100];
    int32_t type;
    union {
        int64_t intValue;     // type 1
        double floatValue;    // type 2
        char* stringValue;    // type 3: owned new[] buffer of StringSize characters
    } value;

private:
    void ReleaseString();
};

#endif
