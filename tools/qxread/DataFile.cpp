/*
 * Keeps one data file open for the life of the object and answers questions about its channels.
 * The catalogue is built from the reader on first use; listing, lookup and name suggestions all go
 * through it, while sample counts and rates are asked of the reader for an entry the caller
 * already has.
 */
#include "DataFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "Args.h"
#include "host/Host.h"

namespace qxread {

DataFile::DataFile(const std::string& path) : path_(path) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    reader_.QXOpenDataFile(name.data(), &info_);
    // Set only after the open has returned; when it throws, construction fails and the destructor
    // does not run.
    open_ = true;
}

DataFile::~DataFile() {
    if (open_) {
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // program through std::terminate.
        try {
            reader_.QXCloseDataFile();
        } catch (const std::exception&) {
            // Nothing useful can be done while the program ends.
        }
    }
}

const qxhost::ChannelCatalogue& DataFile::catalogue() {
    if (!catalogue_) catalogue_.emplace(reader_, qxhost::ChannelCatalogue::WithHeaderEntries);
    return *catalogue_;
}

const std::vector<ChannelEntry>& DataFile::channels() { return catalogue().entries(); }

namespace {

std::string Folded(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Edits (insertions, deletions, substitutions) between two texts, counted
// up to `limit` + 1.
size_t EditDistance(const std::string& a, const std::string& b, size_t limit) {
    // The length difference is the least number of edits possible, so a pair beyond the limit
    // needs no table.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // One row stands in for the full table; diag keeps the upper left value, which the
        // previous step has overwritten in the row.
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> DataFile::closestNames(const std::string& key) {
    // A name that differs only in letter case comes first; then the names
    // within a few edits, nearest first, at most three in all.
    const std::string k = Folded(key);
    // A key of up to 8 bytes allows 2 edits, one of 12 bytes allows 4.
    const size_t limit = std::max<size_t>(2, k.size() / 3);
    std::vector<std::pair<size_t, std::string>> near;
    for (const ChannelEntry& c : channels()) {
        const std::string n = Folded(c.name);
        const size_t d = n == k ? 0 : EditDistance(n, k, limit);
        if (d <= limit) near.emplace_back(d, c.name);
    }
    // The sort is stable, so names at equal distance keep their catalogue order.
    std::stable_sort(near.begin(), near.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> names;
    for (const auto& n : near) {
        if (names.size() == 3) break;
        if (std::find(names.begin(), names.end(), n.second) == names.end()) names.push_back(n.second);
    }
    return names;
}

const ChannelEntry& DataFile::find(const std::string& key) {
    if (const ChannelEntry* c = catalogue().find(key)) return *c;
    long v = 0;
    // Reached only when the exact lookup failed. A key that reads as an index gets its own
    // message, without name suggestions.
    if (qxhost::ChannelCatalogue::ParseIndex(key, &v))
        throw ToolError("no channel with index " + key + " ('qxread channels FILE' lists the indexes)");
    std::string message = "no channel named '" + key + "'";
    const std::vector<std::string> near = closestNames(key);
    for (size_t i = 0; i < near.size(); ++i) message += (i == 0 ? "; did you mean '" : ", '") + near[i] + "'";
    message += near.empty() ? " ('qxread channels FILE' lists the names)" : "? (names are exact)";
    throw ToolError(message);
}

int64_t DataFile::sampleCount(const ChannelEntry& c) {
    if (c.isText()) return reader_.QXGetTextValuesCount(c.index());
    return reader_.QXGetSamplesCount(c.index());
}

double DataFile::rate(const ChannelEntry& c) {
    if (c.list != ListKind::Channel || reader_.QXGetTriggerDataTriggerCountF() < 1) return NAN;
    return qxhost::Host(reader_).ChannelRate(c.index());
}

}  // namespace qxread
