// Array axes of channel elements.
#include <cstring>

#include "SetupDocFixture.h"
#include "setup/CArrayInfo.h"

using qxkit::Axis;
using qxkit::SetupBuilder;
using qxkit::XmlNode;
using setupdoc::Named;
using setupdoc::Open;

// An axis reaches its values by its kind: a linear one computes start + index * step, a listed one
// looks them up in its string, and a text one yields no number. Axis pointers belong to the model
// held in o, so o must outlive them.
TEST(ArrayAxes, AxisKindsAndValues) {
    Axis linear = Axis::Linear(4, 100, 2.5, 2);
    linear.name = "Frequency";
    linear.unit = "Hz";
    Axis listed = Axis::Listed(3, "x;1.5;2.5;3.5");
    Axis text;
    text.size = 2;
    text.axisType = 0;
    text.stringValues = "a;b";
    SetupBuilder sb;
    sb.channel(Named("AI;0", "lin").axis(linear));
    sb.channel(Named("AI;1", "listed").axis(listed));
    sb.channel(Named("AI;2", "text").axis(text));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);

    const CArrayInfo* a = o.find("AI;0")->arrayAxes.at(0);
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(a->size, 4);
    EXPECT_STREQ(a->name, "Frequency");
    EXPECT_STREQ(a->unit, "Hz");
    const double expected[4] = {100.0, 102.5, 105.0, 107.5};
    for (int i = 0; i < 4; ++i) {
        double v = 0;
        ASSERT_TRUE(a->GetIndexValue(i, &v));
        EXPECT_DOUBLE_EQ(v, expected[i]);
    }
    // The text form writes the number with the two decimals passed as the last argument of
    // Axis::Linear, so 102.5 becomes "102.50".
    char buf[32];
    a->GetIndexValue(1, buf, sizeof buf);
    EXPECT_STREQ(buf, "102.50");

    // The first item of the list, "x", is not a value: index 0 gives 1.5 and index 2 gives 3.5.
    // Index 3 lies past the size of 3 and is refused.
    const CArrayInfo* l = o.find("AI;1")->arrayAxes.at(0);
    double v = 0;
    ASSERT_TRUE(l->GetIndexValue(0, &v));
    EXPECT_DOUBLE_EQ(v, 1.5);
    ASSERT_TRUE(l->GetIndexValue(2, &v));
    EXPECT_DOUBLE_EQ(v, 3.5);
    EXPECT_FALSE(l->GetIndexValue(3, &v));

    // For axis type 0 the text form returns -1 and still empties the buffer, which held "102.50"
    // before this call.
    const CArrayInfo* t = o.find("AI;2")->arrayAxes.at(0);
    EXPECT_STREQ(t->values, "a;b");
    EXPECT_EQ(t->GetIndexValue(0, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(t->GetIndexValue(0, &v));
}

// The array size is the product of the axis sizes, 8 * 16 = 128, and 1 for a channel without axes.
// A channel without any array element keeps the default limit of 512.
TEST(ArrayAxes, ArraySizeAndFlags) {
    SetupBuilder sb;
    sb.channel(Named("AI;0", "matrix").axis(Axis::Linear(8, 0, 1)).axis(Axis::Linear(16, 0, 1)).arrayFlags(true, true, 64));
    sb.channel(Named("AI;1", "no axis").arrayFlags(false, false));
    sb.channel(Named("AI;2", "plain"));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const CQXChannel* m = o.find("AI;0");
    ASSERT_EQ(m->arrayAxes.size(), 2u);
    EXPECT_EQ(m->arrayAxes[1]->index, 1);
    EXPECT_EQ(m->GetArraySize(), 128);
    EXPECT_TRUE(m->itemChannels);
    EXPECT_TRUE(m->storeIB);
    EXPECT_EQ(m->maxIBArraySize, 64);
    const CQXChannel* none = o.find("AI;1");
    EXPECT_TRUE(none->arrayAxes.empty());
    EXPECT_EQ(none->GetArraySize(), 1);
    EXPECT_EQ(o.find("AI;2")->maxIBArraySize, 512);
    EXPECT_FALSE(o.find("AI;2")->storeIB);
}

// Missing keys leave size 1, type -1 and null values, and the text form then returns -2 instead of
// the -1 of a text axis. A listed axis without a list differs: its values are an empty string, not
// null, yet index 0 still has no number.
TEST(ArrayAxes, AxisDefaultsAndMissingValues) {
    SetupBuilder sb;
    sb.channel(Named("AI;0", "bare").child(XmlNode("ArrayInfo").add(XmlNode("axis")).add(XmlNode("Other").add("Size", 9))));
    sb.channel(Named("AI;1", "listed without values").child(XmlNode("ArrayInfo").add(XmlNode("Axis").add("AxisType", 1))));
    auto o = Open(sb);
    ASSERT_TRUE(o.result);
    const auto& axes = o.find("AI;0")->arrayAxes;
    ASSERT_EQ(axes.size(), 1u);  // "axis" in any case; other children are no axes
    EXPECT_EQ(axes[0]->size, 1);
    EXPECT_EQ(axes[0]->axisType, -1);
    EXPECT_EQ(axes[0]->values, nullptr);
    char buf[8];
    EXPECT_EQ(axes[0]->GetIndexValue(0, buf, sizeof buf), -2);
    const CArrayInfo* l = o.find("AI;1")->arrayAxes.at(0);
    ASSERT_NE(l->values, nullptr);
    EXPECT_STREQ(l->values, "");
    double v = 0;
    EXPECT_FALSE(l->GetIndexValue(0, &v));
}

// A null element must leave the channel as constructed, including the limit of 512.
TEST(ArrayAxes, NullElementGivesNoAxes) {
    CQXXMLHelper h;
    CQXChannel ch;
    h.FillArrayInfo(nullptr, &ch);
    EXPECT_TRUE(ch.arrayAxes.empty());
    EXPECT_EQ(ch.maxIBArraySize, 512);
}
