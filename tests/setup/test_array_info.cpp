// Axes of array channels.
#include <gtest/gtest.h>

#include <cstring>

#include "setup/CArrayInfo.h"

namespace {

TEST(ArrayInfo, Defaults) {
    CArrayInfo a;
    EXPECT_EQ(a.size, 1);
    EXPECT_EQ(a.values, nullptr);
    EXPECT_EQ(a.axisType, CArrayInfo::AxisNone);
    // The preset value shows that a failed lookup leaves the caller's variable untouched.
    double v = 42.0;
    EXPECT_FALSE(a.GetIndexValue(0, &v));
    EXPECT_EQ(v, 42.0);
    // Starting from junk proves that the text form empties the buffer even when it returns an
    // error code.
    char text[8] = "junk";
    EXPECT_EQ(a.GetIndexValue(0, text, sizeof text), -2);  // no axis type
    EXPECT_STREQ(text, "");
}

TEST(ArrayInfo, LinearAxis) {
    CArrayInfo a;
    a.axisType = CArrayInfo::AxisLinear;
    a.start = 100.0;
    a.step = 2.5;
    a.size = 4;
    // Each value is start + position * step, so position 3 gives 100 + 3 * 2.5 = 107.5.
    const double expected[] = {100.0, 102.5, 105.0, 107.5};
    for (int i = 0; i < 4; ++i) {
        double v = 0;
        ASSERT_TRUE(a.GetIndexValue(i, &v));
        EXPECT_DOUBLE_EQ(v, expected[i]) << i;
    }
    // prec sets the digits after the point, and the result is the text length without the
    // terminator: "102.50" gives 6.
    a.prec = 2;
    char text[16];
    EXPECT_EQ(a.GetIndexValue(1, text, sizeof text), 6);
    EXPECT_STREQ(text, "102.50");
    a.prec = 0;
    EXPECT_EQ(a.GetIndexValue(2, text, sizeof text), 3);
    EXPECT_STREQ(text, "105");
}

TEST(ArrayInfo, ListedNumbersSkipTheLeadingElement) {
    CArrayInfo a;
    a.axisType = CArrayInfo::AxisListed;
    // The leading 3 is not an axis value: position 0 is 1.5, position 2 is 3.5, and position 3 is
    // already past the end.
    a.SetValues("3;1.5;2.5;3.5");
    double v = -1;
    ASSERT_TRUE(a.GetIndexValue(0, &v));
    EXPECT_DOUBLE_EQ(v, 1.5);
    ASSERT_TRUE(a.GetIndexValue(2, &v));
    EXPECT_DOUBLE_EQ(v, 3.5);
    v = -1;
    EXPECT_FALSE(a.GetIndexValue(3, &v));
    EXPECT_EQ(v, -1);
    EXPECT_FALSE(a.GetIndexValue(-1, &v));

    a.prec = 1;
    char text[16] = "junk";
    EXPECT_EQ(a.GetIndexValue(1, text, sizeof text), 3);
    EXPECT_STREQ(text, "2.5");
    // Junk again, because a position past the end must clear the text as well as return 0.
    std::strcpy(text, "junk");
    EXPECT_EQ(a.GetIndexValue(5, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

TEST(ArrayInfo, ListedNumbersMissingAfterASeparatorGiveNoValue) {
    CArrayInfo a;
    a.axisType = CArrayInfo::AxisListed;
    // Behind the leading 3, an empty or non-numeric element still takes up its position: 1 is
    // empty, 2 is "x", 4.5 stays at 3, and the final separator leaves 4 empty.
    a.SetValues("3;1.5;;x;4.5;");
    a.prec = 2;
    struct Case {
        int pos;
        bool found;
        double value;
    };
    const Case cases[] = {{0, true, 1.5}, {1, false, 0}, {2, false, 0}, {3, true, 4.5}, {4, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        double v = -7;
        EXPECT_EQ(a.GetIndexValue(c.pos, &v), c.found);
        EXPECT_EQ(v, c.found ? c.value : -7);
        char text[16] = "junk";
        EXPECT_EQ(a.GetIndexValue(c.pos, text, sizeof text), c.found ? 4 : 0);
        EXPECT_STREQ(text, c.found ? (c.pos == 0 ? "1.50" : "4.50") : "");
    }
}

TEST(ArrayInfo, ListedAxisWithoutValues) {
    CArrayInfo a;
    a.axisType = CArrayInfo::AxisListed;
    double v = 7;
    EXPECT_FALSE(a.GetIndexValue(0, &v));
    // An empty list must act like one that was never set.
    a.SetValues("");
    EXPECT_FALSE(a.GetIndexValue(0, &v));
    EXPECT_EQ(v, 7);
}

TEST(ArrayInfo, TextAxisHasNoNumbers) {
    CArrayInfo a;
    a.axisType = CArrayInfo::AxisText;
    a.SetValues("x;y;z");
    double v = 0;
    EXPECT_FALSE(a.GetIndexValue(1, &v));
    char text[8] = "junk";
    // A text axis gives -1, distinct from the 0 of a listed axis with no number at that position.
    EXPECT_EQ(a.GetIndexValue(1, text, sizeof text), -1);
    EXPECT_STREQ(text, "");
}

TEST(ArrayInfo, FormattedTextIsCutToTheBuffer) {
    CArrayInfo a;
    a.axisType = CArrayInfo::AxisLinear;
    a.start = 12345.678;
    a.prec = 3;
    // One byte more than the size passed below, so the last 'x' reveals a write past the limit. Of
    // the nine characters in "12345.678", four fit before the terminator.
    char text[6];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(a.GetIndexValue(0, text, 5), 9);  // what snprintf would have written
    EXPECT_STREQ(text, "1234");
    EXPECT_EQ(text[5], 'x');
}

TEST(ArrayInfo, ExportedRecord) {
    CArrayInfo a;
    a.index = 2;
    a.size = 16;
    std::memset(a.name, 'n', sizeof a.name - 1);
    a.name[sizeof a.name - 1] = '\0';
    std::strcpy(a.unit, "Hz");
    QXArrayInfo out;
    // Filling the record with 'x' first exposes bytes the export leaves unset; the unit must be
    // zero from behind "Hz" to its end.
    std::memset(&out, 'x', sizeof out);
    a.GetArrayInfo(&out);
    EXPECT_EQ(out.index, 2);
    EXPECT_EQ(out.size, 16);
    EXPECT_EQ(std::strlen(out.name), 99u);
    EXPECT_STREQ(out.unit, "Hz");
    for (size_t i = 2; i < sizeof out.unit; ++i) EXPECT_EQ(out.unit[i], '\0');
}

}  // namespace
