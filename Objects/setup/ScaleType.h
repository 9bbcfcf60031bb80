// Output form of a sample read.
#ifndef QX_SCALETYPE_H
#define QX_SCALETYPE_H

enum ScaleType : int {
    Scaled = 0,          // one double after the channel's scaling
    Raw = 1,             // the stored bytes of the value
    Text = 2,            // one character per value
    BinarySample = 3,    // one binary payload
    BinarySampleEx = 4,  // payloads appended, each behind an int32 length
    BinaryRecord = 5     // the 16-byte payload references themselves
};

#endif
