// Synchronous reads of a recording with many storing periods: single values
// at positions all over the recording, and reads of a window of periods,
// must give the value and time the kit stored at that sample, for srDivs 1,
// 2 and 4, whichever channel was read before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileFixture.h"

using qxkit::Channel;
using qxkit::Recording;

TEST(ManyPeriods, EachSampleIsFoundInItsPeriod) {
    Recording rec;
    rec.blockSize = 100;
    rec.sampleRate = 1000.0;
    // 300 periods of 1 to 250 positions, starting anywhere inside a block,
    // with gaps of 0 to 400 positions.
    int64_t at = 3;
    for (int k = 0; k < 300; ++k) {
        const int64_t length = 1 + (k * 37) % 250;
        rec.periods.push_back({at, at + length});
        at += length + (k * 53) % 401;
    }
    int ids[3];
    const int dividers[3] = {1, 2, 4};
    for (int c = 0; c < 3; ++c)
        ids[c] = rec.Sync(Channel("Math;1;" + std::to_string(c)).name("c" + std::to_string(c))
                              .dataType(qxkit::dtFloat32).srDiv(dividers[c]),
                          [c](int64_t x, int) { return double((x * 13 + c) % 4099); });
    enginetest::RecordingFile f(rec, "periods");
    CDataLoadEngine& eng = f.engine();
    ASSERT_EQ(eng.startStopCount, 300);

    for (int round = 0; round < 2; ++round) {
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE("srDiv " + std::to_string(dividers[c]));
            const std::vector<int64_t> pos = rec.SyncPositions(ids[c]);
            ASSERT_EQ(eng.GetSamplesCount(f.ch(ids[c])), int64_t(pos.size()));
            // Every 7th sample alone, the channels taking turns.
            for (size_t i = size_t(round); i < pos.size(); i += 7) {
                double v = -1, t = -1;
                ASSERT_EQ(eng.GetSamples(f.ch(ids[c]), int64_t(i), 1, &v, &t, Scaled), 1) << i;
                ASSERT_EQ(v, rec.StoredValue(ids[c], pos[i])) << i;
                ASSERT_EQ(t, double(pos[i]) / 1000.0) << i;
            }
            // Past the end: nothing.
            double v = -1;
            EXPECT_EQ(eng.GetSamples(f.ch(ids[c]), int64_t(pos.size()), 1, &v, nullptr, Scaled), 0);
            EXPECT_EQ(v, -1);
        }
    }

    // A window of periods: positions count from the window's first period.
    const int first = 117, last = 201;
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE("window, srDiv " + std::to_string(dividers[c]));
        const std::vector<int64_t> all = rec.SyncPositions(ids[c]);
        std::vector<int64_t> inWindow;
        for (int64_t x : all)
            if (x >= rec.periods[first].start && x < rec.periods[last].stop) inWindow.push_back(x);
        ASSERT_EQ(eng.GetSamplesCount(f.ch(ids[c]), first, last), int64_t(inWindow.size()));
        for (size_t i = 0; i < inWindow.size(); i += 5) {
            double v = -1, t = -1;
            ASSERT_EQ(eng.GetSamples(f.ch(ids[c]), int64_t(i), 1, &v, &t, first, last, Scaled), 1) << i;
            ASSERT_EQ(v, rec.StoredValue(ids[c], inWindow[i])) << i;
            ASSERT_EQ(t, double(inWindow[i]) / 1000.0) << i;
        }
        double v = -1;
        EXPECT_EQ(eng.GetSamples(f.ch(ids[c]), int64_t(inWindow.size()), 1, &v, nullptr, first, last, Scaled), 0);
    }
}
