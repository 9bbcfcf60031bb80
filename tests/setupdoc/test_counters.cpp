// Counter devices: sensor and settings, and the factors and units of their
// output channels.
#include <cstring>

#include "SetupDocFixture.h"
#include "setup/CNTSensor.h"
#include "setup/CNTSettings.h"

using qxkit::Channel;
using qxkit::DeviceNode;
using qxkit::SetupBuilder;
using qxkit::XmlNode;
using setupdoc::Named;
using setupdoc::Open;

namespace {

// One counter with its outputs CNT;0;0, CNT;0;1, ... and the given
// settings and sensor keys.
struct Counter {
    // Root of the counter element; the sensor and the outputs become its children in node().
    XmlNode settings{"Counter"};
    XmlNode sensor{"Sensor"};
    // Set by sens() alone, so keys added straight to the sensor reach the document only if sens()
    // was also called.
    bool withSensor = false;
    // The number of entries is also the number of outputs written, which matters because some
    // modes treat a counter with a single output differently.
    std::vector<double> scales;  // "Scale" of each output

    template <typename T>
    Counter& set(const std::string& k, T v) {
        settings.add(k, v);
        return *this;
    }
    template <typename T>
    Counter& sens(const std::string& k, T v) {
        sensor.add(k, v);
        withSensor = true;
        return *this;
    }
    // Builds on a copy of the settings, so a test can change the scales and open the same counter
    // again without piling up children.
    XmlNode node() const {
        XmlNode n = settings;
        if (withSensor) n.add(sensor);
        // The order of these children is the output position, and the position decides whether an
        // output gets the count or period factor or the frequency factor.
        for (size_t i = 0; i < scales.size(); ++i)
            n.add(Named("CNT;0;" + std::to_string(i), "out").scale(scales[i]).node());
        return n;
    }
};

// Keeps the opened model alive together with the lookups; pointers from at() are valid as long as
// this object is.
struct Outputs {
    setupdoc::Opened o;
    const CQXChannel* at(int i) const { return o.find(("CNT;0;" + std::to_string(i)).c_str()); }
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void.
Outputs OpenCounter(const Counter& c, int fileVersion = setupdoc::kCurrentFileVersion) {
    SetupBuilder sb;
    sb.device(DeviceNode("CNT").add(c.node()));
    Outputs out{Open(sb, fileVersion)};
    EXPECT_TRUE(out.o.result);
    return out;
}

}  // namespace

// Version 7303 is the first to get factors from the settings; 7302 keeps factor 1 and an empty
// unit for the same document. No PeriodBaseClock is given, so the default of 40000000 applies:
// 1000 / 40000000 = 0.000025 msec per count.
TEST(Counters, OldFilesKeepFactorOne) {
    Counter c;
    c.set("BaseMode", 2).set("TimingUnit1", 1).set("FrequencyUnit", 2);
    c.scales = {1.0, 1.0};
    auto old = OpenCounter(c, 7302);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(old.at(i)->secondScale, 1.0);
        EXPECT_STREQ(old.at(i)->unit, "");
    }
    auto cur = OpenCounter(c, 7303);
    EXPECT_DOUBLE_EQ(cur.at(0)->secondScale, 1000.0 / 40000000.0);
    EXPECT_STREQ(cur.at(0)->unit, "msec");
}

// Encoder setting 2 multiplies the 1024 pulses by 4, giving 4096 counts per revolution: 360 / 4096
// degrees per count and 60 / 4096 for RPM. cntScale is the output's own scale times secondScale,
// so with scale 1 both are equal.
TEST(Counters, EncoderDegreesAndRpm) {
    Counter c;
    c.set("BaseMode", 0).set("CntEncoder", 2).set("CountingUnit", 1).set("AngleFrequencyUnit", 0);
    c.sens("SensorType", 0).sens("EncPulsesPerRev", 1024);
    c.scales = {1.0, 1.0};
    auto r = OpenCounter(c);
    EXPECT_DOUBLE_EQ(r.at(0)->secondScale, 360.0 / 1024 / 4);
    EXPECT_STREQ(r.at(0)->unit, "Degrees");
    EXPECT_DOUBLE_EQ(r.at(1)->secondScale, 60.0 / 1024 / 4);
    EXPECT_STREQ(r.at(1)->unit, "RPM");
    EXPECT_DOUBLE_EQ(r.at(0)->cntScale, 360.0 / 1024 / 4);

    // a unit is only given to an output whose own scale is 1
    c.scales = {2.0, 1.0};
    // The own scale of 2 changes cntScale to 2 * 360 / 4096 and suppresses the unit, but
    // secondScale stays as it was.
    auto scaled = OpenCounter(c);
    EXPECT_DOUBLE_EQ(scaled.at(0)->secondScale, 360.0 / 1024 / 4);
    EXPECT_STREQ(scaled.at(0)->unit, "");
    EXPECT_DOUBLE_EQ(scaled.at(0)->cntScale, 2.0 * 360.0 / 1024 / 4);
}

