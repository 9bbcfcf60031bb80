// The viewer's JSON writer: every text it writes parses, whatever bytes a
// recording's names hold, and numbers read back as the same doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "viewer/Json.h"

namespace {

using qxview::JsonWriter;

std::string Text(const std::string& s) { return JsonWriter().String(s).str(); }

TEST(ViewerJson, StringsAreEscapedAndBytesOfNoValidUtf8AreLatin1) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Pressure", "\"Pressure\""},
        {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
        {"a\nb\tc\x01\x7f", "\"a\\nb\\tc\\u0001\\u007f\""},
        {"\xc2\xb0" "C \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc2\xb0" "C \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xb0" "C", "\"\\u00b0C\""},                   // a Latin-1 degree sign
        {"\xc0\x80", "\"\\u00c0\\u0080\""},            // overlong NUL
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate
        {"\xe2\x82", "\"\\u00e2\\u0082\""},            // cut short at the end
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // beyond U+10FFFF
        {std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.in), c.out) << c.in;
}

TEST(ViewerJson, NumbersRoundTripAndNonFiniteAreNull) {
    JsonWriter j;
    j.BeginArray().Number(0.1).Number(61.234).Number(-0.0).Number(1e300).Number(NAN).Number(INFINITY);
    j.Integer(-9007199254740993LL).Bool(true).Null().EndArray();
    EXPECT_EQ(j.str(), "[0.1,61.234,-0,1e+300,null,null,-9007199254740993,true,null]");
}

TEST(ViewerJson, MembersAndElementsAreSeparatedAtEveryDepth) {
    JsonWriter j;
    j.BeginObject();
    j.Key("fields").BeginArray().String("a").String("b").EndArray();
    j.Key("rows").BeginArray();
    j.BeginArray().Integer(1).String("x").EndArray();
    j.BeginArray().EndArray();
    j.BeginObject().Key("k").Integer(2).Key("m").BeginObject().EndObject().EndObject();
    j.EndArray();
    j.EndObject();
    EXPECT_EQ(j.str(), "{\"fields\":[\"a\",\"b\"],\"rows\":[[1,\"x\"],[],{\"k\":2,\"m\":{}}]}");
}

}  // namespace
