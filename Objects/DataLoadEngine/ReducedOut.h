// Where the reduced-value reads of the data engine write: which statistic
// a read delivers, and the arrays that receive it.
#ifndef QX_REDUCEDOUT_H
#define QX_REDUCEDOUT_H

#include <cstdint>

#include "QXDataReader.h"

// Value selector of the reduced-value reads.
enum ReducedSelector : int {
    rsRecords = -1,  // whole QXReducedValue records
    rsMax = 0,
    rsMin = 1,
    rsAve = 2,
    rsRMS = 3,
    rsAll = 4        // four separate arrays
};

// Output arrays of a reduced read: what the selector names receives one
// entry per record (values for rsRecords, data for one statistic, min, ave,
// max and rms for rsAll); times, when not null, the record times (rsRecords
// writes them into the records instead).
struct ReducedOut {
    QXReducedValue* values = nullptr;
    double* data = nullptr;
    double* times = nullptr;
    double* min = nullptr;
    double* ave = nullptr;
    double* max = nullptr;
    double* rms = nullptr;
    int selector = rsRecords;

    static ReducedOut Records(QXReducedValue* values) {
        ReducedOut o;
        o.values = values;
        return o;
    }
    // One statistic (rsMax, rsMin, rsAve or rsRMS) into data.
    static ReducedOut Selected(int selector, double* data, double* times) {
        ReducedOut o;
        o.selector = selector;
        o.data = data;
        o.times = times;
        return o;
    }
    static ReducedOut All(double* times, double* min, double* ave, double* max, double* rms) {
        ReducedOut o;
        o.selector = rsAll;
        o.times = times;
        o.min = min;
        o.ave = ave;
        o.max = max;
        o.rms = rms;
        return o;
    }
    // Whether every array the selector names is given.
    bool Complete() const {
        switch (selector) {
            case rsRecords: return values != nullptr;
            case rsMax: case rsMin: case rsAve: case rsRMS: return data != nullptr;
            case rsAll: return min && ave && max && rms;
            default: return false;
        }
    }
    // The same arrays from entry k on.
    ReducedOut At(int64_t k) const {
        ReducedOut o = *this;
        if (values) o.values += k;
        if (data) o.data += k;
        if (times) o.times += k;
        if (min) o.min += k;
        if (ave) o.ave += k;
        if (max) o.max += k;
        if (rms) o.rms += k;
        return o;
    }
};

#endif