// Output 0 is the period, scaled by TimingUnit1 and the default clock, and output 1 the frequency,
// scaled by FrequencyUnit. Unlike the encoder case above, the frequency unit does not depend on
// the output's own scale.
TEST(Counters, TimingPeriodAndForcedFrequencyUnit) {
    Counter c;
    c.set("BaseMode", 2).set("TimingMode", 0).set("TimingUnit1", 1).set("FrequencyUnit", 2);
    c.scales = {1.0, 3.0};
    auto r = OpenCounter(c);
    EXPECT_DOUBLE_EQ(r.at(0)->secondScale, 1000.0 / 40000000.0);
    EXPECT_STREQ(r.at(0)->unit, "msec");
    EXPECT_DOUBLE_EQ(r.at(1)->secondScale, 0.000001);
    EXPECT_STREQ(r.at(1)->unit, "MHz");  // written even though the scale is 3
}

// Timing mode 2 has two periods before the frequency, so the frequency moves to output 2. Each
// period has its own unit: with a clock of 1000000, usec gives 1000000 / 1000000 = 1 and seconds
// give 1 / 1000000.
TEST(Counters, TimingTwoPeriodsAndGateTime) {
    Counter c;
    c.set("BaseMode", 2).set("TimingMode", 2).set("TimingUnit1", 2).set("TimingUnit2", 0).set("FrequencyUnit", 1);
    c.set("PeriodBaseClock", 1000000);
    c.scales = {1.0, 1.0, 1.0};
    auto r = OpenCounter(c);
    EXPECT_DOUBLE_EQ(r.at(0)->secondScale, 1.0);
    EXPECT_STREQ(r.at(0)->unit, "usec");
    EXPECT_DOUBLE_EQ(r.at(1)->secondScale, 1.0 / 1000000.0);
    EXPECT_STREQ(r.at(1)->unit, "s");
    EXPECT_DOUBLE_EQ(r.at(2)->secondScale, 0.001);
    EXPECT_STREQ(r.at(2)->unit, "kHz");

    // In timing mode 4 output 0 is already the frequency, and its factor comes from the gate time:
    // 1000 / 500 = 2, times 60 for RPM, gives 120. A single output is enough here, unlike in
    // counting mode.
    Counter g;
    g.set("BaseMode", 2).set("TimingMode", 4).set("AngleFrequencyUnit", 0).set("GateTime", 500);
    g.scales = {1.0};
    auto gr = OpenCounter(g);
    EXPECT_DOUBLE_EQ(gr.at(0)->secondScale, 1000.0 * 60.0 / 500.0);
    EXPECT_STREQ(gr.at(0)->unit, "RPM");
}

// With 10 pulses per mm a count is 0.1 mm, and the speed factor is that times 1, 60 or 3600 for
// seconds, minutes or hours. The scales of 5 show that a linear sensor's units are written
// whatever the output's own scale is.
TEST(Counters, LinearSensor) {
    const struct {
        int freqUnit;
        double factor;
        const char* unit;
    } cases[] = {{0, 0.1, "mm/s"}, {1, 6.0, "mm/min"}, {2, 360.0, "mm/h"}};
    for (const auto& k : cases) {
        Counter c;
        c.set("BaseMode", 0).set("LinFrequencyUnit", k.freqUnit);
        c.sens("SensorType", 7).sens("LinearPulsesPerMM", 10.0).sens("LinOutputUnit", "mm");
        c.scales = {5.0, 5.0};
        auto r = OpenCounter(c);
        EXPECT_DOUBLE_EQ(r.at(0)->secondScale, 0.1);
        EXPECT_STREQ(r.at(0)->unit, "mm");
        EXPECT_DOUBLE_EQ(r.at(1)->secondScale, k.factor) << k.unit;
        EXPECT_STREQ(r.at(1)->unit, k.unit);
    }
    // an output unit of 20 characters or more is not read
    Counter c;
    // With the unit left empty, the speed output still gets its time part, hence "/s".
    c.set("BaseMode", 0).sens("SensorType", 6).sens("LinOutputUnit", std::string(20, 'm'));
    c.scales = {1.0, 1.0};
    auto r = OpenCounter(c);
    EXPECT_STREQ(r.at(0)->unit, "");
    EXPECT_STREQ(r.at(1)->unit, "/s");
}

