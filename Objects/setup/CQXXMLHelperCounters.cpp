// Counter devices: their settings, and the factors and units of their
// output channels derived from them.
#include "setup/CQXXMLHelper.h"

#include <string>

#include "setup/CNTSettings.h"
#include "setup/CQXChannel.h"
#include "setup/QXIndexUtils.h"
#include "setup/XMLElement.h"

namespace {

// Files up to this version carry no usable counter settings: their outputs
// keep the factor 1.
constexpr int kLastVersionWithoutCounterSettings = 7302;

// The counter output at position i, or null for an empty or missing slot.
CQXChannel* Out(const std::vector<CQXChannel*>& outputs, size_t i) { return i < outputs.size() ? outputs[i] : nullptr; }

// A factor num / den; a zero denominator (a setting that is not given)
// leaves the factor as it is rather than making it infinite.
void SetRatio(CQXChannel* ch, double num, double den) {
    if (ch != nullptr && den != 0.0) ch->secondScale = num / den;
}
void ForceUnit(CQXChannel* ch, const std::string& unit) {
    if (ch != nullptr) CopyStr(ch->unit, unit.c_str(), sizeof ch->unit);
}

// One value of a unit setting of a counter output: the code the setting
// has, the unit it names and the output's factor. A factor per divisor is
// divided by the divisor of the case (pulses per revolution, the clock).
struct UnitCase {
    int32_t code;
    const char* unit;
    double factor;
    bool perDivisor;
};

// Counted revolutions, degrees or pulses of a sensor with divisor pulses
// per revolution.
constexpr UnitCase kCountingPerPulses[] = {
    {1, "Degrees", 360.0, true}, {2, "Pulses", 1.0, false}, {0, "Revs", 1.0, true}};
// The same of a sensor that counts degrees itself.
constexpr UnitCase kCountingInDegrees[] = {
    {1, "Degrees", 1.0, false}, {2, "Pulses", 1.0 / 360.0, false}, {0, "Revs", 1.0 / 360.0, false}};
// Frequency of a rotating sensor whose counts are revolutions already, and
// of one with divisor pulses per revolution.
constexpr UnitCase kAngleFrequency[] = {{0, "RPM", 60.0, false}, {1, "Hz", 1.0, false}};
constexpr UnitCase kAngleFrequencyPerPulses[] = {{0, "RPM", 60.0, true}, {1, "Hz", 1.0, true}};
// Speed of a linear sensor, after its output unit; divisor: pulses per unit.
constexpr UnitCase kLinearFrequency[] = {{0, "/s", 1.0, true}, {1, "/min", 60.0, true}, {2, "/h", 3600.0, true}};
// A period in ticks of the base clock (the divisor).
constexpr UnitCase kPeriod[] = {{1, "msec", 1000.0, true}, {2, "usec", 1000000.0, true}, {0, "s", 1.0, true}};
// A frequency in Hz.
constexpr UnitCase kFrequency[] = {{1, "kHz", 0.001, false}, {2, "MHz", 0.000001, false}, {0, "Hz", 1.0, false}};

// How a case writes its unit: only to an output whose own scale is 1, or
// whatever the output's scale is.
enum class UnitWrite { IfScale1, Always };

// Gives ch the case of `cases` whose code is `code`: its unit (after
// prefix) and its factor. No such case, or no channel: nothing. A zero
// divisor leaves the factor as it is (see SetRatio).
template <size_t N>
void ApplyUnitCase(CQXChannel* ch, const UnitCase (&cases)[N], int32_t code, double divisor, UnitWrite write,
                   const std::string& prefix = std::string()) {
    if (ch == nullptr) return;
    for (const UnitCase& c : cases) {
        if (c.code != code) continue;
        if (write == UnitWrite::Always) ForceUnit(ch, prefix + c.unit);
        else CQXXMLHelper::setUnitIfScale1(ch, (prefix + c.unit).c_str());
        if (c.perDivisor) SetRatio(ch, c.factor, divisor);
        else ch->secondScale = c.factor;
        return;
    }
}

// The encoder counts 2 or 4 edges per pulse in these modes.
int EncoderMultiplier(int32_t cntEncoder) { return cntEncoder == 1 ? 2 : cntEncoder == 2 ? 4 : 1; }

}  // namespace

