// Opens a data file through the public reader API and asks for everything it
// offers: channel lists, header entries, events, measurement information,
// raw streams and, per channel, properties, array axes, counts and a bounded
// read of samples in every form, text values, binary samples and reduced
// values, then the flat functions. Used by the robustness tests and by the
// fuzz target and its replay driver.
//
// Every read is bounded, so that a damaged file that claims 2^40 samples or
// a million channels does not make the walk run for ever: a few thousand
// values per channel from the start and before the end, a cap on the
// channels, events, triggers and axis values visited.
//
// A DataReaderLibException ends the open (reported in openStatus) or the one
// query that threw it (counted in queryStatuses; the walk goes on with the
// next query). Anything else that is thrown (std::bad_alloc, a standard
// library error, a huge allocation refused by AllocationLimit) passes to
// the caller: the library throws nothing but its own exceptions.
#ifndef QX_TESTS_ROBUSTNESS_READEVERYTHING_H
#define QX_TESTS_ROBUSTNESS_READEVERYTHING_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qxrobust {

struct Limits {
    int headValues = 1000;       // values read from position 0 of each channel
    int tailValues = 200;        // values read up to the last position
    int chunk = 300;             // values per read call
    int maxChannels = 300;       // channels walked in full
    int maxItems = 64;           // list items asked for one by one
    int maxEvents = 200;         // events asked for one by one
    int maxTriggers = 6;         // storing periods walked by the trigger functions
    int maxAxisValues = 8;       // axis positions asked for, from each end
    int64_t maxArraySize = 1 << 16;  // channels with larger arrays are not read
    int64_t maxStreamBytes = 64 << 20;  // larger raw streams are reported and not copied
};

struct Outcome {
    int openStatus = 0;  // 0: the file opened; else the status it failed with
    std::string openMessage;
    std::map<int, int> queryStatuses;          // status -> number of queries that threw it
    std::map<int, std::string> queryMessages;  // status -> first message seen
    // Things a careful host would trip over although nothing was thrown:
    // negative counts, absurd array sizes, streams larger than the file.
    std::vector<std::string> anomalies;
    int channels = 0;     // channel indexes found
    int64_t values = 0;   // values asked for
    int events = 0;

    bool opened() const { return openStatus == 0; }
    // "open 4" or "ok [4 x3, 1 x2]": for traces.
    std::string Summary() const;
};

Outcome ReadEverything(const std::string& path, const Limits& limits = Limits());

// Statuses a damaged file may end in. Opening: the file is corrupt (4), and
// for a zip container also the archive cannot be opened (2) or a member
// cannot be extracted (7). A query of an opened file: corrupt data (4),
// besides the answers a sound file gives as well: a stream or value that is
// not there (1), a payload larger than the caller's buffer (5), an IB level
// below a channel's first level (9), a CAN message channel read as values
// (10).
inline const std::set<int>& OpenStatuses(bool zip) {
    static const std::set<int> multi = {0, 4}, archive = {0, 2, 4, 7};
    return zip ? archive : multi;
}
inline const std::set<int>& QueryStatuses() {
    static const std::set<int> s = {1, 4, 5, 9, 10};
    return s;
}
// A sound file answers queries with these only.
inline const std::set<int>& SoundFileStatuses() {
    static const std::set<int> s = {1, 9, 10};
    return s;
}

}  // namespace qxrobust

#endif
