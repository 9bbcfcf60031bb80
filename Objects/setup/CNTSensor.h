// The sensor of a counter: type, encoder pulses, linear resolution and the
// sectors of a toothed wheel.
#ifndef QX_CNTSENSOR_H
#define QX_CNTSENSOR_H

#include <cstdint>
#include <vector>

#include "setup/CNTSector.h"

class CNTSensor {
public:
    CNTSensor();

    // Teeth or gap of sector i; 0 when there is no sector i.
    int32_t getTeeth(unsigned i) const;
    int32_t getGap(unsigned i) const;
    int32_t getTeeth1() const { return getTeeth(0); }
    int32_t getTeeth2() const { return getTeeth(1); }
    int32_t getTeeth3() const { return getTeeth(2); }
    int32_t getGap1() const { return getGap(0); }
    int32_t getGap2() const { return getGap(1); }
    int32_t getGap3() const { return getGap(2); }
    // Pulses per revolution; unless raw, encoder types count every edge of
    // the encoder mode (x2 or x4).
    int32_t getPPR(bool raw) const;

    int32_t sensorType;
    float linearPulsesPerMM;
    char linOutputUnit[20];
    int32_t encPulsesPerRev;
    int32_t encoderMode;
    std::vector<CNTSector> sectors;
    float resGap1;
};

#endif