void CQXXMLHelper::FillCNT(XMLElement* device) {
    if (device == nullptr) return;
    for (int i = 0; i < device->GetChildrenNum(); ++i) {
        XMLElement* d = device->GetChild(i);
        CNTSettings s;
        s.periodBaseClock = ReadInt64(d, "PeriodBaseClock", 40000000);
        std::vector<CQXChannel*> outputs;
        for (int j = 0; j < d->GetChildrenNum(); ++j)
            if (d->GetChild(j)->NameIs("OutputChannel")) outputs.push_back(FillChannel(d->GetChild(j), nullptr));
        if (fileVersion <= kLastVersionWithoutCounterSettings) continue;

        if (XMLElement* sensor = FindElement(d, "Sensor")) {
            CNTSensor& sn = s.sensor;
            sn.sensorType = ReadInteger(sensor, "SensorType", CNTSensor::NotGiven);
            sn.linearPulsesPerMM = ReadFloat(sensor, "LinearPulsesPerMM", 10.0f);
            if (ReadStringLength(sensor, "LinOutputUnit") < static_cast<int>(sizeof sn.linOutputUnit))
                ReadString(sensor, "LinOutputUnit", sn.linOutputUnit, sizeof sn.linOutputUnit, "");
            sn.encPulsesPerRev = ReadInteger(sensor, "EncPulsesPerRev", CNTSensor::NotGiven);
            sn.encoderMode = ReadInteger(sensor, "EncoderMode", 0);
            sn.resGap1 = ReadFloat(sensor, "ResGap1", 0.0f);
            if (XMLElement* sectors = FindElement(sensor, "Sectors")) {
                sn.sectors.reserve(static_cast<size_t>(sectors->GetChildrenNum()));
                for (int k = 0; k < sectors->GetChildrenNum(); ++k) {
                    XMLElement* sec = sectors->GetChild(k);
                    sn.sectors.emplace_back(ReadInteger(sec, "Teeth", CNTSensor::NotGiven),
                                            ReadInteger(sec, "Gap", CNTSensor::NotGiven));
                }
            } else {
                static const char* const kTeeth[3] = {"Teeth1", "Teeth2", "Teeth3"};
                static const char* const kGap[3] = {"Gap1", "Gap2", "Gap3"};
                for (int k = 0; k < 3; ++k) {
                    const int32_t teeth = ReadInteger(sensor, kTeeth[k], CNTSensor::NotGiven);
                    const int32_t gap = ReadInteger(sensor, kGap[k], CNTSensor::NotGiven);
                    if (teeth != 0 && teeth != CNTSensor::NotGiven && gap != CNTSensor::NotGiven)
                        sn.sectors.emplace_back(teeth, gap);
                }
            }
        }
        s.baseMode = ReadInteger(d, "BaseMode", 0);
        s.timingMode = ReadInteger(d, "TimingMode", 0);
        s.countingMode = ReadInteger(d, "CountingMode", 0);
        s.timingUnit1 = ReadInteger(d, "TimingUnit1", 1);
        s.timingUnit2 = ReadInteger(d, "TimingUnit2", 1);
        s.frequencyUnit = ReadInteger(d, "FrequencyUnit", 0);
        s.angleFrequencyUnit = ReadInteger(d, "AngleFrequencyUnit", 0);
        s.linFrequencyUnit = ReadInteger(d, "LinFrequencyUnit", 0);
        s.cntEncoder = ReadInteger(d, "CntEncoder", 0);
        s.cntEncoderPulses = ReadInteger(d, "CntEncoderPulses", 360);
        s.countingUnit = ReadInteger(d, "CountingUnit", 0);
        s.gateTime = ReadInteger(d, "GateTime", 0);
        CalculateCNTScaling(outputs, s);
    }
}

void CQXXMLHelper::setUnitIfScale1(CQXChannel* ch, const char* unit) {
    if (ch != nullptr && ch->scale == 1.0) CopyStr(ch->unit, unit, sizeof ch->unit);
}