// The settings ask for degrees, but in counting mode a lone output is left alone: factor 1 and no
// unit.
TEST(Counters, SingleOutputInCountingModeKeepsFactorOne) {
    Counter c;
    c.set("BaseMode", 0).set("CountingUnit", 1).sens("SensorType", 0).sens("EncPulsesPerRev", 100);
    c.scales = {1.0};
    auto r = OpenCounter(c);
    EXPECT_EQ(r.at(0)->secondScale, 1.0);
    EXPECT_STREQ(r.at(0)->unit, "");
}

// Teeth and gap add up to the positions of one revolution, 58 + 2 = 60, so a count is 1/60
// revolution. For sensor type 4 the frequency output is not divided by them and keeps factor 1 in
// Hz.
TEST(Counters, ToothedWheelAndFrequencyCounting) {
    Counter w;
    w.set("BaseMode", 0).set("CountingUnit", 0).set("AngleFrequencyUnit", 1);
    w.sens("SensorType", 4).sens("Teeth1", 58).sens("Gap1", 2);
    w.scales = {1.0, 1.0};
    auto r = OpenCounter(w);
    EXPECT_DOUBLE_EQ(r.at(0)->secondScale, 1.0 / 60.0);
    EXPECT_STREQ(r.at(0)->unit, "Revs");
    EXPECT_DOUBLE_EQ(r.at(1)->secondScale, 1.0);
    EXPECT_STREQ(r.at(1)->unit, "Hz");

    // Counting mode 3 makes the frequency counter scale its count output too. Encoder setting 1
    // doubles the 90 pulses to 180, so a count is 360 / 180 = 2 degrees and the frequency is
    // divided by 180 as well.
    Counter f;
    f.set("BaseMode", 1).set("FrequencyUnit", 1).set("CountingMode", 3).set("CntEncoder", 1);
    f.set("CntEncoderPulses", 90).set("CountingUnit", 1);
    f.scales = {1.0, 1.0};
    auto fr = OpenCounter(f);
    EXPECT_DOUBLE_EQ(fr.at(0)->secondScale, 360.0 / 180.0);
    EXPECT_STREQ(fr.at(0)->unit, "Degrees");
    EXPECT_DOUBLE_EQ(fr.at(1)->secondScale, 0.001 / 180.0);
    EXPECT_STREQ(fr.at(1)->unit, "kHz");

    // without counting mode 3 only the frequency output is scaled
    Counter plain = f;
    // The copy carries the keys of f, so the settings start again from an empty element instead of
    // adding second values for the same keys.
    plain.settings = XmlNode("Counter");
    plain.set("BaseMode", 1).set("FrequencyUnit", 2).set("CountingMode", 0).set("CountingUnit", 1);
    auto pr = OpenCounter(plain);
    EXPECT_EQ(pr.at(0)->secondScale, 1.0);
    EXPECT_STREQ(pr.at(0)->unit, "");
    EXPECT_DOUBLE_EQ(pr.at(1)->secondScale, 0.000001);
    EXPECT_STREQ(pr.at(1)->unit, "MHz");
}

