// One axis of an array channel.
#ifndef QX_CARRAYINFO_H
#define QX_CARRAYINFO_H

#include <cstdint>

#include "QXDataReader.h"

class CArrayInfo {
public:
    enum : int32_t { AxisText = 0, AxisListed = 1, AxisLinear = 2, AxisNone = -1 };

    CArrayInfo();
    virtual ~CArrayInfo();
    CArrayInfo(const CArrayInfo&) = delete;
    CArrayInfo& operator=(const CArrayInfo&) = delete;

    // Replaces `values` by a new[] copy of text (null text: no values).
    void SetValues(const char* text);

    // Fills the exported axis record.
    void GetArrayInfo(QXArrayInfo* out) const;
    // Axis value at position i: linear axes compute it; listed axes take the
    // number after the (i + 1)-th ";" of `values`. False (out unchanged) for
    // other axes and positions the list does not hold.
    bool GetIndexValue(int i, double* out) const;
    // The value as text with `prec` decimals; out becomes "" first. Returns
    // axisType - 1 for axes without numbers, 0 when there is no such value,
    // else what snprintf returns.
    int GetIndexValue(int i, char* out, int outSize) const;

    int32_t index;
    int32_t size;
    char name[100];
    char unit[20];
    int32_t axisType;
    double start;
    double step;
    int32_t prec;
    char* values;  // owned new[] text, may be null
};

#endif
