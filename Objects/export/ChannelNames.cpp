// Unique, valid names of channels in the output files.
#include <cctype>
#include <set>

#include "Writers.h"

namespace qxexport {

namespace {

// Adds "<sep>N" (N = 2, 3, ...) until the name is not taken, keeping the
// result within maxLength.
std::string Unique(const std::string& base, const std::set<std::string>& taken, const std::string& sep,
                   size_t maxLength) {
    if (!taken.count(base)) return base;
    for (int n = 2;; ++n) {
        const std::string suffix = sep + std::to_string(n);
        std::string stem = base.substr(0, maxLength > suffix.size() ? maxLength - suffix.size() : 0);
        if (!taken.count(stem + suffix)) return stem + suffix;
    }
}

}  // namespace

std::vector<std::string> Hdf5Names(const std::vector<ExportChannel>& channels) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const ExportChannel& c : channels) {
        std::string n = c.name;
        bool changed = false;
        for (char& ch : n)
            if (ch == '/') ch = '_', changed = true;
        if (n.empty() || n == "." || n == "..") n = "channel", changed = true;
        // A name that had to change, or that an earlier channel has, gets the
        // first free suffix "~N" (from 1 for changed names, 2 for repeats).
        if (changed || taken.count(n))
            for (int k = changed ? 1 : 2;; ++k)
                if (!taken.count(n + "~" + std::to_string(k))) {
                    n += "~" + std::to_string(k);
                    break;
                }
        taken.insert(n);
        names.push_back(n);
    }
    return names;
}

std::vector<std::string> MatlabNames(const std::vector<ExportChannel>& channels) {
    static const std::set<std::string> reserved = {
        "break", "case", "catch", "classdef", "continue", "else", "elseif", "end", "for", "function", "global",
        "if", "otherwise", "parfor", "persistent", "return", "spmd", "switch", "try", "while",
        // the file's own variables
        "channel_names", "events", "header", "info"};
    constexpr size_t kMaxLength = 63;
    std::vector<std::string> names;
    std::set<std::string> taken(reserved);
    for (const ExportChannel& c : channels) {
        std::string n;
        for (unsigned char ch : c.name) n += std::isalnum(ch) && ch < 0x80 ? char(ch) : '_';
        if (n.empty() || !std::isalpha(static_cast<unsigned char>(n[0]))) n = "ch_" + n;
        if (n.size() > kMaxLength) n.resize(kMaxLength);
        n = Unique(n, taken, "_", kMaxLength);
        taken.insert(n);
        names.push_back(n);
    }
    return names;
}

}  // namespace qxexport
