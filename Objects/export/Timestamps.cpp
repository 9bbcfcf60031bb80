// Day numbers and seconds as ISO 8601 UTC text.
#include <cmath>
#include <cstdio>

#include "QXExport.h"

namespace qxexport {

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 on the day scale that starts at 1899-12-30
constexpr int64_t kMicrosPerDay = 86400LL * 1000000LL;

// Year, month and day of a count of days since 1970-01-01 (proleptic
// Gregorian calendar).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

// Microseconds since 1970-01-01 00:00 UTC as text; empty outside years 1..9999.
std::string FormatMicros(double micros) {
    // Years 1 and 9999 bound the range; beyond it (or NaN) there is no text.
    if (!(micros > -62135596800.0e6 && micros < 253402300800.0e6)) return "";
    const int64_t us = std::llround(micros);
    int64_t days = us / kMicrosPerDay, rest = us % kMicrosPerDay;
    if (rest < 0) rest += kMicrosPerDay, --days;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    const int64_t secs = rest / 1000000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%06lldZ", (long long)y, m, d,
                  (long long)(secs / 3600), (long long)(secs / 60 % 60), (long long)(secs % 60),
                  (long long)(rest % 1000000));
    return buf;
}

}  // namespace

std::string DaysToIso8601(double days) {
    return FormatMicros((days - kUnixEpochDays) * double(kMicrosPerDay));
}

std::string AbsoluteTimeIso8601(double startDays, double seconds) {
    return FormatMicros((startDays - kUnixEpochDays) * double(kMicrosPerDay) + seconds * 1e6);
}

}  // namespace qxexport
