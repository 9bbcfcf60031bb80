/*
 * Checks how event lists are read back from their byte form. Records are built with the qxkit
 * writers or byte by byte, loaded into a CQXEventHelper, and compared through its eventList. Where
 * the exact length of an event matters, a second event follows it, because a reader that stops too
 * early or too late misreads the next type code. Each loaded stream gets a new helper, so no state
 * passes between cases. Other tests call the factory and the event classes without a stream, and
 * the last ones damage single fields and expect status 4 with an empty list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QXDataReader.h"
#include "events/CAlarmEvent.h"
#include "events/CAlarmLevelEvent.h"
#include "events/CCursorInfoEvent.h"
#include "events/CKeyboardEvent.h"
#include "events/CModuleEvent.h"
#include "events/CNoticeEvent.h"
#include "events/CQXEventHelper.h"
#include "events/CStartEvent.h"
#include "events/CStopEvent.h"
#include "events/CTrigEvent.h"
#include "events/CVStartEvent.h"
#include "events/CVStopEvent.h"
#include "events/CVoiceEvent.h"
#include "EventFixture.h"

using evtest::Load;
using evtest::ReadStatus;
using evtest::Text;
using qxkit::EventRecord;
using qxkit::EventStream;
using qxkit::MakeEvent;

namespace {

// The type codes that CreateEventFromType must accept. The gaps between them (4 to 10, 13 to 19,
// 23) matter too: FactoryRejectsUnknownTypes probes values from each gap, so a new type has to be
// added here and to HasClassOf, and removed there if listed.
const int kAllTypes[] = {1, 2, 3, 11, 12, 20, 21, 22, 24, 25, 26, 27};

// Tells whether the object behind the base pointer has the class that belongs to the type code. A
// dynamic_cast also succeeds for classes derived from the target, so types 12 and 25 additionally
// rule out a second class; otherwise a more specialised object could pass for the plain one. A
// null pointer or an unlisted type gives false.
bool HasClassOf(CEventEntry* e, int type) {
    switch (type) {
        case 1: return dynamic_cast<CStartEvent*>(e) != nullptr;
        case 2: return dynamic_cast<CStopEvent*>(e) != nullptr;
        case 3: return dynamic_cast<CTrigEvent*>(e) != nullptr;
        case 11: return dynamic_cast<CVStartEvent*>(e) != nullptr;
        case 12: return dynamic_cast<CVStopEvent*>(e) != nullptr && dynamic_cast<CTrigInfoEvent*>(e) == nullptr;
        case 20: return dynamic_cast<CKeyboardEvent*>(e) != nullptr;
        case 21: return dynamic_cast<CNoticeEvent*>(e) != nullptr;
        case 22: return dynamic_cast<CVoiceEvent*>(e) != nullptr;
        case 24: return dynamic_cast<CModuleEvent*>(e) != nullptr;
        case 25: return dynamic_cast<CAlarmEvent*>(e) != nullptr && dynamic_cast<CAlarmLevelEvent*>(e) == nullptr;
        case 26: return dynamic_cast<CCursorInfoEvent*>(e) != nullptr;
        case 27: return dynamic_cast<CAlarmLevelEvent*>(e) != nullptr;
        default: return false;
    }
}

// A keyboard event after the event under test shows that the reader stopped
// exactly at the end of it.
EventRecord Sentinel() { return MakeEvent(qxkit::kEvKeyboard, 777, 7, 1); }

// Every type at every record version, with everything the version carries
// (comment, level positions, trigger information, tail texts, voice data),
// in 8-bit and UTF-16 texts.
TEST(EventRecords, EveryTypeAtEveryRecordVersion) {
    for (bool utf16 : {false, true}) {
        for (int type : kAllTypes) {
            for (int version = 1; version <= 7; ++version) {
                SCOPED_TRACE("utf16 " + std::to_string(utf16) + " type " + std::to_string(type) + " version " +
                             std::to_string(version));
                // The arguments after the type are block, offset and record version, which the
                // position checks below rely on.
                EventRecord e = MakeEvent(type, 12, 34, version);
                // The fields are filled at every version, although the older ones do not carry
                // them all. At version 1, for example, the comment must come back as a null
                // pointer, and below version 3 so must the level positions.
                e.comment = "note";
                e.levelPositions = {5, 6, 7};
                // Mark bytes in the version-4 field: it must be read, not
                // searched through.
                e.unused4 = int32_t(0x87878787u);
                e.text = "tail text";
                // 0x86 is the byte that opens a forward mark, so a reader that searched the voice
                // data instead of skipping it by length would meet false mark starts.
                e.voiceData = qxkit::Bytes(9, 0x86);
                qxkit::TrigInfo t;
                t.indexPath = {1, -2, 3};
                e.trigInfo = t;
                EventStream s;
                s.utf16 = utf16;
                s.events = {e, Sentinel()};

                CQXEventHelper h;
                Load(h, s);
                // ASSERT leaves the test at once, so the indexing of eventList below never runs on
                // a shorter list.
                ASSERT_EQ(h.eventList.size(), 2u);
                CEventEntry* r = h.eventList[0];
                EXPECT_TRUE(HasClassOf(r, type));
                EXPECT_EQ(r->eventType, type);
                EXPECT_EQ(r->version, version);
                EXPECT_EQ(r->position.block, 12);
                EXPECT_EQ(r->position.offset, 34);
                // Each event carries its own copy of the text form, as the inverse of the stream's
                // utf16 setting.
                EXPECT_EQ(r->asciiText, !utf16);
                if (version >= 2) {
                    ASSERT_NE(r->comment, nullptr);
                    EXPECT_STREQ(r->comment, "note");
                } else {
                    EXPECT_EQ(r->comment, nullptr);
                }
                if (version >= 3) {
                    ASSERT_NE(r->levelPositions, nullptr);
                    EXPECT_EQ(r->levelPositions[0], 5);
                    EXPECT_EQ(r->levelPositions[1], 6);
                    EXPECT_EQ(r->levelPositions[2], 7);
                    // Index 3 is one past the three entries written, and the getter must answer 0
                    // there.
                    EXPECT_EQ(r->GetLevelPosition(3), 0);
                } else {
                    EXPECT_EQ(r->levelPositions, nullptr);
                    // The getter has to work while levelPositions is null, so callers need no
                    // version check of their own.
                    EXPECT_EQ(r->GetLevelPosition(0), 0);
                }
                // The casts pick the checks by class rather than by type code, so a type without a
                // tail text simply runs none of them.
                if (auto* a = dynamic_cast<CAlarmEvent*>(r)) {
                    EXPECT_STREQ(a->text, "tail text");
                }
                if (auto* m = dynamic_cast<CModuleEvent*>(r)) {
                    EXPECT_STREQ(m->text, "tail text");
                }
                if (auto* n = dynamic_cast<CNoticeEvent*>(r)) {
                    EXPECT_STREQ(n->text, "tail text");
                }
                // If the event under test were read one byte short or long, this type code would
                // be assembled from shifted bytes and would not be 20.
                EXPECT_EQ(h.eventList[1]->eventType, qxkit::kEvKeyboard);
                EXPECT_EQ(h.eventList[1]->position.block, 777);
            }
        }
    }
}

// The trigger-info flag exists from version 5 (6 for a stop event); a video
// stop never has one. Each event is written by hand so that the flag byte's
// presence is visible in the bytes.
TEST(EventRecords, TriggerInfoFlagByVersion) {
    struct Case {
        int type;
        int version;
        bool flag;
    } cases[] = {
        {1, 4, false}, {1, 5, true}, {2, 5, false}, {2, 6, true}, {3, 4, false},
        {3, 5, true},  {11, 5, true}, {11, 4, false}, {12, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " version " + std::to_string(c.version));
        qxkit::ByteWriter w;
        // The stream version comes first and once only; then each event starts with its type code.
        w.i32(2).i32(c.type);
        qxkit::WriteMark(w, true, "EventS");
        // Record version, block 1, offset 2 and one further int32, the fields present at every
        // record version.
        w.i32(c.version).i32(1).i32(2).i32(0);
        w.i32(0);           // empty comment
        w.i32(0);           // no level positions
        // Record version 4 added one int32 after the level positions. Leaving it out at version 4
        // or later would make the reader take bytes of the back mark for it.
        if (c.version >= 4) w.i32(0);
        qxkit::WriteMark(w, false, "EventS");
        if (c.flag) w.u8(0);  // flag 0 ends the event after one byte
        // The following event is a version 1 keyboard event, which carries no comment, level
        // positions or flag, so only its position stands between the marks.
        w.i32(20);
        qxkit::WriteMark(w, true, "EventS");
        w.i32(1).i32(99).i32(0).i32(0);
        qxkit::WriteMark(w, false, "EventS");
        // -1 in place of a type code ends the list.
        w.i32(-1);

        CQXEventHelper h;
        Load(h, w.bytes());
        ASSERT_EQ(h.eventList.size(), 2u);
        EXPECT_EQ(h.eventList[0]->eventType, c.type);
        // Block 99 is reached only if the flag byte was consumed exactly when present. If a
        // written flag were left unread, the next type code would start one byte early, as 00 14
        // 00 00, and give 5120 instead of 20.
        EXPECT_EQ(h.eventList[1]->position.block, 99);
    }
}

// Runs six combinations of index form and path length, including an empty path. Only the event
// after the block is compared, so this covers how many bytes the block takes, not the values read
// from it.
TEST(EventRecords, TriggerInfoBlockShortAndLongIndexPaths) {
    for (bool longIndex : {false, true}) {
        for (size_t entries : {size_t(0), size_t(3), size_t(7)}) {
            SCOPED_TRACE(std::to_string(longIndex) + " " + std::to_string(entries));
            qxkit::TrigInfo t;
            t.longIndex = longIndex;
            t.indexPath.assign(entries, -3);
            t.value4 = 1.5;
            t.value8 = 0x7FFFFFFF;
            EventRecord e = MakeEvent(qxkit::kEvTrigger, 4, 0, 7);
            e.trigInfo = t;
            EventStream s;
            s.events = {e, Sentinel()};
            CQXEventHelper h;
            Load(h, s);
            ASSERT_EQ(h.eventList.size(), 2u);
            EXPECT_EQ(h.eventList[1]->position.block, 777);
        }
    }
}

// Bytes a newer writer adds before a forward mark or before a back mark are
// skipped, in the common body and in every tail.
TEST(EventRecords, ExtraBytesBeforeMarksAreSkipped) {
    // Holds two decoys: a forward mark byte followed by "EventX", which differs from the tag
    // "EventS" only in its last character, and a back mark byte with the tag "ABCDEF". The search
    // has to compare the whole tag and carry on after a mismatch.
    const qxkit::Bytes extra = {1, 2, 3, 0x86, 'E', 'v', 'e', 'n', 't', 'X', 0x87, 'A', 'B', 'C', 'D', 'E', 'F', 0};
    for (int type : kAllTypes) {
        SCOPED_TRACE(type);
        EventRecord e = MakeEvent(type, 8, 9, 7);
        e.comment = "c";
        e.text = "t";
        e.beforeFore = extra;
        e.beforeBack = extra;
        // The tail fields are set for every type, so the loop needs no list of the types that have
        // a tail.
        e.tailBeforeFore = extra;
        e.tailBeforeBack = extra;
        EventStream s;
        s.events = {e, Sentinel()};
        CQXEventHelper h;
        Load(h, s);
        ASSERT_EQ(h.eventList.size(), 2u);
        EXPECT_EQ(h.eventList[0]->position.block, 8);
        EXPECT_STREQ(h.eventList[0]->comment, "c");
        EXPECT_EQ(h.eventList[1]->position.block, 777);
    }
}

// Lengths 0 and 1 cover the empty block and a lone mark byte; 300 holds many complete marks.
TEST(EventRecords, VoiceDataOfAnyLengthIsSkipped) {
    for (size_t length : {size_t(0), size_t(1), size_t(300)}) {
        SCOPED_TRACE(length);
        EventRecord e = MakeEvent(qxkit::kEvVoice, 1, 0, 7);
        // Voice data full of mark bytes and tags must not be searched.
        for (size_t i = 0; i < length; ++i) e.voiceData.push_back(i % 7 == 0 ? 0x87 : uint8_t("VoiceS"[i % 7 - 1]));
        EventStream s;
        s.events = {e, Sentinel()};
        CQXEventHelper h;
        Load(h, s);
        ASSERT_EQ(h.eventList.size(), 2u);
        EXPECT_EQ(h.eventList[1]->position.block, 777);
        EXPECT_EQ(Text(h.eventList[0]), "Voice event");
    }
}

// A UTF-16 text keeps the low byte of each unit up to the first unit whose
// low byte is 0; the same stream read as 8-bit texts gives other events.
TEST(EventRecords, Utf16TextsStopAtFirstZeroLowByte) {
    qxkit::ByteWriter w;
    w.i32(2).i32(qxkit::kEvNotice);
    qxkit::WriteMark(w, true, "EventS");
    // Record version 2 has a comment but no level positions, so the back mark follows the comment
    // directly.
    w.i32(2).i32(0).i32(0).i32(0);
    // The six units have the low bytes 61, 42, 62, 00, 63, 64 in hex. The fourth, U+0100, ends the
    // text, which leaves "aBb"; the "cd" after it must be consumed but not shown.
    qxkit::WriteEventText16(w, u"a\u0142b\u0100cd");
    qxkit::WriteMark(w, false, "EventS");
    qxkit::WriteMark(w, true, "NoticS");
    // In the notice tail an int32 stands between the forward mark and the text.
    w.i32(0);
    qxkit::WriteEventText16(w, u"xyz");
    qxkit::WriteMark(w, false, "NoticS");
    w.i32(-1);

    CQXEventHelper h;
    Load(h, w.bytes(), true);
    ASSERT_EQ(h.eventList.size(), 1u);
    EXPECT_STREQ(h.eventList[0]->comment, "aBb");
    EXPECT_STREQ(static_cast<CNoticeEvent*>(h.eventList[0])->text, "xyz");

    // Read as 8-bit texts, each length counts bytes: the comment keeps the
    // first 6 of its 12 bytes ("a", 0, ...) and the text the first 3 ("x", 0,
    // "y"); the mark search skips the rest.
    CQXEventHelper narrow;
    Load(narrow, w.bytes(), false);
    // The list still has its one event because the search for the back marks steps over the text
    // bytes left unread, so the end code is found where it was written.
    ASSERT_EQ(narrow.eventList.size(), 1u);
    EXPECT_STREQ(narrow.eventList[0]->comment, "a");
    EXPECT_STREQ(static_cast<CNoticeEvent*>(narrow.eventList[0])->text, "x");
}

// The same record must give the same strings in both widths; only the bytes in between differ.
TEST(EventRecords, TextFormFollowsTheListSetting) {
    EventRecord e = MakeEvent(qxkit::kEvModule, 0, 0, 7);
    e.comment = "abc";
    e.text = "module text";
    for (bool utf16 : {false, true}) {
        EventStream s;
        s.utf16 = utf16;
        s.events = {e};
        CQXEventHelper h;
        Load(h, s);
        ASSERT_EQ(h.eventList.size(), 1u);
        EXPECT_STREQ(h.eventList[0]->comment, "abc");
        EXPECT_STREQ(static_cast<CModuleEvent*>(h.eventList[0])->text, "module text");
    }
}

// ---- event texts ------------------------------------------------------------------------

TEST(EventRecords, EventTexts) {
    // The text rules differ by type. Storing, trigger, keyboard and voice events have a fixed
    // text, with "; " and the comment added if there is one. A notice shows its own text after
    // "Notice - " and drops the comment, and a module event shows its text alone; both fall back
    // to a fixed text when theirs is empty. Alarm and cursor events have no fixed text, so a
    // comment gives just "; abc", and an alarm's own text does not appear.
    struct Case {
        int type;
        int version;
        const char* comment;
        const char* text;
        const char* expected;
    } cases[] = {
        {1, 1, "", "", "storing started"},
        {1, 7, "abc", "", "storing started; abc"},
        {1, 7, "", "", "storing started"},
        {2, 2, "x", "", "storing stopped; x"},
        {3, 7, "", "", "data trigger event"},
        {11, 7, "", "", "Video storing STARTED"},
        {12, 7, "v", "", "Video storing STOPPED; v"},
        {20, 7, "", "", "Keyboard event"},
        {22, 3, "", "", "Voice event"},
        {21, 7, "comment", "abc", "Notice - abc"},
        {21, 7, "comment", "", "Text event"},
        {24, 7, "comment", "", "Module action"},
        {24, 7, "comment", "mod", "mod"},
        {25, 7, "abc", "alarm", "; abc"},
        {25, 7, "", "alarm", ""},
        {27, 7, "abc", "", "; abc"},
        {26, 7, "", "", ""},
        {26, 7, "cur", "", "; cur"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EventRecord e = MakeEvent(c.type, 0, 0, c.version);
        e.comment = c.comment;
        e.text = c.text;
        EventStream s;
        s.events = {e};
        CQXEventHelper h;
        Load(h, s);
        ASSERT_EQ(h.eventList.size(), 1u);
        EXPECT_EQ(Text(h.eventList[0]), c.expected);
    }
}

// At most size - 1 characters; the rest of the buffer up to size is zero and
// nothing beyond it is touched.
TEST(EventRecords, TextIsCutToTheBuffer) {
    EventRecord start = MakeEvent(qxkit::kEvStart, 0, 0, 7);
    start.comment = "abc";
    EventRecord notice = MakeEvent(qxkit::kEvNotice, 0, 0, 7);
    notice.text = "abcdef";
    EventRecord module = MakeEvent(qxkit::kEvModule, 0, 0, 7);
    EventStream s;
    s.events = {start, notice, module};
    CQXEventHelper h;
    Load(h, s);
    ASSERT_EQ(h.eventList.size(), 3u);

    // index selects the event in s.events order, and size counts the terminator. The full first
    // text is 15 characters, "; " and "abc", 20 in all, so size 21 is the smallest that holds it
    // whole and size 20 loses the "c". The cut may fall anywhere, even between the semicolon and
    // the space.
    struct Case {
        int index;
        int size;
        const char* expected;
    } cases[] = {
        {0, 1, ""},
        {0, 10, "storing s"},
        {0, 16, "storing started"},
        {0, 17, "storing started;"},
        {0, 18, "storing started; "},
        {0, 20, "storing started; ab"},
        {0, 21, "storing started; abc"},
        {1, 5, "Noti"},
        {1, 12, "Notice - ab"},
        {2, 7, "Module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.size));
        // Eight guard bytes follow the part the call is told about. Filling everything with 'X'
        // shows both missing zero padding and writes past the size.
        std::vector<char> buffer(size_t(c.size) + 8, 'X');
        h.eventList[size_t(c.index)]->GetEventtext(buffer.data(), c.size);
        EXPECT_STREQ(buffer.data(), c.expected);
        for (int i = int(std::strlen(c.expected)); i < c.size; ++i) EXPECT_EQ(buffer[size_t(i)], 0) << i;
        for (size_t i = size_t(c.size); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 'X') << i;
    }
    // Size 0 leaves no room even for a terminator, so the call must write nothing.
    char untouched = 'X';
    h.eventList[0]->GetEventtext(&untouched, 0);
    EXPECT_EQ(untouched, 'X');
}

// Plain events, as the repair of storing events adds them, report the text
// of their type.
TEST(EventRecords, PlainStoringEvents) {
    // These objects are of the base class itself, so their text can come only from the type code.
    // An unknown code gives an empty text here, whereas the factory throws for one.
    CEventEntry start(1), stop(2), unknown(99);
    EXPECT_EQ(Text(&start), "storing started");
    EXPECT_EQ(Text(&stop), "storing stopped");
    EXPECT_EQ(Text(&unknown), "");
    EXPECT_TRUE(start.asciiText);
    EXPECT_EQ(start.comment, nullptr);
    EXPECT_EQ(start.levelPositions, nullptr);
}

// ---- factory ------------------------------------------------------------------------------

TEST(EventRecords, FactoryMakesEveryKnownTypeWithTheListTextForm) {
    for (bool ascii : {true, false}) {
        CQXEventHelper h;
        // The factory takes the text form from the helper, so it has to be set before any event is
        // created.
        h.asciiText = ascii;
        for (int type : kAllTypes) {
            // The caller owns the event that the factory returns; it does not go into eventList.
            std::unique_ptr<CEventEntry> e(h.CreateEventFromType(type));
            EXPECT_EQ(e->eventType, type);
            EXPECT_TRUE(HasClassOf(e.get(), type)) << type;
            EXPECT_EQ(e->asciiText, ascii);
        }
    }
}

TEST(EventRecords, FactoryRejectsUnknownTypes) {
    CQXEventHelper h;
    // Covers both sides of the accepted ranges, the gaps inside them and negative codes. -1 ends a
    // list in a stream, but it is no type for the factory.
    for (int type : {0, 4, 10, 13, 19, 23, 28, 1000, -1, -2, INT32_MIN}) {
        try {
            // The delete matters only when a code is wrongly accepted. ADD_FAILURE then records it
            // and lets the loop go on to the remaining codes.
            delete h.CreateEventFromType(type);
            ADD_FAILURE() << "type " << type << " accepted";
        } catch (const FileCorruptException& e) {
            EXPECT_EQ(e.status, qxFileCorrupt);
            EXPECT_STREQ(e.what(), "File is corrupted or has invalid format");
        }
    }
}

// These are the first record versions that carry the trigger-info flag byte, and they must agree
// with the table in TriggerInfoFlagByVersion: a stop event starts at 6, the others at 5.
TEST(EventRecords, TrigInfoVersions) {
    CStartEvent start;
    CStopEvent stop;
    CTrigEvent trig;
    CVStartEvent vstart;
    EXPECT_EQ(start.HasInfoStreamVersion(), 5);
    EXPECT_EQ(stop.HasInfoStreamVersion(), 6);
    EXPECT_EQ(trig.HasInfoStreamVersion(), 5);
    EXPECT_EQ(vstart.HasInfoStreamVersion(), 5);
}

// ---- level positions ----------------------------------------------------------------------

TEST(EventRecords, LevelPositionsMissingEntriesCountAsZero) {
    // Covers no entries, fewer than six, exactly six and more than six.
    struct Case {
        std::vector<int32_t> written;
    } cases[] = {{{}}, {{4}}, {{1, 2, 3, 4, 5, 6}}, {{1, 2, 3, 4, 5, 6, 7, 8}}};
    for (const Case& c : cases) {
        EventStream s;
        s.events = {qxkit::StoringStart(0, 0, c.written)};
        CQXEventHelper h;
        Load(h, s);
        ASSERT_EQ(h.eventList.size(), 1u);
        CEventEntry* e = h.eventList[0];
        ASSERT_NE(e->levelPositions, nullptr);
        EXPECT_EQ(e->levelPositionCount, int32_t(c.written.size()));
        // Goes beyond both ends, since the getter must give 0 for a negative level as well as for
        // one past the count.
        for (int level = -1; level < 10; ++level) {
            const int32_t expected = level >= 0 && size_t(level) < c.written.size() ? c.written[size_t(level)] : 0;
            EXPECT_EQ(e->GetLevelPosition(level), expected) << level;
            // The array itself is indexed only for levels 0 to 5: it has at least six slots, zero
            // where nothing was written. With {4}, slot 0 is 4 and slots 1 to 5 are 0. Beyond
            // that, only the getter checks the range.
            if (level >= 0 && level < 6) {
                EXPECT_EQ(e->levelPositions[level], expected) << level;
            }
        }
    }
}

// A negative entry count reads no entries.
TEST(EventRecords, NegativeLevelPositionCountReadsNothing) {
    qxkit::ByteWriter w;
    w.i32(2).i32(1);
    qxkit::WriteMark(w, true, "EventS");
    // Version 3, position and the further int32, then an empty comment and the count -5, with the
    // back mark right behind it. The count must be stored as 0, not as -5.
    w.i32(3).i32(0).i32(0).i32(0).i32(0).i32(-5);
    qxkit::WriteMark(w, false, "EventS");
    w.i32(-1);
    CQXEventHelper h;
    Load(h, w.bytes());
    ASSERT_EQ(h.eventList.size(), 1u);
    EXPECT_EQ(h.eventList[0]->levelPositionCount, 0);
    EXPECT_EQ(h.eventList[0]->GetLevelPosition(0), 0);
}

// ---- damaged bodies -----------------------------------------------------------------------

// Replaces the int32 at `at` in a written stream.
qxkit::Bytes Patched(qxkit::Bytes b, size_t at, int32_t v) {
    // b is the function's own copy, so one written stream can serve several cases. The low byte
    // goes first: 1000 is stored as E8 03 00 00. The caller must keep at + 3 inside the stream.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    return b;
}

// Offsets in a version-2 stream of one event: 4 stream version, 4 type
// code, 7 forward mark, then version, block, offset, unused.
constexpr size_t kCommonFields = 4 + 4 + 7;
// Four int32 fields of 4 bytes follow offset 15, so the comment length stands at offset 31.
constexpr size_t kCommentLength = kCommonFields + 16;

TEST(EventRecords, DamagedLengthsAndCountsAreCorruption) {
    EventRecord voice = MakeEvent(qxkit::kEvVoice, 0, 0, 3);
    voice.voiceData = {1, 2, 3};
    EventStream voiceStream;
    voiceStream.events = {voice};
    const qxkit::Bytes voiceBytes = voiceStream.bytes();
    // Common body of version 3: comment length, 0 chars, entry count, back mark.
    const size_t voiceLength = kCommentLength + 4 + 4 + 7 + 7 + 4;

    EventRecord start = MakeEvent(qxkit::kEvStart, 0, 0, 3);
    start.comment = "ab";
    start.levelPositions = {1};
    EventStream startStream;
    startStream.events = {start};
    const qxkit::Bytes startBytes = startStream.bytes();
    // Skips the length field and the two characters of "ab", giving offset 37. A longer comment
    // would move it.
    const size_t levelCount = kCommentLength + 4 + 2;

    // The huge values test size arithmetic as well as the stream limit. 0x40000000 units of two
    // bytes are 0x80000000 bytes, one more than INT32_MAX, and INT32_MAX entries of four bytes
    // also exceed 32 bits. The smaller values, such as 60 or 1000, do not overflow and fail only
    // against the bytes that remain.
    struct Case {
        const char* what;
        qxkit::Bytes bytes;
        bool utf16;
    } cases[] = {
        {"voice length negative", Patched(voiceBytes, voiceLength, -1), false},
        {"voice length past the end", Patched(voiceBytes, voiceLength, 1000), false},
        {"voice length huge", Patched(voiceBytes, voiceLength, INT32_MAX), false},
        {"comment length huge", Patched(startBytes, kCommentLength, INT32_MAX), false},
        {"comment length huge, UTF-16", Patched(startBytes, kCommentLength, 0x40000000), true},
        {"comment length past the end", Patched(startBytes, kCommentLength, 60), false},
        {"level count huge", Patched(startBytes, levelCount, INT32_MAX), false},
        {"level count past the end", Patched(startBytes, levelCount, 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQXEventHelper h;
        EXPECT_EQ(ReadStatus(h, c.bytes, c.utf16), 4);
        // A failed read must not leave the half-read event in the list.
        EXPECT_TRUE(h.eventList.empty());
    }
}

TEST(EventRecords, MissingCheckMarksReportEndOfStream) {
    EventRecord alarm = MakeEvent(qxkit::kEvAlarm, 0, 0, 7);
    alarm.text = "alarm";
    EventStream s;
    // Without the end code the stream finishes with the alarm tail's back mark, so size - 7 is its
    // mark byte and size - 1 the last character of its tag. An end code would shift both by four
    // bytes.
    s.endCode = false;
    s.events = {alarm};
    const qxkit::Bytes full = s.bytes();

    struct Case {
        const char* what;
        qxkit::Bytes bytes;
    } cases[] = {
        // The alarm tail's back mark, then the common back mark, replaced by
        // a mark of the other kind.
        {"tail back mark", [&] { qxkit::Bytes b = full; b[b.size() - 7] = 0x86; return b; }()},
        {"tail tag", [&] { qxkit::Bytes b = full; b[b.size() - 1] = 'X'; return b; }()},
        {"common forward mark", [&] { qxkit::Bytes b = full; b[8] = 0x87; return b; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQXEventHelper h;
        std::string message;
        EXPECT_EQ(ReadStatus(h, c.bytes, false, &message), 4);
        // A mark that does not match is not reported where it stands: the search runs on to the
        // end of the stream, and that is why the message carries the EOF suffix which the
        // factory's exception lacks.
        EXPECT_EQ(message, "File is corrupted or has invalid format: EOF detected");
        EXPECT_TRUE(h.eventList.empty());
    }
}

}  // namespace