// Every unit setting of the two outputs, one case per sensor family and
// mode; the factors are the ones the settings describe.
TEST(Counters, UnitCasesOfEachMode) {
    using Keys = std::vector<std::pair<const char*, const char*>>;
    // Rows also cover keys left out: no BaseMode acts as counting mode 0, no AngleFrequencyUnit
    // gives RPM, no CntEncoderPulses counts as 360. Sensor type 8 adds ResGap1 rather than Gap1 to
    // the teeth, 58 + 2 = 60, not 59 or 61. Type 3 ignores the encoder setting, so its frequency
    // factor stays 1/20 instead of 1/80.
    const struct {
        const char* what;
        Keys settings, sensor;
        double factor0;
        const char* unit0;
        double factor1;
        const char* unit1;
    } cases[] = {
        {"angle sensor, pulses", {{"CountingUnit", "2"}, {"AngleFrequencyUnit", "1"}}, {{"SensorType", "1"}},
         1.0 / 360.0, "Pulses", 1.0, "Hz"},
        {"angle sensor, revolutions", {{"CountingUnit", "0"}, {"AngleFrequencyUnit", "0"}}, {{"SensorType", "1"}},
         1.0 / 360.0, "Revs", 60.0, "RPM"},
        {"angle sensor, degrees", {{"CountingUnit", "1"}}, {{"SensorType", "1"}}, 1.0, "Degrees", 60.0, "RPM"},
        {"teeth and gap", {{"CountingUnit", "1"}, {"AngleFrequencyUnit", "0"}},
         {{"SensorType", "8"}, {"Teeth1", "58"}, {"Gap1", "1"}, {"ResGap1", "2"}}, 360.0 / 60.0, "Degrees", 60.0,
         "RPM"},
        {"type 5 teeth", {{"CountingUnit", "0"}, {"AngleFrequencyUnit", "1"}},
         {{"SensorType", "5"}, {"Teeth1", "30"}, {"Gap1", "0"}}, 1.0 / 30.0, "Revs", 1.0, "Hz"},
        {"type 3 teeth, encoder setting ignored", {{"CountingUnit", "2"}, {"AngleFrequencyUnit", "1"}, {"CntEncoder", "2"}},
         {{"SensorType", "3"}, {"Teeth1", "20"}, {"Gap1", "0"}}, 1.0, "Pulses", 1.0 / 20.0, "Hz"},
        {"encoder x2, revolutions", {{"CountingUnit", "0"}, {"AngleFrequencyUnit", "1"}, {"CntEncoder", "1"}},
         {{"SensorType", "0"}, {"EncPulsesPerRev", "100"}}, 1.0 / 100.0 / 2.0, "Revs", 1.0 / 100.0 / 2.0, "Hz"},
        {"linear encoder x4", {{"LinFrequencyUnit", "2"}, {"CntEncoder", "2"}},
         {{"SensorType", "6"}, {"LinearPulsesPerMM", "10"}, {"LinOutputUnit", "mm"}}, 1.0 / 10.0 / 4.0, "mm",
         3600.0 / 10.0 / 4.0, "mm/h"},
        {"frequency counter, revolutions",
         {{"BaseMode", "1"}, {"FrequencyUnit", "0"}, {"CountingMode", "3"}, {"CountingUnit", "0"}}, {},
         1.0 / 360.0, "Revs", 1.0 / 360.0, "Hz"},
        {"frequency counter, pulses",
         {{"BaseMode", "1"}, {"FrequencyUnit", "1"}, {"CountingMode", "3"}, {"CountingUnit", "2"},
          {"CntEncoderPulses", "100"}},
         {}, 1.0, "Pulses", 0.001 / 100.0, "kHz"},
        {"timing, seconds and hertz", {{"BaseMode", "2"}, {"TimingUnit1", "0"}, {"FrequencyUnit", "0"}}, {},
         1.0 / 40000000.0, "s", 1.0, "Hz"},
        {"gate time frequency in Hz", {{"BaseMode", "2"}, {"TimingMode", "4"}, {"AngleFrequencyUnit", "1"}}, {}, 1.0,
         "Hz", 1.0, "Hz"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Counter c;
        for (const auto& kv : k.settings) c.set(kv.first, kv.second);
        // An empty sensor list never calls sens(), so such rows are written without a sensor
        // element.
        for (const auto& kv : k.sensor) c.sens(kv.first, kv.second);
        c.scales = {1.0, 1.0};
        auto r = OpenCounter(c);
        EXPECT_DOUBLE_EQ(r.at(0)->secondScale, k.factor0);
        EXPECT_STREQ(r.at(0)->unit, k.unit0);
        EXPECT_DOUBLE_EQ(r.at(1)->secondScale, k.factor1);
        EXPECT_STREQ(r.at(1)->unit, k.unit1);
    }
}

// With zero pulses per revolution the division is skipped and both factors stay 1, while the unit
// is still set from CountingUnit.
TEST(Counters, MissingPulsesLeaveFactorFinite) {
    // a sensor type that counts teeth, without any sector
    Counter c;
    c.set("BaseMode", 0).set("CountingUnit", 1).set("AngleFrequencyUnit", 0).sens("SensorType", 2);
    c.scales = {1.0, 1.0};
    auto r = OpenCounter(c);
    EXPECT_EQ(r.at(0)->secondScale, 1.0);
    EXPECT_EQ(r.at(1)->secondScale, 1.0);
    EXPECT_STREQ(r.at(0)->unit, "Degrees");
}

// Outputs are matched by their place among the children, not by their index. The unlisted first
// one yields no channel but still takes place 0, so the second gets the frequency factor 1 and
// "Hz"; if it moved up, it would get the period's 1 / 40000000 and "s".
TEST(Counters, EmptyOutputSlotKeepsPositions) {
    Counter c;
    c.set("BaseMode", 2).set("TimingUnit1", 0).set("FrequencyUnit", 0);
    XmlNode n = c.node();
    n.add(Named("CNT;0;9", "unstored").unlisted().node());  // out[0]: no channel
    n.add(Named("CNT;0;1", "second").node());               // out[1]
    SetupBuilder sb;
    sb.device(DeviceNode("CNT").add(n));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    EXPECT_DOUBLE_EQ(o.find("CNT;0;1")->secondScale, 1.0);
    EXPECT_STREQ(o.find("CNT;0;1")->unit, "Hz");
}

// getPPR(true) leaves out the encoder mode and getPPR(false) applies it: 500 * 4 = 2000 for mode
// 2, 500 * 2 = 1000 for mode 1. Type 4 sums all sectors, 58 + 2 + 10 + 1 = 71, while type 8 gives
// 58, without the gaps and the second sector. Sector numbers start at 0, and one past the end
// reads as 0.
TEST(CounterSensor, PulsesPerRevolution) {
    CNTSensor s;
    EXPECT_EQ(s.getPPR(true), 1);  // type not given
    s.sensorType = 0;
    s.encPulsesPerRev = 500;
    s.encoderMode = 2;
    EXPECT_EQ(s.getPPR(true), 500);
    EXPECT_EQ(s.getPPR(false), 2000);
    s.encoderMode = 1;
    EXPECT_EQ(s.getPPR(false), 1000);
    s.sensorType = 4;
    s.sectors = {{58, 2}, {10, 1}};
    EXPECT_EQ(s.getPPR(true), 71);
    EXPECT_EQ(s.getTeeth(1), 10);
    EXPECT_EQ(s.getGap(2), 0);
    EXPECT_EQ(s.getTeeth3(), 0);
    s.sensorType = 8;
    EXPECT_EQ(s.getPPR(true), 58);
}

TEST(CounterSensor, SectorsFromTheDocument) {
    // sectors listed under "Sectors", and the numbered pairs with their filters
    Counter listed;
    listed.set("BaseMode", 0).set("CountingUnit", 0).sens("SensorType", 4);
    // Added directly because sens() takes plain keys; the sens() call above has already marked the
    // sensor as present. The sectors sum to 30 + 2 + 28 + 0 = 60, so a listed sector with gap 0
    // does count.
    listed.sensor.add(XmlNode("Sectors")
                          .add(XmlNode("S").add("Teeth", 30).add("Gap", 2))
                          .add(XmlNode("S").add("Teeth", 28).add("Gap", 0)));
    listed.scales = {1.0, 1.0};
    auto r = OpenCounter(listed);
    EXPECT_DOUBLE_EQ(r.at(0)->secondScale, 1.0 / 60.0);

    Counter pairs;
    pairs.set("BaseMode", 0).set("CountingUnit", 0).sens("SensorType", 4);
    // Counting gap 2 would give 65 positions and counting the third pair's teeth 67, so 1/60
    // proves that both pairs were dropped.
    pairs.sens("Teeth1", 58).sens("Gap1", 2).sens("Teeth2", 0).sens("Gap2", 5).sens("Teeth3", 7);
    pairs.scales = {1.0, 1.0};
    auto p = OpenCounter(pairs);
    // pair 2 has no teeth and pair 3 no gap: neither counts
    EXPECT_DOUBLE_EQ(p.at(0)->secondScale, 1.0 / 60.0);
}
