// Mode and unit settings of one counter, read from its setup element.
#ifndef QX_CNTSETTINGS_H
#define QX_CNTSETTINGS_H

#include <cstdint>

#include "setup/CNTSensor.h"

class CNTSettings {
public:
    CNTSettings();

    // baseMode: counting with a sensor, frequency (with counting), timing.
    static constexpr int32_t BaseCounting = 0;
    static constexpr int32_t BaseFrequency = 1;
    static constexpr int32_t BaseTiming = 2;
    // timingMode: a second period on the second output; a frequency over
    // the gate time on the first.
    static constexpr int32_t TimingTwoPeriods = 2;
    static constexpr int32_t TimingGateFrequency = 4;
    // countingMode: the frequency counter also counts encoder pulses.
    static constexpr int32_t CountingEncoder = 3;

    int32_t baseMode;
    int32_t timingMode;
    int32_t countingMode;
    int32_t timingUnit1;
    int32_t timingUnit2;
    int32_t frequencyUnit;
    int32_t angleFrequencyUnit;
    int32_t linFrequencyUnit;
    CNTSensor sensor;
    int32_t cntEncoder;
    int32_t cntEncoderPulses;
    int32_t countingUnit;
    int32_t gateTime;
    int64_t periodBaseClock;
};

#endif
