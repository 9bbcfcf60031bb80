/*
 * Turns the command line into one Args value and splits comma-separated lists. ParseArgs walks the
 * arguments once from left to right, sends each to the positionals or to an option, and refuses an
 * option the calling command did not list even when the parser knows it. A later use of an option
 * overwrites the earlier one. Bad input is thrown as UsageError.
 */
#include "Args.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace qxread {

static int64_t ParseCount(const std::string& opt, const std::string& v, int64_t min) {
    char* end = nullptr;
    errno = 0;
    long long n = v.empty() ? 0 : std::strtoll(v.c_str(), &end, 10);
    // The empty test comes first because end is still null then. strtoll stops at the first
    // character it cannot use, so 12x leaves end on x and is refused; errno catches a value too
    // large for long long.
    if (v.empty() || *end != '\0' || errno != 0 || n < min)
        throw UsageError(opt + " needs a whole number" + (min > 0 ? " above 0" : " of 0 or more") + ", not '" + v +
                         "'");
    return n;
}

Args ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& allowed) {
    Args a;
    auto isAllowed = [&](const std::string& o) { return std::find(allowed.begin(), allowed.end(), o) != allowed.end(); };
    for (int i = first; i < argc; ++i) {
        std::string s = argv[i];
        if (s == "--help" || s == "-h") {
            a.help = true;
            continue;
        }
        // Negative numbers are arguments (channel indexes), not options.
        const bool negativeNumber = s.size() >= 2 && s[0] == '-' && std::isdigit(static_cast<unsigned char>(s[1]));
        // A lone dash is positional; a double dash passes on to the next test.
        if (s.size() < 2 || s[0] != '-' || negativeNumber) {
            a.positional.push_back(s);
            continue;
        }
        if (s == "--") {
            for (++i; i < argc; ++i) a.positional.push_back(argv[i]);
            break;
        }
        std::string value;
        bool inlineValue = false;
        // Only long options split, at the first equals sign: --output=a=b gives the value a=b.
        if (size_t eq = s.find('='); s.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = s.substr(eq + 1);
            s = s.substr(0, eq);
            inlineValue = true;
        }
        if (!isAllowed(s)) throw UsageError("unknown option " + s);
        // Takes the next argument by advancing i, so it must run once per option. A leading dash
        // does not stop it: --from -3 reaches ParseCount and fails its minimum of 0.
        auto needValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= argc) throw UsageError(s + " needs a value");
            return argv[++i];
        };
        auto noValue = [&]() {
            if (inlineValue) throw UsageError(s + " takes no value");
        };
        // hasFrom and hasCount tell an explicit 0 from an option not given. The chunk is capped at
        // 16777216 before it is narrowed to int.
        if (s == "--json") noValue(), a.json = true;
        else if (s == "--raw") noValue(), a.raw = true;
        else if (s == "--long") noValue(), a.longForm = true;
        else if (s == "--from") a.from = ParseCount(s, needValue(), 0), a.hasFrom = true;
        else if (s == "--count") a.count = ParseCount(s, needValue(), 0), a.hasCount = true;
        else if (s == "--chunk") a.chunk = int(std::min<int64_t>(ParseCount(s, needValue(), 1), 1 << 24));
        else if (s == "-o" || s == "--output") a.output = needValue();
        else if (s == "--channels") a.channelList = needValue();
        else if (s == "--format") {
            a.format = needValue();
            if (a.format != "hdf5" && a.format != "mat" && a.format != "csv")
                throw UsageError("--format takes hdf5, mat or csv, not '" + a.format + "'");
        } else if (s == "--time") {
            const std::string v = needValue();
            if (v != "absolute" && v != "relative")
                throw UsageError("--time takes absolute or relative, not '" + v + "'");
            a.absoluteTime = v == "absolute";
        } else if (s == "--reduced" || s == "--level") {
            const std::string v = needValue();
            if (v.size() != 1 || v[0] < '0' || v[0] > '5')
                throw UsageError(s + " takes an IB level from 0 to 5, not '" + v + "'");
            (s == "--level" ? a.level : a.reducedLevel) = v[0] - '0';
        }
        else if (s == "--no-compress") noValue(), a.noCompress = true;
        else if (s == "--strict") noValue(), a.strict = true;
        else if (s == "--port") {
            const int64_t port = ParseCount(s, needValue(), 0);
            if (port > 65535) throw UsageError("--port takes a port from 0 to 65535");
            a.port = int(port);
        }
        else if (s == "--no-browser") noValue(), a.noBrowser = true;
        else throw UsageError("unknown option " + s);
    }
    return a;
}

std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> r;
    size_t at = 0;
    // For a,,b the start moves 0, 2, 3, 5: the empty item at 2 is skipped, and 5 is past the size
    // 4, which ends the loop.
    while (at <= s.size()) {
        size_t comma = s.find(',', at);
        if (comma == std::string::npos) comma = s.size();
        if (comma > at) r.push_back(s.substr(at, comma - at));
        at = comma + 1;
    }
    return r;
}

}  // namespace qxread
