/*
 * Gives a counter's settings their starting values: modes at 0, timing units at 1 and 360 encoder
 * pulses.
 */
#include "setup/CNTSettings.h"

CNTSettings::CNTSettings()
    : baseMode(0),
      timingMode(0),
      countingMode(0),
      timingUnit1(1),
      timingUnit2(1),
      frequencyUnit(0),
      angleFrequencyUnit(0),
      linFrequencyUnit(0),
      cntEncoder(0),
      cntEncoderPulses(360),
      countingUnit(0),
      gateTime(0),
      periodBaseClock(40000000) {}
