/*
 * Feeds hand-written byte sequences through an in-memory stream to the stream's shared reading
 * helpers and checks the values returned, the position left behind and the failures. The helpers
 * cover size, index lists, allocated strings and tagged marks. Each case builds its own stream, so
 * no state carries over.
 */
#include <gtest/gtest.h>

#include <memory>

#include "QXDataReader.h"
#include "kit/MemoryStream.h"

using qxkit::MemoryStream;

namespace {

TEST(StreamReaders, SizeLeavesPositionUnchanged) {
    MemoryStream s(std::vector<uint8_t>(50, 1));
    s.Seek(20, seekBeginning);
    EXPECT_EQ(s.Size(), 50);
    EXPECT_EQ(s.Position(), 20);
}

// The first byte is the count, and each entry is a signed 16-bit value: FF FF is -1, which widens
// to 0xFFFFFFFF.
TEST(StreamReaders, ShortIndexListWidensWithSign) {
    MemoryStream s(std::vector<uint8_t>{0x02, 0xFF, 0xFF, 0x05, 0x00});
    uint8_t count = 0;
    uint32_t values[255] = {};
    s.ReadIndexFromStream64(&count, values);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[0], 0xFFFFFFFFu);
    EXPECT_EQ(values[1], 5u);
}

// A leading 8 is not a count here: the count follows it, then little-endian 32-bit entries.
TEST(StreamReaders, LongIndexListReadsUint32) {
    MemoryStream s(std::vector<uint8_t>{0x08, 0x01, 0x78, 0x56, 0x34, 0x12});
    uint8_t count = 0;
    uint32_t values[255] = {};
    s.ReadIndexFromStream64(&count, values);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(values[0], 0x12345678u);
}

TEST(StreamReaders, AllocStringNarrowAndWide) {
    {
        // The length counts characters, so wide text takes 4 + 3 * 2 = 10 bytes, with the
        // terminator at text[6].
        MemoryStream s(std::vector<uint8_t>{3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0});
        char* text = nullptr;
        s.ReadAllocStringFromStream64(text, true);
        // The reader hands over an array the caller must release with delete[].
        std::unique_ptr<char[]> owner(text);
        EXPECT_EQ(s.Position(), 10);
        EXPECT_EQ(text[0], 'a');
        EXPECT_EQ(text[2], 'b');
        EXPECT_EQ(text[6], 0);
    }
    {
        // A length of -1 gives an empty string and consumes only the length.
        MemoryStream s(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'x'});
        char* text = nullptr;
        s.ReadAllocStringFromStream64(text, false);
        std::unique_ptr<char[]> owner(text);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(s.Position(), 4);
    }
}

TEST(StreamReaders, AllocStringLongerThanStreamIsCorrupt) {
    // The length reads as 0x7F000000, with two bytes left.
    MemoryStream s(std::vector<uint8_t>{0x00, 0x00, 0x00, 0x7F, 'a', 'b'});
    char* text = nullptr;
    try {
        s.ReadAllocStringFromStream64(text, false);
        FAIL() << "no exception";
    } catch (const DataReaderLibException& e) {
        EXPECT_EQ(e.status, qxFileCorrupt);
    }
    EXPECT_EQ(text, nullptr);
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> head, const char* tail) {
    std::vector<uint8_t> v(head);
    for (const char* p = tail; *p; ++p) v.push_back(uint8_t(*p));
    return v;
}

TEST(StreamReaders, CheckMarkFoundAfterSkippedBytes) {
    MemoryStream s(Bytes({0x00, 0x00, 0x86}, "EventSxyz"));
    EXPECT_TRUE(s.GenCheckFore64("EventS"));
    // Two skipped bytes, the mark and six tag bytes make 9; "xyz" stays unread.
    EXPECT_EQ(s.Position(), 9);
}

TEST(StreamReaders, CheckMarkAsLastByteIsEof) {
    MemoryStream s(std::vector<uint8_t>{0x01, 0x86});
    try {
        s.GenCheckFore64("EventS");
        FAIL() << "no exception";
    } catch (const DataReaderLibException& e) {
        EXPECT_EQ(e.status, qxFileCorrupt);
        EXPECT_STREQ(e.what(), "File is corrupted or has invalid format: EOF detected");
    }
}

TEST(StreamReaders, WrongTagEndingTheStreamIsFalse) {
    MemoryStream s(Bytes({0x87}, "Other!"));
    EXPECT_FALSE(s.GenCheckBack64("EventE"));
}

TEST(StreamReaders, WrongTagInsideTheStreamContinuesSearch) {
    // The literal is split because \x86 would otherwise take the E as another hex digit.
    MemoryStream s(Bytes({0x86}, "Other!\x86" "EventS"));
    EXPECT_TRUE(s.GenCheckFore64("EventS"));
    EXPECT_EQ(s.Position(), 14);
}

TEST(StreamReaders, BackwardSearchIgnoresForwardMarks) {
    MemoryStream s(Bytes({0x86}, "EventE\x87" "EventE"));
    EXPECT_TRUE(s.GenCheckBack64("EventE"));
    // Stopping at 7 would mean the 0x86 mark had been accepted.
    EXPECT_EQ(s.Position(), 14);
}

}  // namespace
