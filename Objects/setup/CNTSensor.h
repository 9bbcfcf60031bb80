// The sensor of a counter: type, encoder pulses, linear resolution and the
// sectors of a toothed wheel.
#ifndef QX_CNTSENSOR_H
#define QX_CNTSENSOR_H

#include <climits>
#include <cstdint>
#include <vector>

#include "setup/CNTSector.h"

class CNTSensor {
public:
    CNTSensor();

    // A setting the document does not give.
    static constexpr int32_t NotGiven = INT32_MAX;
    // sensorType codes. Types 2, 3 and 5 count the teeth of the first
    // sector as well.
    static constexpr int32_t TypeEncoder = 0;        // encPulsesPerRev, edges per encoder mode
    static constexpr int32_t TypeAngle = 1;          // counts degrees
    static constexpr int32_t TypeSectors = 4;        // teeth and gaps of three sectors
    static constexpr int32_t TypeLinearEncoder = 6;  // linear, encPulsesPerRev
    static constexpr int32_t TypeLinearTeeth = 7;    // linear, teeth of the first sector
    static constexpr int32_t TypeTeethAndGap = 8;    // teeth of the first sector, plus resGap1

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
