#include "setup/CNTSensor.h"

#include <climits>

#include "common/Saturate.h"

CNTSensor::CNTSensor()
    : sensorType(NotGiven),
      linearPulsesPerMM(10.0f),
      linOutputUnit{},
      encPulsesPerRev(NotGiven),
      encoderMode(0),
      resGap1(0.0f) {}

int32_t CNTSensor::getTeeth(unsigned i) const { return i < sectors.size() ? sectors[i].teeth : 0; }

int32_t CNTSensor::getGap(unsigned i) const { return i < sectors.size() ? sectors[i].gap : 0; }

int32_t CNTSensor::getPPR(bool raw) const {
    switch (sensorType) {
        case TypeEncoder:
        case TypeLinearEncoder: {
            // Held in 64 bits because the x2 or x4 factor can take a large setting, such as
            // NotGiven, past int32.
            int64_t ppr = encPulsesPerRev;
            if (!raw) {
                if (encoderMode == 1) ppr *= 2;
                else if (encoderMode == 2) ppr *= 4;
            }
            return SaturateInt32(ppr);
        }
        case 2:
        case 3:
        case 5:
        case TypeLinearTeeth:
        case TypeTeethAndGap:
            return getTeeth1();
        case TypeSectors:
            // Absent sectors add 0: two sectors of 10+2 and 5+1 give 18.
            return SaturateInt32(int64_t(getTeeth1()) + getGap1() + getTeeth2() + getGap2() + getTeeth3() + getGap3());
        default:
            return 1;
    }
}
