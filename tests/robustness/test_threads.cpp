// Readers in several threads of one host program: every thread constructs its
// own reader (all at once), opens the same or a different recording (multi-
// stream file or zip container) and reads everything; the result of every
// read equals what one thread alone reads. Also built with ThreadSanitizer
// (make tsan).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QXDataReader.h"
#include "Recordings.h"

namespace {

constexpr int kThreads = 8;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 2;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr int kRounds = 2;
#else
constexpr int kRounds = 6;
#endif
#else
constexpr int kRounds = 6;
#endif

// Everything read from one file, as text: channels with their names and
// sample counts, every scaled sample and time stamp (up to a bound per
// channel), text values, reduced values and the event log. A query that
// fails adds its status, so that failures must agree as well.
std::string ReadAll(const std::string& path) {
    std::ostringstream out;
    out.precision(17);
    CQXDataReader reader;
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    QXFileInfo info;
    try {
        reader.QXOpenDataFile(name.data(), &info);
    } catch (const DataReaderLibException& e) {
        out << "open failed " << e.status;
        return out.str();
    }
    out << info.sample_rate << ' ' << info.duration << '\n';
    auto guarded = [&](auto&& query) {
        try {
            query();
        } catch (const DataReaderLibException& e) {
            out << " status " << e.status;
        }
    };
    std::vector<QXChannel> channels(size_t(reader.QXGetChannelListCount()));
    if (!channels.empty()) reader.QXGetChannelList(channels.data());
    for (const QXChannel& ch : channels) {
        out << ch.index << ' ' << ch.name << ':';
        guarded([&] {
            const int64_t n = std::min<int64_t>(reader.QXGetSamplesCount(ch.index), 4000);
            out << " n=" << n;
            std::vector<double> v(500), t(500);
            for (int64_t p = 0; p < n; p += 500) {
                const int c = int(std::min<int64_t>(500, n - p));
                std::fill(v.begin(), v.end(), -1.0);
                reader.QXGetScaledSamples(ch.index, p, c, v.data(), t.data());
                for (int i = 0; i < c; ++i) out << ' ' << v[size_t(i)] << '@' << t[size_t(i)];
            }
        });
        guarded([&] {
            int count = 0;
            double interval = 0;
            reader.QXGetReducedValuesCount(ch.index, &count, &interval);
            count = std::min(count, 200);
            out << " reduced " << count << '/' << interval;
            std::vector<QXReducedValue> r(size_t(std::max(count, 1)));
            if (count > 0) reader.QXGetReducedValues(ch.index, 0, count, r.data());
            for (int i = 0; i < count; ++i)
                out << ' ' << r[size_t(i)].time_stamp << ',' << r[size_t(i)].min << ',' << r[size_t(i)].max;
        });
        out << '\n';
    }
    std::vector<QXChannel> texts(size_t(reader.QXGetTextChannelListCount()));
    if (!texts.empty()) reader.QXGetTextChannelList(texts.data());
    for (const QXChannel& ch : texts) {
        guarded([&] {
            const int64_t n = std::min<int64_t>(reader.QXGetTextValuesCount(ch.index), 20);
            std::vector<char> text(size_t(std::max<int64_t>(n, 1)) * 1024, 0);
            std::vector<double> t(size_t(std::max<int64_t>(n, 1)));
            if (n > 0) reader.QXGetTextValues(ch.index, 0, int(n), text.data(), t.data());
            out << "text " << ch.index << ' ' << text.data() << '\n';
        });
    }
    std::vector<QXEvent> events(size_t(reader.QXGetEventListCount()));
    if (!events.empty()) reader.QXGetEventList(events.data());
    for (const QXEvent& e : events) out << "event " << e.event_type << ' ' << e.time_stamp << ' ' << e.event_text << '\n';
    reader.QXCloseDataFile();
    return out.str();
}

// Starts all threads together, so that the readers are constructed and the
// files opened at the same moment.
class StartLine {
public:
    explicit StartLine(int n) : waiting_(n) {}
    void Wait() {
        std::unique_lock<std::mutex> lock(m_);
        if (--waiting_ == 0) {
            cv_.notify_all();
        } else {
            cv_.wait(lock, [&] { return waiting_ == 0; });
        }
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int waiting_;
};

TEST(Threads, ReadersInEightThreadsReadWhatOneThreadReads) {
    qxkit::TempDir dir("qxthreads");
    std::vector<std::string> files;
    using qxrobust::Kind;
    for (Kind k : {Kind::Sync, Kind::Async, Kind::Single, Kind::Mixed}) {
        for (bool zip : {false, true}) {
            qxkit::Recording rec = qxrobust::MakeRecording(k);
            const std::string path = dir.file(std::string(qxrobust::KindName(k)) + (zip ? ".qaz" : ".dat"));
            if (zip)
                rec.WriteZip(path);
            else
                rec.WriteMultiStream(path);
            files.push_back(path);
        }
    }
    std::vector<std::string> expected;
    for (const std::string& f : files) {
        expected.push_back(ReadAll(f));
        ASSERT_EQ(expected.back().find("open failed"), std::string::npos) << f;
    }

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Even rounds: all threads on the same file (its two containers
        // alternately); odd rounds: every thread on a different file.
        std::vector<size_t> pick(kThreads);
        for (int i = 0; i < kThreads; ++i)
            pick[size_t(i)] = round % 2 == 0 ? size_t((round / 2 % 4) * 2 + i % 2) : size_t((i + round) % files.size());
        std::vector<std::string> got(kThreads);
        StartLine start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.Wait();
                got[size_t(i)] = ReadAll(files[pick[size_t(i)]]);
            });
        for (auto& t : threads) t.join();
        for (int i = 0; i < kThreads; ++i)
            EXPECT_TRUE(got[size_t(i)] == expected[pick[size_t(i)]])
                << "thread " << i << " read " << files[pick[size_t(i)]] << " differently";
    }
}

}  // namespace
