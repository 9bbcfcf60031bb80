// The flat functions' lookups by name: a channel-list member by its name, and
// a reduced data channel by "<name>_Max" / "_Min" / "_Ave" / "_RMS". Names are
// compared exactly (letter case counts), a repeated name finds its first
// member, and a name is matched as the channel record gives it (cut to 99
// characters). Expected positions follow the order the kit writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReaderFixture.h"
#include "kit/Recording.h"

namespace {

qxkit::Channel Math(int n) { return qxkit::Channel("Math;1;" + std::to_string(n)).used(true); }

const std::string kLong = std::string(99, 'L');  // a 120-character name, cut to these 99

class NameLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // Channel-list members in this order; the binary channel is in the
        // binary list only.
        const std::vector<std::string> names = {
            "U",        // 0
            "Speed",    // 1
            "u",        // 2  differs from 0 in case only
            "U",        // 3  repeats 0
            "U_Max",    // 4  a name that ends like a suffix
            "",         // 5  empty
            kLong + std::string(21, 'x'),  // 6
            "Speed",    // 7  repeats 1
        };
        rec.periods = {{0, 1000}};
        for (size_t i = 0; i < names.size(); ++i)
            rec.Sync(Math(int(i)).name(names[i]).dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x); });
        rec.Binary(Math(int(names.size())).name("Bin"), {{0.1, {1, 2, 3}}});
        rec.WriteMultiStream(dir.file("n.dat"));
        qxtest::Open(r, dir.file("n.dat"));
        ASSERT_EQ(r.QXGetChannelListCount(), int(names.size()));
    }

    qxtest::TempDir dir;
    qxkit::Recording rec;
    CQXDataReader r;
};

TEST_F(NameLookup, ChannelListMemberByName) {
    const struct {
        std::string name;
        int member;
    } cases[] = {
        {"U", 0},  {"u", 2},       {"Speed", 1},      {"speed", -1}, {"U_Max", 4},  {"", 5},
        {kLong, 6}, {kLong + "x", -1}, {kLong + std::string(21, 'x'), -1},
        {"Bin", -1}, {"Absent", -1}, {"U ", -1}, {" U", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.name + "\"");
        std::vector<char> name = qxtest::CStr(c.name);
        EXPECT_EQ(r.QXGetTriggerDataChannelIndexF(name.data()), c.member);
    }
}

TEST_F(NameLookup, ReducedDataChannelByNameAndStatistic) {
    const struct {
        std::string name;
        int index;  // 4 * member + statistic (0 max, 1 min, 2 average, 3 RMS)
    } cases[] = {
        {"U_Max", 0},         {"U_Min", 1},       {"U_Ave", 2},         {"U_RMS", 3},
        {"u_RMS", 11},        {"Speed_Ave", 6},   {"U_Max_Min", 17},    {"_Max", 20},
        {"_RMS", 23},         {kLong + "_Ave", 26},
        {"U_max", -1},        {"U_rms", -1},      {"U", -1},            {"U_", -1},
        {"_Ma", -1},          {"", -1},           {"Bin_Max", -1},      {"Absent_Min", -1},
        {"U_MaxU_Max", -1},   {"U_Max ", -1},     {kLong + "x_Ave", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.name + "\"");
        std::vector<char> name = qxtest::CStr(c.name);
        EXPECT_EQ(r.QXGetReducedDataChannelIndexF(name.data()), c.index);
    }
}

// A name found in one file is not found after it is closed or in the next
// file opened by the same reader.
TEST_F(NameLookup, LookupsFollowTheOpenFile) {
    char u[] = "U", uMin[] = "U_Min", other[] = "Other", otherRms[] = "Other_RMS";
    r.QXCloseDataFile();
    EXPECT_EQ(r.QXGetTriggerDataChannelIndexF(u), -1);
    EXPECT_EQ(r.QXGetReducedDataChannelIndexF(uMin), -1);

    qxkit::Recording next;
    next.periods = {{0, 500}};
    next.Sync(Math(0).name("Other").dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x); });
    next.Sync(Math(1).name("U").dataType(qxkit::dtFloat32), [](int64_t x, int) { return double(x); });
    next.WriteMultiStream(dir.file("next.dat"));
    qxtest::Open(r, dir.file("next.dat"));
    EXPECT_EQ(r.QXGetTriggerDataChannelIndexF(other), 0);
    EXPECT_EQ(r.QXGetTriggerDataChannelIndexF(u), 1);
    EXPECT_EQ(r.QXGetReducedDataChannelIndexF(uMin), 5);
    EXPECT_EQ(r.QXGetReducedDataChannelIndexF(otherRms), 3);
    EXPECT_THROW(r.QXGetTriggerDataChannelIndexF(nullptr), NoMemoryAllocException);
    EXPECT_THROW(r.QXGetReducedDataChannelIndexF(nullptr), NoMemoryAllocException);
}

}  // namespace
