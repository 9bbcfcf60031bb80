#include "setup/CNTSensor.h"

#include <climits>

#include "streams/Saturate.h"

CNTSensor::CNTSensor()
    : sensorType(INT32_MAX),
      linearPulsesPerMM(10.0f),
      linOutputUnit{},
      encPulsesPerRev(INT32_MAX),
      encoderMode(0),
      resGap1(0.0f) {}

int32_t CNTSensor::getTeeth(unsigned i) const { return i < sectors.size() ? sectors[i].teeth : 0; }

int32_t CNTSensor::getGap(unsigned i) const { return i < sectors.size() ? sectors[i].gap : 0; }

int32_t CNTSensor::getPPR(bool raw) const {
    switch (sensorType) {
        case 0:
        case 6: {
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
        case 7:
        case 8:
            return getTeeth1();
        case 4:
            return SaturateInt32(int64_t(getTeeth1()) + getGap1() + getTeeth2() + getGap2() + getTeeth3() + getGap3());
        default:
            return 1;
    }
}
