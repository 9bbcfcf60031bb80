// Reads of the stored streams that fail part way (a file cut and restored
// under the reader, a short read of a network file system): one read fails
// at each point of an asynchronous read in turn, and the read delivers the
// values of the positions asked for, fewer of them, but never values at
// positions that are not theirs; a count never counts more than is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "FileFixture.h"

using namespace enginetest;
using qxkit::AsyncValue;
using qxkit::Channel;
using qxkit::Recording;

namespace {

constexpr double kSentinel = -777.0;

// Counts the reads of every stream lent through a FailingContainer and
// makes one of them fail.
struct ReadFault {
    long reads = 0;
    long failAt = 0;  // 0: none fails; n: the n-th read counted fails
    bool Fails() { return ++reads == failAt; }
};

// A stream that reads through another one; the read its fault picks copies
// half of its bytes and fails.
class FailingStream : public CBaseStream {
public:
    FailingStream(CBaseStream* inner, ReadFault* fault) : inner(inner), fault(fault) {}
    int64_t Seek(int64_t offset, EnumSeekOrigin origin) override { return inner->Seek(offset, origin); }
    int32_t Write(const void*, int32_t) override { return 0; }
    int32_t Read(void* data, int32_t count) override {
        if (!fault->Fails()) return inner->Read(data, count);
        inner->Read(data, count / 2);
        return -1;
    }
    bool ReadAt(int64_t off, void* data, int64_t len) override {
        if (!fault->Fails()) return inner->ReadAt(off, data, len);
        inner->ReadAt(off, data, len / 2);
        return false;
    }
    int64_t Size() override { return inner->Size(); }

private:
    CBaseStream* inner;
    ReadFault* fault;
};

// The streams of an opened container, each through a FailingStream.
class FailingContainer : public CStreamContainer {
public:
    FailingContainer(CStreamContainer* inner, ReadFault* fault) : inner(inner), fault(fault) {
        std::memcpy(headerText, inner->headerText, sizeof headerText);
    }
    void OpenFile(std::string) override {}
    void CloseFile() override {}
    CBaseStream* StreamByCode(const char* code) override {
        CBaseStream* s = inner->StreamByCode(code);
        if (!s) return nullptr;
        std::unique_ptr<FailingStream>& w = streams[code];
        if (!w) w = std::make_unique<FailingStream>(s, fault);
        return w.get();
    }
    int32_t GetFileVersionInt() override { return inner->GetFileVersionInt(); }

private:
    CStreamContainer* inner;
    ReadFault* fault;
    std::map<std::string, std::unique_ptr<FailingStream>> streams;
};

// Values every 23.7 ms from 3 ms on, also between the storing periods.
std::vector<AsyncValue> Ticks(double until, int components) {
    std::vector<AsyncValue> v;
    int i = 0;
    for (double t = 0.003; t < until; t += 0.0237, ++i) {
        AsyncValue a{t, {}};
        for (int c = 0; c < components; ++c) a.v.push_back(double((i * 5 + c) % 211) - 100.0);
        v.push_back(a);
    }
    return v;
}

}  // namespace

TEST(FailedReads, AsyncReadsNeverDeliverValuesAtOtherPositions) {
    struct Case {
        const char* name;
        int arraySize;
        bool own;
    } cases[] = {{"array of 4 in shared IB records", 4, false},
                 {"shared IB records", 1, false},
                 {"streams of its own", 1, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Recording rec;
        rec.periods = {{0, 1000}, {1500, 2300}, {3005, 4500}};
        rec.Sync(Channel("Math;1;0").name("sync").dataType(qxkit::dtInt16), [](int64_t x, int) { return double(x % 50); });
        Channel c = Channel("Math;1;1").name("a").dataType(qxkit::dtFloat64);
        if (k.arraySize > 1) {
            qxkit::Axis ax;
            ax.size = k.arraySize;
            c.axis(ax);
        }
        const int id = k.own ? rec.OwnAsync(c, Ticks(6.0, k.arraySize)) : rec.Async(c, Ticks(6.0, k.arraySize));
        RecordingFile f(rec, "failing");
        const auto seen = rec.AsyncSeen(id);
        ASSERT_GT(seen.size(), 100u);
        const int n = int(seen.size());
        const size_t A = size_t(k.arraySize);

        // The engine of the opened file, reading through failing streams.
        ReadFault fault;
        FailingContainer failing(f.file->container.get(), &fault);
        CDataLoadEngine& eng = f.engine();
        eng.Clear();
        eng.container = &failing;
        eng.Initiate();
        CQXChannel* ch = f.ch(id);
        std::vector<double> v(static_cast<size_t>(n) * A), t(static_cast<size_t>(n));

        // Positions [from, from + got) hold the written values and times,
        // the positions after them up to `to` are untouched.
        auto check = [&](int from, int64_t got, int to) {
            ASSERT_GE(got, 0);
            ASSERT_LE(got, to - from);
            for (int i = from; i < to; ++i) {
                const bool delivered = i < from + got;
                ASSERT_DOUBLE_EQ(t[size_t(i)], delivered ? seen[size_t(i)].time : kSentinel) << "position " << i;
                for (size_t a = 0; a < A; ++a)
                    ASSERT_DOUBLE_EQ(v[size_t(i) * A + a], delivered ? seen[size_t(i)].v[a] : kSentinel)
                        << "position " << i << " element " << a;
            }
        };
        auto readAll = [&] {
            std::fill(v.begin(), v.end(), kSentinel);
            std::fill(t.begin(), t.end(), kSentinel);
            return eng.GetSamples(ch, 0, n, v.data(), t.data(), Scaled);
        };

        // Reads of 7 positions one after the other, each continuing where
        // the one before ended.
        auto readInSteps = [&] {
            std::fill(v.begin(), v.end(), kSentinel);
            std::fill(t.begin(), t.end(), kSentinel);
            for (int p = 0; p < n; p += 7) {
                const int m = std::min(7, n - p);
                check(p, eng.GetSamples(ch, p, m, v.data() + size_t(p) * A, t.data() + p, Scaled), p + m);
            }
        };

        fault = ReadFault{};
        ASSERT_EQ(readAll(), n);
        check(0, n, n);
        const long wholeReads = fault.reads;
        fault = ReadFault{};
        readInSteps();
        const long stepReads = fault.reads;
        ASSERT_GE(wholeReads, 2);
        int shorter = 0;
        for (long at = 1; at <= std::max(wholeReads, stepReads); ++at) {
            SCOPED_TRACE("read " + std::to_string(at) + " fails");
            fault = ReadFault{};
            fault.failAt = at;
            const int64_t got = readAll();
            check(0, got, n);
            shorter += got < n;
            fault = ReadFault{};
            fault.failAt = at;
            readInSteps();
            // Nothing of the failure stays behind.
            fault = ReadFault{};
            ASSERT_EQ(readAll(), n);
            check(0, n, n);
        }
        // The failures are seen: reads that fail deliver fewer values.
        EXPECT_GT(shorter, 0);

        // A count that meets a failing read never counts values the
        // periods do not hold (a host sizes its arrays with it).
        fault = ReadFault{};
        ASSERT_EQ(eng.GetSamplesCount(ch), n);
        const long countReads = fault.reads;
        for (long at = 1; at <= countReads; ++at) {
            fault = ReadFault{};
            fault.failAt = at;
            const int64_t counted = eng.GetSamplesCount(ch);
            EXPECT_GE(counted, 0) << "read " << at << " fails";
            EXPECT_LE(counted, n) << "read " << at << " fails";
        }
    }
}
