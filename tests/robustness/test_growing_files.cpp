// Files that change while they are read: a recording opened again and again
// while a writer appends the rest of it in steps, readers that stay open and
// loop while a writer appends, cuts and restores, and a file that shrinks or
// grows under an open reader. Whatever the moment, an open either works or
// fails with a status, and every value a read delivers is the value the
// complete recording holds at that position.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QXDataReader.h"
#include "RobustnessFixture.h"

namespace {

using qxrobust::Kind;

constexpr int kValues = 600;  // values read per channel from position 0

// The single text values of a recording, read through the text list: the
// text or, when the read failed, its status.
struct Texts {
    std::vector<std::string> text;
    std::vector<int> status;
};

Texts ReadTexts(CQXDataReader& reader) {
    Texts out;
    std::vector<QXChannel> list(size_t(reader.QXGetTextChannelListCount()));
    if (!list.empty()) reader.QXGetTextChannelList(list.data());
    for (const QXChannel& ch : list) {
        // Marked, so that a read that fails is seen to write nothing.
        const std::string mark(size_t(std::max(ch.array_size, 1)), '#');
        std::vector<char> text(mark.begin(), mark.end());
        text.push_back(0);
        double t = 0;
        int status = 0;
        try {
            reader.QXGetTextValues(ch.index, 0, 1, text.data(), &t);
        } catch (const DataReaderLibException& e) {
            status = int(e.status);
            // 99: the failed read wrote into the text.
            if (std::string(text.data()) != mark) status = 99;
        }
        out.text.push_back(status == 0 ? std::string(text.data()) : std::string());
        out.status.push_back(status);
    }
    return out;
}

// The values and time stamps a reader delivers: per channel of the channel
// list, the first kValues positions; NaN where the read wrote nothing.
struct Seen {
    int openStatus = 0;
    std::vector<int> channels;
    std::vector<int64_t> counts;
    std::vector<std::vector<double>> values, times;
    std::vector<int> readStatuses;  // per channel; 0: the read worked
    // Per channel, the first kRecords statistics records (time, average,
    // minimum, maximum, RMS each); NaN where the read wrote nothing.
    std::vector<std::vector<double>> reduced;
    Texts texts;
};

constexpr int kRecords = 40;

Seen Read(CQXDataReader& reader) {
    Seen s;
    std::vector<QXChannel> list(size_t(reader.QXGetChannelListCount()));
    if (!list.empty()) reader.QXGetChannelList(list.data());
    for (const QXChannel& ch : list) {
        s.channels.push_back(ch.index);
        std::vector<double> v(kValues, NAN), t(kValues, NAN);
        int status = 0;
        int64_t n = -1;
        try {
            n = reader.QXGetSamplesCount(ch.index);
            reader.QXGetScaledSamples(ch.index, 0, kValues, v.data(), t.data());
        } catch (const DataReaderLibException& e) {
            status = int(e.status);
        }
        s.counts.push_back(n);
        s.values.push_back(v);
        s.times.push_back(t);
        s.readStatuses.push_back(status);
        std::vector<QXReducedValue> records(kRecords, QXReducedValue{NAN, NAN, NAN, NAN, NAN});
        try {
            reader.QXGetReducedValues(ch.index, 0, kRecords, records.data());
        } catch (const DataReaderLibException&) {
            // Statuses of the reads are judged by the sample reads; a
            // record that is not there stays NaN.
        }
        std::vector<double> r;
        for (const QXReducedValue& x : records) r.insert(r.end(), {x.time_stamp, x.ave, x.min, x.max, x.rms});
        s.reduced.push_back(r);
    }
    s.texts = ReadTexts(reader);
    return s;
}

Seen OpenAndRead(const std::string& path) {
    CQXDataReader reader;
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    QXFileInfo info;
    try {
        reader.QXOpenDataFile(name.data(), &info);
    } catch (const DataReaderLibException& e) {
        Seen s;
        s.openStatus = int(e.status);
        return s;
    }
    Seen s = Read(reader);
    reader.QXCloseDataFile();
    return s;
}

bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Every value delivered in `got` is the complete recording's value at that
// position, with its time stamp; a channel's count never exceeds the
// complete count. Reports the first difference.
::testing::AssertionResult OnlyWrittenValues(const Seen& got, const Seen& full) {
    if (got.openStatus != 0) return ::testing::AssertionSuccess();
    if (got.channels.size() > full.channels.size())
        return ::testing::AssertionFailure() << got.channels.size() << " channels, the complete file has "
                                             << full.channels.size();
    for (size_t c = 0; c < got.channels.size(); ++c) {
        if (got.channels[c] != full.channels[c])
            return ::testing::AssertionFailure() << "channel " << c << " has index " << got.channels[c];
        if (got.counts[c] > full.counts[c])
            return ::testing::AssertionFailure() << "channel " << got.channels[c] << ": " << got.counts[c]
                                                 << " samples, the complete file has " << full.counts[c];
        for (int i = 0; i < kValues; ++i) {
            const double v = got.values[c][size_t(i)], t = got.times[c][size_t(i)];
            if (std::isnan(v) && std::isnan(t)) continue;
            if (!Same(v, full.values[c][size_t(i)]) || !Same(t, full.times[c][size_t(i)]))
                return ::testing::AssertionFailure()
                       << "channel " << got.channels[c] << " position " << i << ": " << v << " at " << t
                       << ", written " << full.values[c][size_t(i)] << " at " << full.times[c][size_t(i)];
        }
        // A statistics record is there whole, as written, or not at all.
        for (size_t i = 0; i < got.reduced[c].size(); i += 5) {
            bool none = true;
            for (size_t j = i; j < i + 5; ++j) none = none && std::isnan(got.reduced[c][j]);
            if (none) continue;
            for (size_t j = i; j < i + 5; ++j)
                if (!Same(got.reduced[c][j], full.reduced[c][j]))
                    return ::testing::AssertionFailure() << "channel " << got.channels[c] << " record " << i / 5
                                                         << ": " << got.reduced[c][j] << ", written "
                                                         << full.reduced[c][j];
        }
    }
    // A single text reads whole, as written, or fails as corrupt.
    if (got.texts.text.size() > full.texts.text.size())
        return ::testing::AssertionFailure() << got.texts.text.size() << " texts, the complete file has "
                                             << full.texts.text.size();
    for (size_t i = 0; i < got.texts.text.size(); ++i) {
        const int status = got.texts.status[i];
        if (status != int(qxFileCorrupt) && !(status == 0 && got.texts.text[i] == full.texts.text[i]))
            return ::testing::AssertionFailure() << "text " << i << ": status " << status << ", \""
                                                 << got.texts.text[i] << "\", written \"" << full.texts.text[i]
                                                 << "\"";
    }
    return ::testing::AssertionSuccess();
}

// Everything read is what the complete file gives.
void ExpectSame(const Seen& got, const Seen& full) {
    EXPECT_EQ(got.openStatus, 0);
    EXPECT_EQ(got.channels, full.channels);
    EXPECT_EQ(got.counts, full.counts);
    EXPECT_EQ(got.readStatuses, full.readStatuses);
    EXPECT_EQ(got.texts.status, full.texts.status);
    EXPECT_EQ(got.texts.text, full.texts.text);
    if (got.channels != full.channels) return;
    for (size_t ch = 0; ch < full.values.size(); ++ch) {
        for (int i = 0; i < kValues; ++i)
            EXPECT_TRUE(Same(got.values[ch][size_t(i)], full.values[ch][size_t(i)]) &&
                        Same(got.times[ch][size_t(i)], full.times[ch][size_t(i)]))
                << "channel " << full.channels[ch] << " position " << i;
        for (size_t i = 0; i < full.reduced[ch].size(); ++i)
            EXPECT_TRUE(Same(got.reduced[ch][i], full.reduced[ch][i])) << "channel " << full.channels[ch] << " record "
                                                                       << i / 5;
    }
}

std::string Label(Kind k, bool zip) { return std::string(qxrobust::KindName(k)) + (zip ? " zip" : " multi-stream"); }

// A writer appends the file in steps (the kit's bytes, in file order) while
// this thread opens it again and again; then every prefix at a fixed set of
// cut points is opened as well, so the test does not hang on scheduling.
TEST(GrowingFiles, OpensWhileAWriterAppendsShowOnlyWrittenValues) {
    qxkit::TempDir dir("qxgrow");
    for (Kind k : {Kind::Sync, Kind::Async, Kind::Mixed}) {
        for (bool zip : {false, true}) {
            SCOPED_TRACE(Label(k, zip));
            qxrobust::Container c;
            c.zip = zip;
            qxkit::Recording rec = qxrobust::MakeRecording(k);
            const qxkit::Bytes whole = qxrobust::BuildFile(rec, c, dir.file(std::string("scratch") + c.Extension()));
            const std::string complete = dir.file(std::string("complete") + c.Extension());
            qxkit::WriteBytes(complete, whole);
            const Seen full = OpenAndRead(complete);
            ASSERT_EQ(full.openStatus, 0);

            const std::set<int> allowed = zip ? std::set<int>{0, 2, 4, 7} : std::set<int>{0, 4};
            const std::string growing = dir.file(std::string("growing") + c.Extension());
            {
                const int fd = ::open(growing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ASSERT_GE(fd, 0);
                std::atomic<bool> done{false};
                std::thread writer([&] {
                    const size_t step = whole.size() / 40 + 1;
                    for (size_t at = 0; at < whole.size(); at += step) {
                        const size_t n = std::min(step, whole.size() - at);
                        if (::write(fd, whole.data() + at, n) != ssize_t(n)) break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    done = true;
                });
                int opens = 0;
                while (!done || opens == 0) {
                    const Seen s = OpenAndRead(growing);
                    EXPECT_TRUE(allowed.count(s.openStatus)) << "open status " << s.openStatus;
                    EXPECT_TRUE(OnlyWrittenValues(s, full));
                    ++opens;
                }
                writer.join();
                ::close(fd);
            }
            const Seen last = OpenAndRead(growing);
            EXPECT_EQ(last.openStatus, 0);
            EXPECT_EQ(last.counts, full.counts);

            for (size_t cut = 0; cut < whole.size(); cut += whole.size() / 60 + 1) {
                qxkit::WriteBytes(growing, qxkit::Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
                const Seen s = OpenAndRead(growing);
                EXPECT_TRUE(allowed.count(s.openStatus)) << "cut at " << cut << ": open status " << s.openStatus;
                EXPECT_TRUE(OnlyWrittenValues(s, full)) << "cut at " << cut;
            }
        }
    }
}

// The file under an open reader is cut short, emptied, then written again
// in full: each read (samples, statistics records, single texts) gives the
// written values or a status, and once the bytes are back the values are
// all there again.
TEST(GrowingFiles, FileShrinkingOrGrowingUnderAnOpenReader) {
    qxkit::TempDir dir("qxshrink");
    for (Kind k : {Kind::Sync, Kind::Async, Kind::Single, Kind::Mixed, Kind::Reduced}) {
        for (bool zip : {false, true}) {
            SCOPED_TRACE(Label(k, zip));
            qxrobust::Container c;
            c.zip = zip;
            qxkit::Recording rec = qxrobust::MakeRecording(k);
            const qxkit::Bytes whole = qxrobust::BuildFile(rec, c, dir.file(std::string("scratch") + c.Extension()));
            const std::string path = dir.file(std::string("file") + c.Extension());
            qxkit::WriteBytes(path, whole);

            CQXDataReader reader;
            std::vector<char> name(path.begin(), path.end());
            name.push_back(0);
            QXFileInfo info;
            reader.QXOpenDataFile(name.data(), &info);
            const Seen full = Read(reader);

            for (size_t keep : {whole.size() * 3 / 4, whole.size() / 2, whole.size() / 5, size_t(0)}) {
                SCOPED_TRACE("cut to " + std::to_string(keep));
                ASSERT_EQ(::truncate(path.c_str(), off_t(keep)), 0);
                const Seen s = Read(reader);
                // A read works as before (a CAN message channel is still refused
                // as such) or finds the data gone.
                for (size_t ch = 0; ch < s.readStatuses.size(); ++ch)
                    EXPECT_TRUE(s.readStatuses[ch] == full.readStatuses[ch] || s.readStatuses[ch] == int(qxFileCorrupt))
                        << "channel " << s.channels[ch] << ": status " << s.readStatuses[ch];
                EXPECT_TRUE(OnlyWrittenValues(s, full));
            }
            qxkit::WriteBytes(path, whole);
            const Seen again = Read(reader);
            EXPECT_EQ(again.readStatuses, full.readStatuses);
            EXPECT_TRUE(OnlyWrittenValues(again, full));
            ExpectSame(again, full);
            reader.QXCloseDataFile();
        }
    }
}

// Readers that stay open loop over their reads while a writer appends the
// file in steps (the kit's bytes in file order) and then cuts it back and
// restores it. A reader that could not open yet tries again. Each read
// gives the values of the complete recording or nothing; once the file is
// whole, a reader opened then reads every value.
TEST(GrowingFiles, OpenReadersLoopWhileAWriterAppendsAndCuts) {
    qxkit::TempDir dir("qxloop");
    constexpr int kReaders = 2;
    for (Kind k : {Kind::Async, Kind::Single, Kind::Mixed}) {
        for (bool zip : {false, true}) {
            SCOPED_TRACE(Label(k, zip));
            qxrobust::Container c;
            c.zip = zip;
            qxkit::Recording rec = qxrobust::MakeRecording(k);
            const qxkit::Bytes whole = qxrobust::BuildFile(rec, c, dir.file(std::string("scratch") + c.Extension()));
            const std::string complete = dir.file(std::string("complete") + c.Extension());
            qxkit::WriteBytes(complete, whole);
            const Seen full = OpenAndRead(complete);
            ASSERT_EQ(full.openStatus, 0);
            const std::set<int> allowed = zip ? std::set<int>{2, 4, 7} : std::set<int>{4};

            const std::string path = dir.file(std::string("looped") + c.Extension());
            // Starts with half the file, so that a multi-stream reader
            // usually opens before the writer is done.
            qxkit::WriteBytes(path, qxkit::Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
            std::vector<char> name(path.begin(), path.end());
            name.push_back(0);
            std::atomic<bool> done{false};
            std::vector<std::string> faults[kReaders];
            int reads[kReaders] = {};
            std::vector<std::thread> readers;
            for (int i = 0; i < kReaders; ++i)
                readers.emplace_back([&, i] {
                    CQXDataReader reader;
                    bool open = false;
                    // One pass after the writer is done, so every reader
                    // reads the file whole at least once.
                    for (bool last = false; !last;) {
                        last = done;
                        if (!open) {
                            QXFileInfo info;
                            try {
                                reader.QXOpenDataFile(name.data(), &info);
                                open = true;
                            } catch (const DataReaderLibException& e) {
                                if (!allowed.count(int(e.status)))
                                    faults[i].push_back("open status " + std::to_string(e.status));
                                continue;
                            }
                        }
                        const Seen s = Read(reader);
                        ++reads[i];
                        const ::testing::AssertionResult r = OnlyWrittenValues(s, full);
                        if (!r) faults[i].push_back(r.message());
                    }
                    if (open) reader.QXCloseDataFile();
                });
            {
                const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
                ASSERT_GE(fd, 0);
                const size_t step = whole.size() / 40 + 1;
                for (size_t at = whole.size() / 2; at < whole.size(); at += step) {
                    const size_t n = std::min(step, whole.size() - at);
                    if (::write(fd, whole.data() + at, n) != ssize_t(n)) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                ::close(fd);
                for (size_t keep : {whole.size() / 3, size_t(0)}) {
                    ASSERT_EQ(::truncate(path.c_str(), off_t(keep)), 0);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                qxkit::WriteBytes(path, whole);
                done = true;
            }
            for (std::thread& t : readers) t.join();
            for (int i = 0; i < kReaders; ++i) {
                EXPECT_GT(reads[i], 0) << "reader " << i;
                for (const std::string& f : faults[i]) ADD_FAILURE() << "reader " << i << ": " << f;
            }
            ExpectSame(OpenAndRead(path), full);
        }
    }
}

// Single texts of a file cut under the open reader, at every byte from the
// whole file down to nothing: each text reads whole, as written, or fails as
// corrupt and leaves the caller's text as it was; a text the cut took is
// never an empty text read without error.
// Once the bytes are back, every text reads whole again.
TEST(GrowingFiles, SingleTextsUnderACutAreWholeOrFail) {
    qxkit::TempDir dir("qxtextcut");
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "multi-stream");
        qxrobust::Container c;
        c.zip = zip;
        qxkit::Recording rec = qxrobust::MakeRecording(Kind::Single);
        const qxkit::Bytes whole = qxrobust::BuildFile(rec, c, dir.file(std::string("scratch") + c.Extension()));
        const std::string path = dir.file(std::string("file") + c.Extension());
        qxkit::WriteBytes(path, whole);
        CQXDataReader reader;
        std::vector<char> name(path.begin(), path.end());
        name.push_back(0);
        QXFileInfo info;
        reader.QXOpenDataFile(name.data(), &info);
        const Texts full = ReadTexts(reader);
        ASSERT_GE(full.text.size(), 2u);
        for (size_t i = 0; i < full.text.size(); ++i) {
            ASSERT_EQ(full.status[i], 0);
            ASSERT_FALSE(full.text[i].empty()) << i;
        }
        int failed = 0;
        for (size_t keep = whole.size(); keep-- > 0;) {
            ASSERT_EQ(::truncate(path.c_str(), off_t(keep)), 0);
            const Texts cut = ReadTexts(reader);
            for (size_t i = 0; i < full.text.size(); ++i) {
                EXPECT_TRUE(cut.status[i] == int(qxFileCorrupt) || (cut.status[i] == 0 && cut.text[i] == full.text[i]))
                    << "cut to " << keep << ", text " << i << ": status " << cut.status[i] << ", \"" << cut.text[i]
                    << "\", written \"" << full.text[i] << "\"";
                failed += cut.status[i] != 0;
            }
        }
        // The zip container's members are read from copies made at the
        // open; the multi-stream file is read where it lies.
        if (!zip) {
            EXPECT_GT(failed, 0);
        }
        qxkit::WriteBytes(path, whole);
        const Texts again = ReadTexts(reader);
        EXPECT_EQ(again.status, full.status);
        EXPECT_EQ(again.text, full.text);
        reader.QXCloseDataFile();
    }
}

}  // namespace