void CQXXMLHelper::CalculateCNTScaling(const std::vector<CQXChannel*>& outputs, const CNTSettings& s) {
    for (CQXChannel* ch : outputs)
        if (ch != nullptr) ch->secondScale = 1.0;
    CQXChannel* out0 = Out(outputs, 0);
    CQXChannel* out1 = Out(outputs, 1);
    const CNTSensor& sn = s.sensor;
    using W = UnitWrite;

    if (s.baseMode == CNTSettings::BaseCounting) {
        const int type = sn.sensorType;
        const bool encoder = type == CNTSensor::TypeEncoder || type == CNTSensor::TypeLinearEncoder;
        const double m = encoder ? EncoderMultiplier(s.cntEncoder) : 1;
        if (outputs.size() < 2) return;
        const double ppr = sn.getPPR(true);
        if (type == CNTSensor::TypeLinearEncoder || type == CNTSensor::TypeLinearTeeth) {
            const double lp = sn.linearPulsesPerMM;
            const std::string unit(sn.linOutputUnit);
            if (out0 != nullptr) {
                SetRatio(out0, 1.0 / m, lp);
                ForceUnit(out0, unit);
            }
            // m is 1, 2 or 4, so factor / (lp * m) is (factor / m) / lp exactly.
            ApplyUnitCase(out1, kLinearFrequency, s.linFrequencyUnit, lp * m, W::Always, unit);
        } else if (type == CNTSensor::TypeSectors || type == 5 || type == CNTSensor::TypeTeethAndGap) {
            const double den = type == CNTSensor::TypeTeethAndGap ? ppr + sn.resGap1 : ppr;
            ApplyUnitCase(out0, kCountingPerPulses, s.countingUnit, den, W::IfScale1);
            ApplyUnitCase(out1, kAngleFrequency, s.angleFrequencyUnit, 1.0, W::IfScale1);
        } else if (type == CNTSensor::TypeAngle) {
            ApplyUnitCase(out0, kCountingInDegrees, s.countingUnit, 1.0, W::IfScale1);
            ApplyUnitCase(out1, kAngleFrequency, s.angleFrequencyUnit, 1.0, W::IfScale1);
        } else {
            ApplyUnitCase(out0, kCountingPerPulses, s.countingUnit, ppr * m, W::IfScale1);
            ApplyUnitCase(out1, kAngleFrequencyPerPulses, s.angleFrequencyUnit, ppr * m, W::IfScale1);
        }
        return;
    }

    if (s.baseMode == CNTSettings::BaseFrequency) {
        if (outputs.size() >= 2) ApplyUnitCase(out1, kFrequency, s.frequencyUnit, 1.0, W::IfScale1);
        if (s.countingMode != CNTSettings::CountingEncoder) return;
        int64_t n = int64_t(EncoderMultiplier(s.cntEncoder)) * s.cntEncoderPulses;
        if (n < 1) n = 1;
        const double nd = static_cast<double>(n);
        ApplyUnitCase(out0, kCountingPerPulses, s.countingUnit, nd, W::IfScale1);
        if (outputs.size() >= 2 && out1 != nullptr) out1->secondScale /= nd;
        return;
    }

    if (s.baseMode == CNTSettings::BaseTiming) {
        const double clock = static_cast<double>(s.periodBaseClock);
        if (s.timingMode == CNTSettings::TimingGateFrequency) {
            ApplyUnitCase(out0, kAngleFrequency, s.angleFrequencyUnit, 1.0, W::IfScale1);
            if (s.gateTime > 0 && out0 != nullptr) out0->secondScale = 1000.0 * out0->secondScale / s.gateTime;
        } else {
            ApplyUnitCase(out0, kPeriod, s.timingUnit1, clock, W::IfScale1);
        }
        size_t k = 1;
        if (s.timingMode == CNTSettings::TimingTwoPeriods) {
            ApplyUnitCase(out1, kPeriod, s.timingUnit2, clock, W::IfScale1);
            k = 2;
        }
        ApplyUnitCase(Out(outputs, k), kFrequency, s.frequencyUnit, 1.0, W::Always);
    }
}
