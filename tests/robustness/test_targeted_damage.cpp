// Counts, sizes and lengths made absurd on purpose, in sound containers: in
// the setup document (block size, rates, dividers, data types, array sizes,
// offsets), in the event stream (text, level and payload lengths, versions)
// and in the stored streams (single-value entries, binary sample records).
// Each file either opens and reads everything, or fails as corrupt.
#include <gtest/gtest.h>

#include <iostream>
#include <regex>

#include "RobustnessFixture.h"

namespace qxrobust {
namespace {

qxkit::StreamData* Find(std::vector<qxkit::StreamData>& s, const std::string& name) {
    for (auto& x : s)
        if (x.name == name) return &x;
    return nullptr;
}

// Replaces the text of element `tag` (every one, or only the first).
std::string SetElement(const std::string& xml, const std::string& tag, const std::string& value, bool all) {
    const std::regex re("<" + tag + ">[^<]*</" + tag + ">");
    const std::string with = "<" + tag + ">" + value + "</" + tag + ">";
    return std::regex_replace(xml, re, with, all ? std::regex_constants::format_default
                                                  : std::regex_constants::format_first_only);
}

void ReadStreams(const std::vector<qxkit::StreamData>& streams, const std::string& header, const std::string& what,
                 Tally& tally) {
    TempDir dir;
    const std::string path = dir.file("t.dat");
    qxkit::WriteBytes(path, BuildFile(streams, header, Container{}, dir.file("x.dat")));
    ReadDamaged(path, false, what, &tally);
}

// ---- setup document ----------------------------------------------------------

struct SetupCase {
    const char* tag;
    std::vector<const char*> values;
};

const SetupCase kSetupCases[] = {
    {"BlockSize", {"0", "-1", "1", "1000000", "2147483647", "-2147483648", "abc"}},
    {"SampleRate", {"0", "-1000", "nan", "inf", "1e308", "1e-308"}},
    {"IBRate", {"0", "-1", "1", "65536", "2147483647"}},
    {"StartingIBLevel", {"-1", "6", "99"}},
    {"SRDiv", {"0", "-2", "1000", "2147483647"}},
    {"DataType", {"99", "-1", "11", "12", "13", "14", "18"}},
    {"Size", {"0", "-4", "70000", "1000000000", "2147483647"}},
    {"MaxIBArraySize", {"0", "-1", "2147483647"}},
    {"DBOffset", {"-8", "2147483647", "1000000"}},
    {"Offset", {"-16", "1000000", "2147483647"}},
    {"StoredFirstAsyncIBLevel", {"-1", "3", "9"}},
    {"PosInDBStream", {"-7", "1000000000000", "9223372036854775807"}},
    {"PosInIBStream", {"-7", "1000000000000", "9223372036854775807"}},
    {"BitNo", {"-1", "64", "99"}},
    {"StartBit", {"-1", "4000", "2147483647"}},
    {"BitLength", {"0", "-1", "65", "2147483647"}},
    {"DLC", {"-1", "65", "2147483647"}},
    {"AsyncSamples", {"-1", "9223372036854775807"}},
    {"Status", {"-1", "0", "7"}},
    {"AxisType", {"-1", "1", "2", "99"}},
    {"Step", {"nan", "-1e308", "inf"}},
    {"Prec", {"-1", "400", "2147483647"}},
};

class SetupDamage : public testing::TestWithParam<Kind> {};

TEST_P(SetupDamage, AbsurdValuesOpenOrFailAsCorrupt) {
    qxkit::Recording rec = MakeRecording(GetParam());
    const std::vector<qxkit::StreamData> streams = rec.Streams();
    const std::string xml(streams[0].bytes.begin(), streams[0].bytes.end());
    ASSERT_EQ(streams[0].name, "SETUP___");
    Tally tally;
    for (const SetupCase& c : kSetupCases) {
        if (xml.find("<" + std::string(c.tag) + ">") == std::string::npos) continue;
        for (const char* v : c.values)
            for (bool all : {false, true}) {
                std::vector<qxkit::StreamData> damaged = streams;
                const std::string x = SetElement(xml, c.tag, v, all);
                damaged[0].bytes.assign(x.begin(), x.end());
                ReadStreams(damaged, rec.header,
                            std::string(c.tag) + " " + v + (all ? " everywhere" : " in the first element"), tally);
                if (HasFatalFailure()) return;
            }
    }
    EXPECT_GT(tally.files, 40);
    std::cout << "[ statuses ] " << KindName(GetParam()) << " setup: " << tally.Text() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Recordings, SetupDamage,
                         testing::Values(Kind::Sync, Kind::Async, Kind::Single, Kind::Mixed),
                         [](const testing::TestParamInfo<Kind>& i) { return std::string(KindName(i.param)); });

// ---- event stream ------------------------------------------------------------------

// Offsets inside an event record written by the kit: the type code (4), the
// forward mark (7), version, block, offset and an unused int32 (16), then the
// comment length (record versions from 2 on).
constexpr size_t kCommentLength = 4 + 7 + 16;

TEST(EventDamage, AbsurdLengthsAndVersions) {
    qxkit::Recording rec = MakeRecording(Kind::Single);
    const qxkit::Timeline tl = rec.timeline();
    const auto events = EventsWithTexts(tl);
    std::vector<qxkit::StreamData> streams = rec.Streams();
    Tally tally;
    const int32_t lengths[] = {-1, -100, 0x7FFFFFFF, 1 << 20, 0x40000000};

    // Every event of the list, one at a time: its comment length, the level
    // count behind it, and the length of its text or payload in the tail.
    for (size_t k = 0; k < events.size(); ++k) {
        qxkit::ByteWriter head;
        head.i32(2);
        for (size_t i = 0; i < k; ++i) qxkit::WriteEventRecord(head, events[i], false);
        const size_t at = head.size();
        qxkit::ByteWriter rest;
        for (size_t i = k; i < events.size(); ++i) qxkit::WriteEventRecord(rest, events[i], false);
        rest.i32(-1);
        qxkit::Bytes sound = head.bytes();
        sound.insert(sound.end(), rest.bytes().begin(), rest.bytes().end());
        const qxkit::EventRecord& e = events[k];
        const size_t levels = at + kCommentLength + 4 + e.comment.size();
        // The tail's length field: behind the back mark (7), the tail's
        // forward mark (7), an int32 and, for alarms, a byte.
        const size_t tailFields = levels + 4 + 4 * e.levelPositions.size() + 4 + 7 + 7 + 4 +
                                  (e.type == qxkit::kEvAlarm ? 1 : 0);
        for (int32_t len : lengths)
            for (size_t field : {at + kCommentLength, levels, tailFields}) {
                if (field + 4 > sound.size()) continue;
                qxkit::Bytes b = sound;
                qxkit::PutLE(b.data() + field, uint32_t(len), 4);
                Find(streams, qxkit::kEventStreamName)->bytes = b;
                ReadStreams(streams, rec.header,
                            "event " + std::to_string(k) + " field at " + std::to_string(field) + " = " +
                                std::to_string(len),
                            tally);
                if (HasFatalFailure()) return;
            }
    }
    // Stream versions and the event count of a version-1 stream.
    for (int32_t version : {0, -1, 3, 99, 0x7FFFFFFF}) {
        qxkit::EventStream es;
        es.events = events;
        es.version = version;
        Find(streams, qxkit::kEventStreamName)->bytes = es.bytes();
        ReadStreams(streams, rec.header, "stream version " + std::to_string(version), tally);
    }
    for (int32_t count : {-1, 0, 1000, 0x7FFFFFFF}) {
        qxkit::EventStream es;
        es.events = events;
        es.version = 1;
        es.count = count;
        Find(streams, qxkit::kEventStreamName)->bytes = es.bytes();
        ReadStreams(streams, rec.header, "version 1 with count " + std::to_string(count), tally);
    }
    std::cout << "[ statuses ] events: " << tally.Text() << "\n";
}

// ---- stored streams -------------------------------------------------------------------

// Single-value entries (position in "SVDATA2", length or presence) and the
// 16-byte records of a binary channel (payload position and length).
TEST(StoredStreamDamage, SingleValueEntriesAndBinaryRecords) {
    Tally tally;
    {
        qxkit::Recording rec = MakeRecording(Kind::Single);
        std::vector<qxkit::StreamData> streams = rec.Streams();
        const qxkit::Bytes info = Find(streams, "SVINFO")->bytes;
        const std::pair<uint32_t, int32_t> entries[] = {
            {0xFFFFFFF0u, 8}, {0, 0x7FFFFFFF}, {0, -1}, {0x7FFFFFFFu, 0x7FFFFFFF}, {3, 1 << 30}};
        for (size_t e = 0; e * 8 < info.size(); ++e)
            for (const auto& v : entries) {
                qxkit::Bytes b = info;
                qxkit::PutLE(b.data() + 8 * e, v.first, 4);
                qxkit::PutLE(b.data() + 8 * e + 4, uint32_t(v.second), 4);
                Find(streams, "SVINFO")->bytes = b;
                ReadStreams(streams, rec.header,
                            "SVINFO entry " + std::to_string(e) + " = " + std::to_string(v.first) + ", " +
                                std::to_string(v.second),
                            tally);
                if (HasFatalFailure()) return;
            }
    }
    {
        // A binary channel alone in the asynchronous stream: its first IB
        // record holds three values, whose records open "DBASDAT0".
        qxkit::Recording rec;
        rec.periods = {{0, 1000}};
        rec.Sync(Math(0).name("Clock").dataType(qxkit::dtInt16), [](int64_t x, int) { return double(x % 9); });
        rec.Binary(Math(1).name("Frames"), {{0.01, {1, 2, 3}}, {0.02, {4, 5}}, {0.03, {6, 7, 8, 9}}});
        std::vector<qxkit::StreamData> streams = rec.Streams();
        const qxkit::Bytes records = Find(streams, "DBASDAT0")->bytes;
        ASSERT_GE(records.size(), 48u);
        const std::pair<int64_t, int64_t> values[] = {{int64_t(1) << 40, 3},   {0, int64_t(1) << 40}, {-5, 2},
                                                      {2, -1},                 {INT64_MAX, INT64_MAX}, {INT64_MIN, 4},
                                                      {0, 0x7FFFFFFF},         {0, 0x80000000LL}};
        for (int r = 0; r < 3; ++r)
            for (const auto& v : values) {
                qxkit::Bytes b = records;
                qxkit::PutLE(b.data() + 16 * r, uint64_t(v.first), 8);
                qxkit::PutLE(b.data() + 16 * r + 8, uint64_t(v.second), 8);
                Find(streams, "DBASDAT0")->bytes = b;
                ReadStreams(streams, rec.header,
                            "binary record " + std::to_string(r) + " = " + std::to_string(v.first) + ", " +
                                std::to_string(v.second),
                            tally);
                if (HasFatalFailure()) return;
            }
    }
    std::cout << "[ statuses ] stored streams: " << tally.Text() << "\n";
}

// The asynchronous index records (value count, running total, segment
// position) of one channel with counts, totals and positions at the limits
// of their types: the fuzzer found signed overflows in the count of such
// records (running total plus record sums near 2^63).
TEST(StoredStreamDamage, AsyncIndexRecordsAtTheLimits) {
    qxkit::Recording rec;
    rec.periods = {{0, 1000}, {1450, 2600}};
    rec.Sync(Math(0).name("Clock").dataType(qxkit::dtInt16), [](int64_t x, int) { return double(x % 9); });
    const int id = rec.Async(Math(1).name("Flow").dataType(qxkit::dtFloat32), Ticks(0.003, 2.7, 0.0237));
    std::vector<qxkit::StreamData> streams = rec.Streams();
    const qxkit::Bytes ib = Find(streams, "IBDATA0")->bytes;
    const int32_t recordBytes = rec.layout().ibBytes[0];
    // Float32 statistics (16 bytes) come before the index record.
    const size_t part = size_t(rec.layout().channels[size_t(id)].ibOffset[0]) + 16;
    const int64_t records = int64_t(ib.size()) / recordBytes;
    ASSERT_GT(records, 3);
    struct Field {
        size_t at;
        int bytes;
    } fields[] = {{0, 4}, {8, 8}, {16, 8}};
    const int64_t values[] = {INT64_MAX, INT64_MIN, -1, int64_t(1) << 62, 0x7FFFFFBF00000000LL, 0x7FFFFFFF};
    Tally tally;
    for (int64_t r : {int64_t(0), int64_t(1), records / 2, records - 1})
        for (const Field& f : fields)
            for (int64_t v : values)
                for (bool everyRecord : {false, true}) {
                    qxkit::Bytes b = ib;
                    for (int64_t k = everyRecord ? 0 : r; k < (everyRecord ? records : r + 1); ++k)
                        qxkit::PutLE(b.data() + size_t(k) * size_t(recordBytes) + part + f.at, uint64_t(v), f.bytes);
                    Find(streams, "IBDATA0")->bytes = b;
                    ReadStreams(streams, rec.header,
                                "index record " + std::string(everyRecord ? "all" : std::to_string(r)) + " field " +
                                    std::to_string(f.at) + " = " + std::to_string(v),
                                tally);
                    if (HasFatalFailure()) return;
                }
    std::cout << "[ statuses ] async index records: " << tally.Text() << "\n";
}

}  // namespace
}  // namespace qxrobust
