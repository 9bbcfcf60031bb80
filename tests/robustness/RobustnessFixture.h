// Shared pieces of the robustness tests: reading a damaged file with the
// read-everything walk and judging the outcome, and a tally of the statuses
// seen over many damaged files.
#ifndef QX_TESTS_ROBUSTNESS_FIXTURE_H
#define QX_TESTS_ROBUSTNESS_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "AllocationLimit.h"
#include "ReadEverything.h"
#include "Recordings.h"

#if defined(__SANITIZE_ADDRESS__)
#define QX_HAS_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_HAS_LEAK_CHECK 1
#endif
#endif
#if QX_HAS_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace qxrobust {

// Whether this build runs under AddressSanitizer (fewer damaged variants
// then, to keep the suite quick).
constexpr bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Whether the leak checker finds memory that nothing points to any more;
// false in builds without it. The check does not end the program, so a
// test can say which case leaked.
inline bool LeaksFound() {
#if QX_HAS_LEAK_CHECK
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

// The walk's bounds for damaged files: fewer values under the sanitizers.
inline Limits DamagedLimits() {
    Limits l;
    if (UnderSanitizer()) {
        l.headValues = 300;
        l.tailValues = 100;
        l.chunk = 150;
        l.maxItems = 16;
        l.maxEvents = 32;
    }
    return l;
}

// Tally of outcomes over many damaged variants of one file.
struct Tally {
    std::map<int, int> open;   // open status -> files
    std::map<int, int> query;  // query status -> files in which it occurred
    int files = 0;
    double slowestSeconds = 0;
    std::string slowest;

    void Add(const Outcome& o, double seconds, const std::string& what) {
        ++files;
        ++open[o.openStatus];
        for (const auto& q : o.queryStatuses) ++query[q.first];
        if (seconds > slowestSeconds) {
            slowestSeconds = seconds;
            slowest = what;
        }
    }
    std::string Text() const {
        std::ostringstream s;
        s << files << " files; opened " << (open.count(0) ? open.at(0) : 0);
        for (const auto& o : open)
            if (o.first != 0) s << ", open status " << o.first << " x" << o.second;
        for (const auto& q : query) s << ", query status " << q.first << " in " << q.second;
        s << "; slowest " << slowestSeconds << " s (" << slowest << ")";
        return s.str();
    }
};

// Reads the file with the walk and checks that every failure is one of the
// library's exceptions with an expected status, that nothing else escapes
// and that no anomaly shows. `what` names the damage in failure messages.
inline Outcome ReadDamaged(const std::string& path, bool zip, const std::string& what, Tally* tally = nullptr,
                           const Limits& limits = DamagedLimits()) {
    Outcome o;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        o = ReadEverything(path, limits);
    } catch (const HugeAllocation& e) {
        ADD_FAILURE() << what << ": allocation of " << e.bytes << " bytes";
        return o;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": foreign exception " << typeid(e).name() << ": " << e.what();
        return o;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (tally) tally->Add(o, seconds, what);
    EXPECT_TRUE(OpenStatuses(zip).count(o.openStatus)) << what << ": open status " << o.openStatus << " "
                                                       << o.openMessage;
    for (const auto& q : o.queryStatuses)
        EXPECT_TRUE(QueryStatuses().count(q.first))
            << what << ": query status " << q.first << " (" << o.queryMessages.at(q.first) << ")";
    for (const std::string& a : o.anomalies) ADD_FAILURE() << what << ": " << a << " (" << o.Summary() << ")";
    return o;
}


}  // namespace qxrobust

#endif
