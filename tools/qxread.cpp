// qxread: command-line access to the measurement data files that the
// qxdatareader library reads. Every command opens the file, prints what it
// was asked for and closes it again; failures of the library end the program
// with exit status 1 and one line on stderr, wrong usage with status 2.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "QXDataReader.h"

namespace {

// ---------------------------------------------------------------------------
// Errors of the tool itself (the library reports through its own exceptions)
// ---------------------------------------------------------------------------

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Raised when the tool itself cannot go on, for example when no channel matches a key or an output
// file cannot be written. main handles it in its general std::exception branch, so the exit status
// is 1, whereas a UsageError gives 2 and repeats the synopsis.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Samples asked for in one library read unless --chunk says otherwise. The read buffers are sized
// from this number, so it trades memory against the number of calls.
constexpr int kDefaultChunk = 65536;

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

// Buffered writer over a FILE*; numbers are written in their shortest form
// that reads back to the same double.
class Out {
public:
    // The 4096 bytes above the flush limit let a short append cross the limit without a
    // reallocation. A longer text still fits, because the string grows.
    explicit Out(FILE* f) : f_(f) { buf_.reserve(kFlushAt + 4096); }
    // Lets the commands return without flushing by hand. A write error found here can no longer be
    // asked for through failed(), so a caller that needs the result has to call flush() first. The
    // FILE must still be open at this point.
    ~Out() { flush(); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    Out& str(const std::string& s) { buf_ += s; return maybeFlush(); }
    Out& str(const char* s) { buf_ += s; return maybeFlush(); }
    Out& ch(char c) { buf_ += c; return maybeFlush(); }
    Out& raw(const char* p, size_t n) { buf_.append(p, n); return maybeFlush(); }
    Out& num(double v) {
        // NaN and the infinities get fixed spellings here, so that the text does not depend on how
        // to_chars renders them or the sign of a NaN.
        if (std::isnan(v)) return str("nan");
        if (std::isinf(v)) return str(v > 0 ? "inf" : "-inf");
        // The shortest form of a double has at most 24 characters, as in -2.2250738585072014e-308.
        // The conversion therefore fits and its error code is not looked at.
        char tmp[32];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        buf_.append(tmp, size_t(r.ptr - tmp));
        return maybeFlush();
    }
    // A JSON number; JSON has no NaN or infinity, those become null.
    Out& jnum(double v) {
        if (!std::isfinite(v)) return str("null");
        return num(v);
    }
    Out& integer(int64_t v) {
        // The longest value, -9223372036854775808, takes 20 characters.
        char tmp[24];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        buf_.append(tmp, size_t(r.ptr - tmp));
        return maybeFlush();
    }
    // Hands the collected text to stdio and then makes stdio pass it on. The buffer is emptied
    // even after a failed write, so the same bytes are not sent twice; the failure stays recorded
    // in failed_.
    void flush() {
        if (!buf_.empty()) {
            if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) failed_ = true;
            buf_.clear();
        }
        if (std::fflush(f_) != 0) failed_ = true;
    }
    bool failed() const { return failed_; }

private:
    // Limit in bytes (65536) at which the collected text goes to stdio.
    static constexpr size_t kFlushAt = 1 << 16;
    // Ends each append and returns the writer, which is what makes chained calls such as
    // num(x).ch(',') work. Unlike flush() it leaves stdio's own buffer alone.
    Out& maybeFlush() {
        if (buf_.size() >= kFlushAt) {
            if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) failed_ = true;
            buf_.clear();
        }
        return *this;
    }
    FILE* f_;
    std::string buf_;
    // Set by a failed write and not reset, so one test after the last flush covers all writes
    // before it.
    bool failed_ = false;
};

// Length of the valid UTF-8 sequence at s[i], 0 when it is not valid.
size_t Utf8SeqLen(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3
    // and 11110xxx is 4. For example 0xC3 >> 5 is 6, so two bytes are expected. A continuation
    // byte (10xxxxxx) cannot start a sequence and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is not valid. This test also keeps the loop below
    // from reading past the string.
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    if (n == 2 && c < 0xC2) return 0;  // overlong
    return n;
}

// A JSON string literal. Texts of data files are 8-bit; a byte that is not
// part of a valid UTF-8 sequence is taken as Latin-1 and escaped.
std::string JsonString(const std::string& s) {
    std::string r = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char esc[8];
        // The continue statements in this switch belong to the enclosing for loop. A character
        // with a short escape is thus finished here, and the rest goes on to the range tests
        // below.
        switch (c) {
            case '"': r += "\\\""; ++i; continue;
            case '\\': r += "\\\\"; ++i; continue;
            case '\b': r += "\\b"; ++i; continue;
            case '\f': r += "\\f"; ++i; continue;
            case '\n': r += "\\n"; ++i; continue;
            case '\r': r += "\\r"; ++i; continue;
            case '\t': r += "\\t"; ++i; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            r += esc;
            ++i;
        } else if (c < 0x80) {
            r += char(c);
            ++i;
        } else if (size_t n = Utf8SeqLen(s, i)) {
            // A valid multi-byte sequence is copied as it is and skipped as a whole, so its
            // continuation bytes are not looked at one by one.
            r.append(s, i, n);
            i += n;
        } else {
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            r += esc;
            ++i;
        }
    }
    r += '"';
    return r;
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& s) {
    // Most plain names leave here unchanged. Otherwise the field is put in quotes and each quote
    // inside is doubled: a"b becomes "a""b".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string r = "\"";
    for (char c : s) {
        if (c == '"') r += '"';
        r += c;
    }
    r += '"';
    return r;
}

// Text of a fixed-size, possibly unterminated character field.
std::string FieldText(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// The same spelling as Out::num, but returned as a string, because PrintTable needs the width of
// each cell before it can print.
std::string Num(double v) {
    char tmp[32];
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    return std::string(tmp, r.ptr);
}

// Columns a text takes on a terminal: UTF-8 continuation bytes take none.
size_t DisplayWidth(const std::string& s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Prints rows of cells with aligned columns.
void PrintTable(Out& out, const std::vector<std::vector<std::string>>& rows) {
    // Widths of the columns, gathered from all rows before the first one is printed. Rows may
    // differ in length; the vector grows to the longest.
    std::vector<size_t> w;
    for (const auto& r : rows)
        for (size_t i = 0; i < r.size(); ++i) {
            if (w.size() <= i) w.push_back(0);
            w[i] = std::max(w[i], DisplayWidth(r[i]));
        }
    for (const auto& r : rows) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            // Pads to the column width plus a gap of two blanks: a cell of 3 columns in a column
            // of width 5 gets 4. The width is a maximum over these same cells, so the subtraction
            // cannot go below zero. The last cell is not padded, and blanks left by empty cells at
            // the end are removed afterwards.
            if (i + 1 < r.size()) line.append(w[i] - DisplayWidth(r[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.str(line).ch('\n');
    }
}

// ---------------------------------------------------------------------------
// Names of codes
// ---------------------------------------------------------------------------

const char* DataTypeName(int32_t t) {
    // The position in the table is the type code, so the order must not change. The same codes are
    // used as plain numbers elsewhere: 11 (TextValue) in ChannelEntry::isText and 0 to 8 in
    // WriteRawSample.
    static const char* const names[] = {
        "UInt8",  "Int8",           "Int16",          "UInt16",    "Int32",     "Float32", "Int64",
        "Float64", "UInt32",        "ComplexFloat32", "ComplexFloat64", "TextValue", "BinaryRef",
        "CANMessage", "CANFDMessage", "Bytes8",       "Bytes16",   "Bytes32",   "Bytes64"};
    // Codes come from the data file, so one outside the table is answered with a name instead of
    // an access past its end.
    if (t < 0 || t >= int32_t(sizeof names / sizeof names[0])) return "unknown";
    return names[t];
}

// The codes have gaps, hence a switch and not a table. A code not listed is shown as "unknown";
// the events command prints the number beside the name.
const char* EventTypeName(int32_t t) {
    switch (t) {
        case 1: return "storing start";
        case 2: return "storing stop";
        case 3: return "trigger";
        case 11: return "video start";
        case 12: return "video stop";
        case 20: return "keyboard";
        case 21: return "notice";
        case 22: return "voice";
        case 24: return "module";
        case 25: return "alarm";
        case 26: return "cursor";
        case 27: return "alarm level";
        default: return "unknown";
    }
}

// ---------------------------------------------------------------------------
// The open file and its channels
// ---------------------------------------------------------------------------

enum class ListKind { Channel, Complex, Text, Binary, Header };

// The switch has no default, so a compiler can warn when an enumerator is added without a name.
// The return after it serves a value outside the enumeration.
const char* ListName(ListKind k) {
    switch (k) {
        case ListKind::Channel: return "channel";
        case ListKind::Complex: return "complex";
        case ListKind::Text: return "text";
        case ListKind::Binary: return "binary";
        case ListKind::Header: return "header";
    }
    return "";
}

// One channel with everything the commands need to know about it. DataFile::loadList fills it once
// from the library's record and two property queries; after that it is only read.
struct ChannelEntry {
    QXChannel rec;
    ListKind list;
    int listPos;          // position in its list
    // -1 stands for not known, which kind() reports as "unknown".
    int chType = -1;      // 0 synchronous, 1 asynchronous, 2 single value
    int axes = 0;         // number of array axes
    int sampleBytes = 0;  // stored bytes per sample
    std::string name, unit, description;

    // At least 1 even when the record holds 0 or less, because the result is used as a buffer size
    // and as a stride.
    int arraySize() const { return std::max(1, rec.array_size); }
    // Decides both which count call and which read call fit the channel. Header entries are a
    // mixed list, so for them the data type code has to be looked at.
    bool isText() const { return list == ListKind::Text || (list == ListKind::Header && rec.data_type == 11); }
    // Values written per sample by the scaled and raw reads.
    int valueWidth() const { return (chType == 1 || chType == 2) ? arraySize() : 1; }
    // The list decides first. Only members of the channel list go on to the tests below the
    // switch, where array axes take precedence over chType: a synchronous channel with one axis is
    // reported as "array".
    std::string kind() const {
        switch (list) {
            case ListKind::Text: return "text";
            case ListKind::Binary: return "binary";
            case ListKind::Complex: return "complex";
            case ListKind::Header: return "header entry";
            case ListKind::Channel: break;
        }
        if (axes > 0) return "array";
        switch (chType) {
            case 0: return "synchronous";
            case 1: return "asynchronous";
            case 2: return "single value";
            default: return "unknown";
        }
    }
};

// Owns the open data file: the constructor opens it and the destructor closes it, also when an
// exception passes through a command. The channel lists are read on first demand. References
// returned by find() and channels() stay valid as long as the object lives, because channels_ does
// not change once loaded.
class DataFile {
public:
    explicit DataFile(const std::string& path) : path_(path) {
        // The library call is given a writable, zero-terminated copy of the path, not the buffer
        // of the string.
        std::vector<char> name(path.begin(), path.end());
        name.push_back('\0');
        reader_.QXOpenDataFile(name.data(), &info_);
        // Reached only when the open call returned normally. If it throws, the object was not
        // completed and its destructor does not run, so no close is attempted.
        open_ = true;
    }
    ~DataFile() {
        if (open_) {
            // An exception leaving a destructor would terminate the program, and this one can run
            // while another exception is already on its way to main.
            try {
                reader_.QXCloseDataFile();
            } catch (const std::exception&) {
                // Nothing useful can be done while the program ends.
            }
        }
    }
    // A copy would close the same file a second time.
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    CQXDataReader& reader() { return reader_; }
    const QXFileInfo& info() const { return info_; }
    const std::string& path() const { return path_; }

    const std::vector<ChannelEntry>& channels() {
        loadChannels();
        return channels_;
    }

    // A channel by its channel index or by its exact name.
    const ChannelEntry& find(const std::string& key) {
        loadChannels();
        // The name is tried before the number, so a channel whose name is "5" is found by it even
        // if another one has index 5.
        auto byName = byName_.find(key);
        if (byName != byName_.end()) return channels_[byName->second];
        char* end = nullptr;
        errno = 0;
        // An empty key skips the conversion and leaves end null, which is why the next test asks
        // for key.empty() before it looks at *end.
        long v = key.empty() ? -1 : std::strtol(key.c_str(), &end, 10);
        // The whole key must be a number that fits a long. "12a" stops at the 'a', and a number
        // out of range sets errno; both end in the message about names below. Negative indexes are
        // accepted.
        if (!key.empty() && *end == '\0' && errno == 0) {
            auto byIndex = byIndex_.find(v);
            if (byIndex != byIndex_.end()) return channels_[byIndex->second];
            throw ToolError("no channel with index " + key);
        }
        throw ToolError("no channel named '" + key + "'");
    }

    // Text values have their own count call. Callers cope with a negative result themselves:
    // ClipRange and RunExport treat it as 0.
    int64_t sampleCount(const ChannelEntry& c) {
        if (c.isText()) return reader_.QXGetTextValuesCount(c.rec.index);
        return reader_.QXGetSamplesCount(c.rec.index);
    }

    // Effective rate of a member of the channel list; NaN when the file has
    // no storing period to ask it for, or the channel is in another list.
    double rate(const ChannelEntry& c) {
        // The query below asks about storing period 0, so at least one period must exist. It
        // addresses the channel by its position in the channel list, not by its channel index, so
        // an entry from another list would get the answer for a different channel.
        if (c.list != ListKind::Channel || reader_.QXGetTriggerDataTriggerCountF() < 1) return NAN;
        // The call also fills in units, start, count and type; just the rate is used here.
        char xUnit[32], yUnit[32];
        double start = 0, count = 0, rate = NAN;
        int type = 0;
        reader_.QXGetTriggerDataChannelInfoF(0, c.listPos, xUnit, sizeof xUnit, yUnit, sizeof yUnit, &start, &count,
                                             &rate, &type);
        return rate;
    }

private:
    // Reads one of the five lists and appends its entries to channels_. The lists share the record
    // type, so the caller passes the matching library method as fill.
    void loadList(ListKind kind, int count, void (CQXDataReader::*fill)(QXChannel*)) {
        // With nothing to read there is no buffer to offer, and a negative count must not be
        // converted to size_t below.
        if (count <= 0) return;
        std::vector<QXChannel> recs(static_cast<size_t>(count));
        (reader_.*fill)(recs.data());
        for (int i = 0; i < count; ++i) {
            const QXChannel& r = recs[size_t(i)];
            // The list loaded first wins, so a channel index that turns up again in a later list
            // does not produce a second entry.
            if (byIndex_.count(r.index)) continue;  // already listed
            ChannelEntry e{};
            e.rec = r;
            e.list = kind;
            e.listPos = i;
            e.name = FieldText(r.name, sizeof r.name);
            e.unit = FieldText(r.unit, sizeof r.unit);
            e.description = FieldText(r.description, sizeof r.description);
            int32_t v = 0;
            // The property call takes the size of the buffer by address. Both v and size are
            // therefore set again before the second query, so that nothing left by the first one
            // carries over.
            int size = sizeof v;
            reader_.QXGetChannelProps(r.index, cpChType, &v, &size);
            e.chType = v;
            size = sizeof v;
            v = 0;
            reader_.QXGetChannelProps(r.index, cpDataTypeBytes, &v, &size);
            e.sampleBytes = v;
            e.axes = reader_.QXGetArrayInfoCount(r.index);
            // The size before push_back is the position the new entry is about to get. The maps
            // hold positions and not pointers, because the vector may move its elements while it
            // grows.
            byIndex_.emplace(r.index, channels_.size());
            // emplace keeps an existing key, so of several channels with the same name the first
            // one is found by name; the others can be reached by index.
            byName_.emplace(e.name, channels_.size());
            // Comes last because moving e takes away the name that the line above still copies.
            channels_.push_back(std::move(e));
        }
    }

    void loadChannels() {
        if (loaded_) return;
        // A repeated load would append to channels_ and could invalidate references already handed
        // out, hence one load per object.
        loaded_ = true;
        CQXDataReader& r = reader_;
        // The order matters, since loadList skips indexes it has already seen: an entry present in
        // the channel list and in a later list is treated as a channel list member.
        loadList(ListKind::Channel, r.QXGetChannelListCount(), &CQXDataReader::QXGetChannelList);
        loadList(ListKind::Complex, r.QXGetComplexChannelListCount(), &CQXDataReader::QXGetComplexChannelList);
        loadList(ListKind::Text, r.QXGetTextChannelListCount(), &CQXDataReader::QXGetTextChannelList);
        loadList(ListKind::Binary, r.QXGetBinChannelListCount(), &CQXDataReader::QXGetBinChannelList);
        loadList(ListKind::Header, r.QXGetHeaderEntryCount(), &CQXDataReader::QXGetHeaderEntryList);
    }

    std::string path_;
    CQXDataReader reader_;
    QXFileInfo info_{};
    bool open_ = false;
    bool loaded_ = false;
    std::vector<ChannelEntry> channels_;
    std::unordered_map<long, size_t> byIndex_;
    std::unordered_map<std::string, size_t> byName_;
};

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

struct Args {
    // The data file comes first, followed by a channel or stream name where the command takes one.
    // main checks the number before a command runs, so the commands index this without a test.
    std::vector<std::string> positional;
    bool json = false, raw = false, longForm = false, help = false;
    // hasCount tells "--count 0", which asks for no samples, from a missing option, which means
    // all of them.
    bool hasFrom = false, hasCount = false;
    int64_t from = 0, count = 0;
    // ParseArgs keeps this between 1 and 16777216 (1 << 24). A read loop therefore advances with
    // each pass, and the count of a single read fits an int.
    int chunk = kDefaultChunk;
    // Empty means that the option was not given.
    std::string output, channelList;
};

int64_t ParseCount(const std::string& opt, const std::string& v, int64_t min) {
    char* end = nullptr;
    errno = 0;
    // An empty text leaves end null, so the test below has to ask for it before looking at *end.
    // Anything after the digits is refused: "10k" is an error and not 10. So is a number beyond
    // the range of long long, through errno.
    long long n = v.empty() ? 0 : std::strtoll(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || errno != 0 || n < min)
        throw UsageError(opt + " needs a whole number" + (min > 0 ? " above 0" : " of 0 or more") + ", not '" + v +
                         "'");
    return n;
}

// Parses the arguments after the command; `allowed` lists the options the
// command takes.
Args ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& allowed) {
    Args a;
    auto isAllowed = [&](const std::string& o) { return std::find(allowed.begin(), allowed.end(), o) != allowed.end(); };
    for (int i = first; i < argc; ++i) {
        std::string s = argv[i];
        // Handled ahead of the list of allowed options, so every command understands it. Parsing
        // goes on afterwards, and a bad option elsewhere still raises a UsageError.
        if (s == "--help" || s == "-h") {
            a.help = true;
            continue;
        }
        // Negative numbers are arguments (channel indexes), not options.
        const bool negativeNumber = s.size() >= 2 && s[0] == '-' && std::isdigit(static_cast<unsigned char>(s[1]));
        // A lone "-" counts as an argument, and so does "-5", whereas "-o" continues below as an
        // option.
        if (s.size() < 2 || s[0] != '-' || negativeNumber) {
            a.positional.push_back(s);
            continue;
        }
        // Everything after this marker is taken literally, which makes it possible to name a file
        // or channel that begins with '-'.
        if (s == "--") {
            for (++i; i < argc; ++i) a.positional.push_back(argv[i]);
            break;
        }
        std::string value;
        bool inlineValue = false;
        // Splits long options written in one piece: "--count=5" becomes the option "--count" with
        // the value "5". Short options are not split, so "-o=x" stays whole and is then refused as
        // unknown.
        if (size_t eq = s.find('='); s.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = s.substr(eq + 1);
            s = s.substr(0, eq);
            inlineValue = true;
        }
        // Must follow the split above, because the allowed list holds bare names without values.
        if (!isAllowed(s)) throw UsageError("unknown option " + s);
        // Fetches the value of the current option, either the part after '=' or the next argument.
        // In the second case it advances i, so the loop does not take the value for an argument of
        // its own. The value may begin with '-'; "--from -5" is then rejected by ParseCount.
        auto needValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= argc) throw UsageError(s + " needs a value");
            return argv[++i];
        };
        auto noValue = [&]() {
            if (inlineValue) throw UsageError(s + " takes no value");
        };
        // The comma operator runs noValue() first, so "--json=1" throws before the flag is set. A
        // new option needs a branch in this chain as well as an entry in the options of its
        // command; if just the entry exists, the final else reports it as unknown.
        if (s == "--json") noValue(), a.json = true;
        else if (s == "--raw") noValue(), a.raw = true;
        else if (s == "--long") noValue(), a.longForm = true;
        else if (s == "--from") a.from = ParseCount(s, needValue(), 0), a.hasFrom = true;
        else if (s == "--count") a.count = ParseCount(s, needValue(), 0), a.hasCount = true;
        else if (s == "--chunk") a.chunk = int(std::min<int64_t>(ParseCount(s, needValue(), 1), 1 << 24));
        else if (s == "-o" || s == "--output") a.output = needValue();
        else if (s == "--channels") a.channelList = needValue();
        else throw UsageError("unknown option " + s);
    }
    return a;
}

// One row of the table in Commands(). main finds the row by name, passes options to ParseArgs,
// compares the number of arguments with positionals exactly and returns what run returns as the
// exit status.
struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    std::vector<std::string> options;
    size_t positionals;  // FILE and what follows it
    int (*run)(const Args&);
};

// ---------------------------------------------------------------------------
// info
// ---------------------------------------------------------------------------

int RunInfo(const Args& a) {
    DataFile f(a.positional[0]);
    CQXDataReader& r = f.reader();
    QXMeasurementInfo mi{};
    r.QXGetMeasurementInfo(&mi);
    const int channels = r.QXGetChannelListCount();
    const int complexChannels = r.QXGetComplexChannelListCount();
    const int textChannels = r.QXGetTextChannelListCount();
    const int binChannels = r.QXGetBinChannelListCount();
    const int headers = r.QXGetHeaderEntryCount();
    const int events = r.QXGetEventListCount();
    const int periods = r.QXGetTriggerDataTriggerCountF();
    const int storingType = r.QXGetStoringType();
    const int measIndex = r.QXGetMultiFileIndex();
    // The start time of each storing period is asked for by its number, from 0 to periods - 1.
    // With no periods the list stays empty.
    std::vector<double> periodStarts;
    for (int i = 0; i < periods; ++i) periodStarts.push_back(r.QXGetTriggerDataTriggerTimeF(i));

    // The counts and times above are read before any output begins, so a library failure among
    // them leaves standard output empty.
    Out out(stdout);
    if (a.json) {
        out.str("{\"file\":").str(JsonString(f.path()));
        out.str(",\"library_version\":").integer(r.QXGetVersion());
        out.str(",\"sample_rate\":").jnum(mi.sample_rate);
        out.str(",\"start_measure_time_days\":").jnum(mi.start_measure_time);
        out.str(",\"start_store_time_days\":").jnum(mi.start_store_time);
        out.str(",\"duration_s\":").jnum(mi.duration);
        out.str(",\"storing_type\":").integer(storingType);
        out.str(",\"measurement_index\":").integer(measIndex);
        out.str(",\"channels\":").integer(channels);
        out.str(",\"complex_channels\":").integer(complexChannels);
        out.str(",\"text_channels\":").integer(textChannels);
        out.str(",\"binary_channels\":").integer(binChannels);
        out.str(",\"header_entries\":").integer(headers);
        out.str(",\"events\":").integer(events);
        out.str(",\"storing_periods\":").integer(periods);
        out.str(",\"storing_period_starts_s\":[");
        // Both arms of the conditional give the same writer; the first merely adds a comma before
        // every element but the first. Starts of 0 and 12.5 come out as [0,12.5].
        for (size_t i = 0; i < periodStarts.size(); ++i) (i ? out.ch(',') : out).jnum(periodStarts[i]);
        out.str("]}\n");
        return 0;
    }
    std::string starts;
    for (size_t i = 0; i < periodStarts.size(); ++i) starts += (i ? " " : "") + Num(periodStarts[i]);
    std::vector<std::vector<std::string>> rows = {
        {"file:", f.path()},
        {"library version:", std::to_string(r.QXGetVersion())},
        {"sample rate:", Num(mi.sample_rate)},
        {"start of measurement (days):", Num(mi.start_measure_time)},
        {"start of storing (days):", Num(mi.start_store_time)},
        {"stored duration (s):", Num(mi.duration)},
        {"storing mode:", std::to_string(storingType)},
        {"measurement index:", std::to_string(measIndex)},
        {"channels:", std::to_string(channels)},
        {"complex channels:", std::to_string(complexChannels)},
        {"text channels:", std::to_string(textChannels)},
        {"binary channels:", std::to_string(binChannels)},
        {"header entries:", std::to_string(headers)},
        {"events:", std::to_string(events)},
        {"storing periods:", std::to_string(periods)},
    };
    // Without periods the line would have a label and no value, so it is left out. The JSON form
    // has an empty array in that case.
    if (periods > 0) rows.push_back({"storing period starts (s):", starts});
    PrintTable(out, rows);
    return 0;
}

// ---------------------------------------------------------------------------
// channels
// ---------------------------------------------------------------------------

int RunChannels(const Args& a) {
    DataFile f(a.positional[0]);
    struct Row {
        const ChannelEntry* c;
        double rate;
        int64_t samples;
    };
    // The rows point into the channel list owned by f, which outlives them. Rates and counts are
    // all fetched here, so a library failure comes before the first output.
    std::vector<Row> rows;
    for (const ChannelEntry& c : f.channels()) {
        // Header entries have a command of their own.
        if (c.list == ListKind::Header) continue;
        rows.push_back({&c, f.rate(c), f.sampleCount(c)});
    }
    Out out(stdout);
    if (a.json) {
        out.str("[");
        for (size_t i = 0; i < rows.size(); ++i) {
            const ChannelEntry& c = *rows[i].c;
            // The separator comes before each element, so no comma has to be removed at the end.
            // Together with the closing text after the loop, an empty list gives "[]" on one line.
            out.str(i ? ",\n " : "\n ");
            out.str("{\"index\":").integer(c.rec.index);
            out.str(",\"name\":").str(JsonString(c.name));
            out.str(",\"unit\":").str(JsonString(c.unit));
            out.str(",\"data_type\":").integer(c.rec.data_type);
            out.str(",\"data_type_name\":").str(JsonString(DataTypeName(c.rec.data_type)));
            out.str(",\"kind\":").str(JsonString(c.kind()));
            out.str(",\"list\":").str(JsonString(ListName(c.list)));
            out.str(",\"ch_type\":").integer(c.chType);
            out.str(",\"array_size\":").integer(c.rec.array_size);
            out.str(",\"array_axes\":").integer(c.axes);
            out.str(",\"color\":").integer(c.rec.color);
            // A channel without a known rate has NaN here, which jnum writes as null; the table
            // below shows "-" for it.
            out.str(",\"rate\":").jnum(rows[i].rate);
            out.str(",\"samples\":").integer(rows[i].samples);
            out.str(",\"description\":").str(JsonString(c.description)).str("}");
        }
        out.str(rows.empty() ? "]\n" : "\n]\n");
        return 0;
    }
    std::vector<std::vector<std::string>> table = {
        {"index", "name", "unit", "type", "kind", "rate", "samples", "description"}};
    for (const Row& row : rows) {
        const ChannelEntry& c = *row.c;
        table.push_back({std::to_string(c.rec.index), c.name, c.unit, DataTypeName(c.rec.data_type), c.kind(),
                         std::isnan(row.rate) ? "-" : Num(row.rate), std::to_string(row.samples), c.description});
    }
    PrintTable(out, table);
    return 0;
}

// ---------------------------------------------------------------------------
// events
// ---------------------------------------------------------------------------

int RunEvents(const Args& a) {
    DataFile f(a.positional[0]);
    CQXDataReader& r = f.reader();
    const int n = r.QXGetEventListCount();
    // A negative count converted to size_t would become a huge size. The loops below run on n
    // itself, so a count of 0 or less prints no events.
    std::vector<QXEvent> events(size_t(std::max(n, 0)));
    if (n > 0) r.QXGetEventList(events.data());
    Out out(stdout);
    if (a.json) {
        out.str("[");
        for (int i = 0; i < n; ++i) {
            const QXEvent& e = events[size_t(i)];
            out.str(i ? ",\n " : "\n ");
            out.str("{\"index\":").integer(i);
            out.str(",\"type\":").integer(e.event_type);
            out.str(",\"type_name\":").str(JsonString(EventTypeName(e.event_type)));
            out.str(",\"time\":").jnum(e.time_stamp);
            // event_text is a fixed-size field, so FieldText limits the length even when no
            // terminating zero is present.
            out.str(",\"text\":").str(JsonString(FieldText(e.event_text, sizeof e.event_text))).str("}");
        }
        out.str(n > 0 ? "\n]\n" : "]\n");
        return 0;
    }
    std::vector<std::vector<std::string>> table = {{"index", "type", "name", "time", "text"}};
    for (int i = 0; i < n; ++i) {
        const QXEvent& e = events[size_t(i)];
        table.push_back({std::to_string(i), std::to_string(e.event_type), EventTypeName(e.event_type),
                         Num(e.time_stamp), FieldText(e.event_text, sizeof e.event_text)});
    }
    PrintTable(out, table);
    return 0;
}

// ---------------------------------------------------------------------------
// headers
// ---------------------------------------------------------------------------

int RunHeaders(const Args& a) {
    DataFile f(a.positional[0]);
    CQXDataReader& r = f.reader();
    const int n = r.QXGetHeaderEntryCount();
    // Room for exactly the number of records just reported; the list call is given no size and
    // relies on it.
    std::vector<QXChannel> list(size_t(std::max(n, 0)));
    if (n > 0) r.QXGetHeaderEntryList(list.data());
    struct Entry {
        std::string name, unit, description, text, id;
        int index;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < n; ++i) {
        const QXChannel& c = list[size_t(i)];
        // Fresh zero-filled buffers for each entry, so nothing of the previous text can show up in
        // the next. The library is told their sizes, and FieldText stops at the end of the buffer
        // if there is no zero.
        std::vector<char> text(4096, '\0'), id(1024, '\0');
        // This call and the next take the position in the header list, not the channel index
        // stored in the record.
        r.QXGetHeaderEntryTextF(i, text.data(), int(text.size()));
        r.QXGetHeaderEntryIDF(i, id.data(), int(id.size()));
        entries.push_back({FieldText(c.name, sizeof c.name), FieldText(c.unit, sizeof c.unit),
                           FieldText(c.description, sizeof c.description), FieldText(text.data(), text.size()),
                           FieldText(id.data(), id.size()), c.index});
    }
    Out out(stdout);
    if (a.json) {
        out.str("[");
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            out.str(i ? ",\n " : "\n ");
            // "index" is the position in this list. "channel_index" is the number that the samples
            // command accepts as CHANNEL.
            out.str("{\"index\":").integer(int64_t(i));
            out.str(",\"channel_index\":").integer(e.index);
            out.str(",\"name\":").str(JsonString(e.name));
            out.str(",\"id\":").str(JsonString(e.id));
            out.str(",\"unit\":").str(JsonString(e.unit));
            out.str(",\"text\":").str(JsonString(e.text));
            out.str(",\"description\":").str(JsonString(e.description)).str("}");
        }
        out.str(entries.empty() ? "]\n" : "\n]\n");
        return 0;
    }
    // The id of an entry appears only in the JSON form.
    std::vector<std::vector<std::string>> table = {{"index", "channel", "name", "unit", "text", "description"}};
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        table.push_back({std::to_string(i), std::to_string(e.index), e.name, e.unit, e.text, e.description});
    }
    PrintTable(out, table);
    return 0;
}

// ---------------------------------------------------------------------------
// samples and reduced
// ---------------------------------------------------------------------------

// A stored sample as a number: integers exactly, floats in shortest form;
// types without a numeric reading as hexadecimal bytes.
void WriteRawSample(Out& out, const unsigned char* p, int bytes, int32_t type) {
    // Puts n bytes together with the lowest one first, independent of the byte order of the
    // machine and of the alignment of p: the bytes 34 12 (hexadecimal) give 0x1234, which is 4660.
    auto le = [&](int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    };
    switch (type) {
        case 0: out.integer(int64_t(p[0])); return;
        case 1: out.integer(int64_t(int8_t(p[0]))); return;
        // The detour through the unsigned type of the same width drops the upper bits, and the
        // signed type then restores the sign: FF FF is 65535 as uint16_t and -1 as int16_t.
        // Widening le(2) directly would print 65535.
        case 2: out.integer(int64_t(int16_t(uint16_t(le(2))))); return;
        case 3: out.integer(int64_t(uint16_t(le(2)))); return;
        case 4: out.integer(int64_t(int32_t(uint32_t(le(4))))); return;
        case 8: out.integer(int64_t(uint32_t(le(4)))); return;
        case 6: out.integer(int64_t(le(8))); return;
        case 5: {
            uint32_t u = uint32_t(le(4));
            float v;
            // Copies the bit pattern; a conversion by cast would treat the integer as a number.
            std::memcpy(&v, &u, 4);
            // The value is widened before it is printed, so the digits are those of the double: a
            // stored 0.1f appears as 0.10000000149011612.
            out.num(double(v));
            return;
        }
        case 7: {
            uint64_t u = le(8);
            double v;
            std::memcpy(&v, &u, 8);
            out.num(v);
            return;
        }
        default: {
            static const char hex[] = "0123456789abcdef";
            // Two digits per byte, in stored order. This is the one branch that depends on bytes;
            // the numeric types above have their width fixed by the code.
            for (int i = 0; i < bytes; ++i) out.ch(hex[p[i] >> 4]).ch(hex[p[i] & 15]);
            return;
        }
    }
}

// The range [from, from + count) clipped to the stored samples.
void ClipRange(const Args& a, int64_t total, int64_t& from, int64_t& count) {
    // With 100 stored samples, --from 90 --count 50 gives from = 90 and count = 10. A start at or
    // beyond the end yields count 0, which the read loops take as nothing to do, and not an error.
    from = a.from;
    if (total < 0) total = 0;
    if (from >= total) {
        count = 0;
        return;
    }
    // Comparing with total - from avoids the sum from + count, which could overflow for a very
    // large --count.
    count = a.hasCount ? std::min(a.count, total - from) : total - from;
}

// Prints one channel as CSV. The kind of channel selects one of four branches, each of which
// writes its header line and then reads blocks of at most chunk samples until the clipped range is
// used up. Memory use thus depends on the chunk size and not on the length of the recording.
int RunSamples(const Args& a) {
    DataFile f(a.positional[0]);
    CQXDataReader& r = f.reader();
    const ChannelEntry& c = f.find(a.positional[1]);
    const int idx = c.rec.index;
    int64_t from = 0, count = 0;
    ClipRange(a, f.sampleCount(c), from, count);
    const int chunk = a.chunk;
    const int width = c.valueWidth();
    const int arraySize = c.arraySize();
    Out out(stdout);
    // One buffer of time stamps for all blocks, with a slot to spare beyond the chunk size.
    std::vector<double> times(size_t(chunk) + 1);

    if (c.isText()) {
        // One character per value for a synchronous text channel, a text of
        // array size characters otherwise.
        const int per = c.chType == 0 ? 1 : arraySize;
        out.str("time,text\n");
        std::vector<char> text;
        for (int64_t done = 0; done < count;) {
            // The minimum is taken in 64 bits and is at most chunk, so the narrowing to int loses
            // nothing.
            int n = int(std::min<int64_t>(chunk, count - done));
            const int64_t pos = from + done;
            // The text call takes its position as an int, unlike the sample calls, which are given
            // the 64-bit position.
            if (pos > std::numeric_limits<int>::max()) throw ToolError("text position out of range");
            // Zero-filled, so texts that the library does not fill read as empty; the extra byte
            // leaves room for a terminating zero after the last text.
            text.assign(size_t(n) * size_t(per) + 1, '\0');
            // A time the library leaves unset is printed as nan instead of repeating one from the
            // block before.
            std::fill(times.begin(), times.end(), NAN);
            r.QXGetTextValues(idx, int(pos), n, text.data(), times.data());
            if (c.chType == 2) n = 1;
            for (int i = 0; i < n; ++i) {
                out.num(times[size_t(i)]).ch(',');
                out.str(CsvField(FieldText(text.data() + size_t(i) * size_t(per), size_t(per)))).ch('\n');
            }
            done += n;
        }
        return 0;
    }
    if (c.list == ListKind::Binary) {
        out.str("time,position,length\n");
        std::vector<QXBinarySample> recs;
        for (int64_t done = 0; done < count;) {
            const int n = int(std::min<int64_t>(chunk, count - done));
            // Position and length start as -1, so a record the library did not fill can be told
            // from a reference to position 0.
            recs.assign(size_t(n), QXBinarySample{-1, -1});
            r.QXGetBinRecSamples(idx, from + done, n, recs.data(), times.data());
            for (int i = 0; i < n; ++i)
                out.num(times[size_t(i)]).ch(',').integer(recs[size_t(i)].position).ch(',').integer(
                    recs[size_t(i)].length).ch('\n');
            done += n;
        }
        return 0;
    }
    if (c.list == ListKind::Complex) {
        out.str("time,re,im\n");
        std::vector<QXComplex> vals;
        for (int64_t done = 0; done < count;) {
            const int n = int(std::min<int64_t>(chunk, count - done));
            // The extra arraySize slots cover a single-value read, which delivers a whole array
            // even when n is 1. Values not delivered stay NaN.
            vals.assign(size_t(n) * size_t(width) + size_t(arraySize), QXComplex{NAN, NAN});
            if (a.raw) r.QXGetComplexRawSamples(idx, from + done, n, vals.data(), times.data());
            else r.QXGetComplexScaledSamples(idx, from + done, n, vals.data(), times.data());
            const int rows = c.chType == 2 ? 1 : n;
            for (int i = 0; i < rows; ++i) {
                out.num(times[size_t(i)]);
                for (int k = 0; k < width; ++k) {
                    // The values of one sample lie next to each other, so sample i starts at i *
                    // width.
                    const QXComplex& v = vals[size_t(i) * size_t(width) + size_t(k)];
                    out.ch(',').num(v.re).ch(',').num(v.im);
                }
                out.ch('\n');
            }
            done += n;
        }
        return 0;
    }

    // Numeric channels of the channel list and header entries.
    if (width == 1) out.str("time,value\n");
    else {
        // Array samples get numbered columns. A width of 3 gives the header
        // time,value0,value1,value2.
        out.str("time");
        for (int k = 0; k < width; ++k) out.str(",value").integer(k);
        out.ch('\n');
    }
    // Keeps the stride through the raw buffer above zero when the file reports no sample size.
    const int sampleBytes = std::max(1, c.sampleBytes);
    std::vector<double> vals;
    std::vector<unsigned char> raw;
    for (int64_t done = 0; done < count;) {
        const int n = int(std::min<int64_t>(chunk, count - done));
        // A single-value read writes array size values whatever the count.
        const size_t slots = size_t(n) * size_t(width) + size_t(arraySize);
        std::fill(times.begin(), times.end(), NAN);
        if (a.raw) {
            // The raw buffer is counted in bytes, hence the factor. Unlike the scaled values, raw
            // bytes have no spare pattern for "not delivered", so they start as 0.
            raw.assign(slots * size_t(sampleBytes), 0);
            r.QXGetRawSamples(idx, from + done, n, raw.data(), times.data());
        } else {
            vals.assign(slots, NAN);
            r.QXGetScaledSamples(idx, from + done, n, vals.data(), times.data());
        }
        // A single value has one row, whose columns are the array elements.
        const int rows = c.chType == 2 ? 1 : n;
        for (int i = 0; i < rows; ++i) {
            out.num(times[size_t(i)]);
            for (int k = 0; k < width; ++k) {
                // With a width of 3, element 1 of sample 2 is at 2 * 3 + 1 = 7. For raw data this
                // position is then multiplied by the sample size to get a byte offset.
                const size_t at = size_t(i) * size_t(width) + size_t(k);
                out.ch(',');
                if (a.raw) WriteRawSample(out, raw.data() + at * size_t(sampleBytes), sampleBytes, c.rec.data_type);
                else out.num(vals[at]);
            }
            out.ch('\n');
        }
        done += n;
    }
    return 0;
}

// Works like the sample reader, but --from and --count refer to reduced values, of which the
// library states the total. That total is an int, so every position inside the clipped range fits
// one too.
int RunReduced(const Args& a) {
    DataFile f(a.positional[0]);
    CQXDataReader& r = f.reader();
    const ChannelEntry& c = f.find(a.positional[1]);
    int total = 0;
    double interval = 0;
    r.QXGetReducedValuesCount(c.rec.index, &total, &interval);
    int64_t from = 0, count = 0;
    ClipRange(a, total, from, count);
    Out out(stdout);
    out.str("time,min,max,average,rms\n");
    std::vector<QXReducedValue> vals;
    for (int64_t done = 0; done < count;) {
        const int n = int(std::min<int64_t>(a.chunk, count - done));
        // Each record starts as NaN in all five fields, so one that the library leaves out shows
        // as nan and not as a plausible zero.
        vals.assign(size_t(n), QXReducedValue{NAN, NAN, NAN, NAN, NAN});
        r.QXGetReducedValues(c.rec.index, int(from + done), n, vals.data());
        for (const QXReducedValue& v : vals)
            out.num(v.time_stamp).ch(',').num(v.min).ch(',').num(v.max).ch(',').num(v.ave).ch(',').num(v.rms).ch(
                '\n');
        done += n;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// export
// ---------------------------------------------------------------------------

// Progress on stderr, drawn only when stderr is a terminal and the work has
// already taken a while.
class Progress {
public:
    explicit Progress(int64_t total) : total_(total), tty_(isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}
    ~Progress() {
        // Clears the line with 60 blanks and returns to its start. The bar takes 47 columns: two
        // brackets, 40 cells, a blank and four for the percentage. Nothing is written if no bar
        // was drawn.
        if (drawn_) std::fprintf(stderr, "\r%*s\r", 60, "");
    }
    void update(int64_t done) {
        // The test for the total also prevents the division by zero below.
        if (!tty_ || total_ <= 0) return;
        auto now = Clock::now();
        // Short exports finish without a bar; after this delay, redraws are limited to one in 100
        // milliseconds by the next line. last_ has no meaning until a bar was drawn, so drawn_ is
        // tested along with it.
        if (now - start_ < std::chrono::milliseconds(700)) return;
        if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        drawn_ = true;
        const int width = 40;
        // Limited to 1 so that fill stays within the 40 cells and the padding does not become
        // negative.
        const double part = std::min(1.0, double(done) / double(total_));
        const int fill = int(part * width);
        // The carriage return draws over the previous bar. A quarter done gives fill = 10: ten
        // marks from the string, 30 blanks and " 25%".
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", fill, "########################################", width - fill, "",
                     int(part * 100));
        std::fflush(stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    int64_t total_;
    bool tty_;
    bool drawn_ = false;
    Clock::time_point start_, last_;
};

// Empty parts are dropped, so "A,,B," gives A and B. There is no quoting; a channel whose name
// contains a comma has to be chosen by its index.
std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> r;
    size_t at = 0;
    while (at <= s.size()) {
        size_t comma = s.find(',', at);
        if (comma == std::string::npos) comma = s.size();
        if (comma > at) r.push_back(s.substr(at, comma - at));
        // When no comma is left, this moves one past the length and ends the loop. A comma at the
        // very end gives one more pass with an empty part, which is skipped.
        at = comma + 1;
    }
    return r;
}

int RunExport(const Args& a) {
    // Checked before the data file is opened, so wrong usage is reported as such even if the file
    // does not exist.
    if (a.output.empty()) throw UsageError("export needs -o OUT.csv");
    DataFile f(a.positional[0]);
    CQXDataReader& r = f.reader();

    // Pointers into the channel list of f, in the order of the output columns. A channel named
    // twice in --channels appears twice.
    std::vector<const ChannelEntry*> chosen;
    if (!a.channelList.empty()) {
        for (const std::string& key : SplitList(a.channelList)) {
            const ChannelEntry& c = f.find(key);
            if ((c.list != ListKind::Channel && c.list != ListKind::Header) || c.isText())
                throw ToolError("channel '" + c.name + "' has no numeric samples (" + c.kind() + ")");
            // The CSV has one value per row and channel, so a channel that delivers a whole array
            // per sample does not fit.
            if (c.valueWidth() != 1)
                throw ToolError("channel '" + c.name + "' holds arrays; read it with 'samples'");
            chosen.push_back(&c);
        }
    } else {
        for (const ChannelEntry& c : f.channels())
            if (c.list == ListKind::Channel && c.chType == 0 && c.axes == 0) chosen.push_back(&c);
    }
    if (chosen.empty()) throw ToolError("no channels to export");

    struct Col {
        const ChannelEntry* c;
        int64_t count;
        double rate;
    };
    std::vector<Col> cols;
    int64_t totalValues = 0;
    for (const ChannelEntry* c : chosen) {
        // Counts and rates are collected once; they decide between the two layouts and give the
        // total for the progress bar.
        cols.push_back({c, std::max<int64_t>(0, f.sampleCount(*c)), f.rate(*c)});
        totalValues += cols.back().count;
    }
    // One time column serves all channels when they are synchronous at one
    // rate, which gives them the same sample positions.
    bool wide = !a.longForm;
    // A single column that does not match puts the whole export into long form. Two channels at
    // 1000 values per second with 5000 and 4999 samples do so, because the last row would lack a
    // value. Header entries do too, since rate() returns NaN for them.
    for (const Col& col : cols)
        if (col.c->chType != 0 || std::isnan(col.rate) || col.rate != cols[0].rate || col.count != cols[0].count)
            wide = false;

    // Created after all channels have been checked, so a mistyped channel name does not empty an
    // existing output file.
    FILE* file = std::fopen(a.output.c_str(), "wb");
    if (!file) throw ToolError("cannot create " + a.output + ": " + std::strerror(errno));
    // Closes the file when an exception leaves the function. The normal path takes the pointer out
    // again at the end to see the result of fclose.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    Progress progress(totalValues);
    const int chunk = a.chunk;
    std::vector<double> times(static_cast<size_t>(chunk)), vals;
    int64_t done = 0;
    {
        // Lives in a block of its own because its destructor writes to the file, which must happen
        // before the fclose below.
        Out out(file);
        if (wide) {
            out.str("time");
            for (const Col& col : cols) out.ch(',').str(CsvField(col.c->name));
            out.ch('\n');
            const int64_t count = cols[0].count;
            // Each channel has a section of chunk slots: value i of channel k is at k * chunk + i.
            // With the default chunk, value 3 of the second channel is at 65539. The distance
            // stays the same for a shorter last block.
            vals.resize(cols.size() * size_t(chunk));
            for (int64_t pos = 0; pos < count;) {
                const int n = int(std::min<int64_t>(chunk, count - pos));
                std::fill(vals.begin(), vals.end(), NAN);
                std::fill(times.begin(), times.end(), NAN);
                // The times are taken from the first channel only; the test for the wide layout
                // has established that rate and count agree. The other calls pass a null pointer
                // in place of the time buffer.
                for (size_t k = 0; k < cols.size(); ++k)
                    r.QXGetScaledSamples(cols[k].c->rec.index, pos, n, vals.data() + k * size_t(chunk),
                                         k == 0 ? times.data() : nullptr);
                for (int i = 0; i < n; ++i) {
                    out.num(times[size_t(i)]);
                    for (size_t k = 0; k < cols.size(); ++k) out.ch(',').num(vals[k * size_t(chunk) + size_t(i)]);
                    out.ch('\n');
                }
                pos += n;
                // Progress counts single values, as totalValues does, so one block adds n for each
                // column.
                done += int64_t(n) * int64_t(cols.size());
                progress.update(done);
            }
        } else {
            out.str("channel,time,value\n");
            vals.resize(size_t(chunk) + 1);
            for (const Col& col : cols) {
                // Quoted once here, because the name is repeated in every row of the channel.
                const std::string name = CsvField(col.c->name);
                // A single value is one row, however the count reads.
                const int64_t count = col.c->chType == 2 ? std::min<int64_t>(col.count, 1) : col.count;
                for (int64_t pos = 0; pos < count;) {
                    const int n = int(std::min<int64_t>(chunk, count - pos));
                    std::fill(vals.begin(), vals.end(), NAN);
                    std::fill(times.begin(), times.end(), NAN);
                    r.QXGetScaledSamples(col.c->rec.index, pos, n, vals.data(), times.data());
                    for (int i = 0; i < n; ++i)
                        out.str(name).ch(',').num(times[size_t(i)]).ch(',').num(vals[size_t(i)]).ch('\n');
                    pos += n;
                    done += n;
                    progress.update(done);
                }
            }
        }
        // Flushed explicitly so that an error in the last block can still be reported; the
        // destructor has no way to do that. failed() also covers the earlier writes.
        out.flush();
        if (out.failed()) throw ToolError("cannot write " + a.output);
    }
    // Buffered data may fail to reach the disk as late as the close, so its result counts as a
    // write error. release() gives up ownership first; otherwise the unique_ptr would close the
    // file again.
    if (std::fclose(closer.release()) != 0) throw ToolError("cannot write " + a.output);
    return 0;
}

// ---------------------------------------------------------------------------
// stream and setup
// ---------------------------------------------------------------------------

void WriteAll(const char* p, size_t n) {
    // The bytes go out unchanged, zeros included, since the length is passed along. Flushing right
    // away lets an error such as a full disk end the program with status 1 instead of being lost
    // at exit.
    if (n > 0 && std::fwrite(p, 1, n, stdout) != n) throw ToolError("cannot write to standard output");
    if (std::fflush(stdout) != 0) throw ToolError("cannot write to standard output");
}

// Copies a named stream with the two-call protocol: first the size (the
// stream's bytes plus a terminating zero), then the bytes.
std::vector<char> ReadStream(CQXDataReader& r, const std::string& name) {
    std::vector<char> code(name.begin(), name.end());
    code.push_back('\0');
    int size = 0;
    // The null buffer marks this as the query for the size.
    r.QXGetStream(code.data(), nullptr, &size);
    // The size includes the terminating zero, so an empty stream reports 1. The test also protects
    // the subtraction below, which would wrap around for 0.
    if (size < 1) throw ToolError("stream " + name + " reports an invalid size");
    std::vector<char> buf(size_t(size), '\0');
    r.QXGetStream(code.data(), buf.data(), &size);
    // Removes the terminating zero: a reported size of 11 leaves 10 bytes.
    buf.resize(size_t(size) - 1);
    return buf;
}

int RunStream(const Args& a) {
    DataFile f(a.positional[0]);
    std::vector<char> bytes = ReadStream(f.reader(), a.positional[1]);
    WriteAll(bytes.data(), bytes.size());
    return 0;
}

int RunSetup(const Args& a) {
    DataFile f(a.positional[0]);
    // The setup document is stored under one of four names.
    for (const char* name : {"SETUP___", "SETUP__", "SETUP_", "SETUP"}) {
        std::vector<char> bytes;
        try {
            bytes = ReadStream(f.reader(), name);
        } catch (const DataReaderLibException& e) {
            // Only this status moves on to the next name. Any other failure is thrown again
            // unchanged and reaches main with its own status.
            if (e.status == qxGeneralFailure) continue;  // no stream of this name
            throw;
        }
        // The first name that can be read wins, and the remaining ones are not tried.
        WriteAll(bytes.data(), bytes.size());
        return 0;
    }
    throw ToolError("the file holds no setup document");
}

// ---------------------------------------------------------------------------
// main
// ---------------------------------------------------------------------------

const std::vector<Command>& Commands() {
    // Built on the first call and kept until the program ends, so main may hold a pointer to an
    // element. The usage text lists the commands in this order. The number in each row counts FILE
    // as well, and an option must appear here to be accepted for that command.
    static const std::vector<Command> commands = {
        {"info", "info FILE [--json]",
         "Prints the sample rate, the start of the measurement and of storing (days), the stored duration,\n"
         "the storing mode and the numbers of channels, header entries, events and storing periods.\n",
         {"--json"}, 1, RunInfo},
        {"channels", "channels FILE [--json]",
         "Lists every channel of the channel, complex, text and binary lists: index, name, unit, data type,\n"
         "kind, rate (values per second), number of samples and description.\n",
         {"--json"}, 1, RunChannels},
        {"events", "events FILE [--json]", "Lists the events: type, time in seconds and text.\n", {"--json"}, 1,
         RunEvents},
        {"headers", "headers FILE [--json]", "Lists the header entries with their texts.\n", {"--json"}, 1,
         RunHeaders},
        {"samples", "samples FILE CHANNEL [--from N] [--count N] [--raw] [--chunk N]",
         "Prints the samples of one channel as CSV rows time,value. CHANNEL is a channel index or an exact\n"
         "channel name. --from is the first sample (default 0), --count the number of samples (default all),\n"
         "--raw prints the stored values without scaling, --chunk the samples per read (default 65536).\n"
         "Complex channels give time,re,im; text channels time,text; binary channels time,position,length.\n",
         {"--from", "--count", "--raw", "--chunk"}, 2, RunSamples},
        {"reduced", "reduced FILE CHANNEL [--from N] [--count N]",
         "Prints the reduced values of one channel as CSV rows time,min,max,average,rms.\n",
         {"--from", "--count", "--chunk"}, 2, RunReduced},
        {"export", "export FILE -o OUT.csv [--channels A,B,...] [--long] [--chunk N]",
         "Writes channels as CSV (default: all synchronous channels of the channel list). Channels that\n"
         "share a rate get one time column and one column each; otherwise, or with --long, the rows are\n"
         "channel,time,value. The file is read in chunks (--chunk samples per read, default 65536).\n",
         {"-o", "--output", "--channels", "--long", "--chunk"}, 1, RunExport},
        {"stream", "stream FILE NAME", "Writes the raw bytes of the named stream to standard output.\n", {}, 2,
         RunStream},
        {"setup", "setup FILE", "Writes the setup document to standard output.\n", {}, 1, RunSetup},
    };
    return commands;
}

// Goes to standard output when help was asked for and to stderr after a mistake, so that an error
// message does not end up in redirected data.
void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: qxread COMMAND FILE [ARGS]\n\ncommands:\n");
    for (const Command& c : Commands()) std::fprintf(to, "  qxread %s\n", c.synopsis);
    std::fprintf(to, "\n'qxread COMMAND --help' describes one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    const Command* cmd = nullptr;
    for (const Command& c : Commands())
        if (name == c.name) cmd = &c;
    if (!cmd) {
        std::fprintf(stderr, "qxread: unknown command '%s'\n", name.c_str());
        PrintUsage(stderr);
        return 2;
    }
    // Errors name the data file when there is one.
    std::string subject = cmd->name;
    try {
        // Starts at 2 to skip the program name and the command.
        Args args = ParseArgs(argc, argv, 2, cmd->options);
        if (!args.positional.empty()) subject = args.positional[0];
        // Comes before the argument count is checked, so "qxread samples --help" works without a
        // file.
        if (args.help) {
            std::printf("usage: qxread %s\n\n%s", cmd->synopsis, cmd->help);
            return 0;
        }
        if (args.positional.size() != cmd->positionals)
            throw UsageError(args.positional.size() < cmd->positionals ? "missing arguments" : "too many arguments");
        // The command's objects are destroyed before a handler below runs, so the data file is
        // already closed and buffered output written when the error message appears.
        return cmd->run(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "qxread %s: %s\nusage: qxread %s\n", cmd->name, e.what(), cmd->synopsis);
        return 2;
    } catch (const DataReaderLibException& e) {
        // Handled apart from the other exceptions because it carries the library's status code,
        // which is printed with the text.
        std::fprintf(stderr, "qxread: %s: status %d: %s\n", subject.c_str(), int(e.status), e.what());
        return 1;
    } catch (const std::exception& e) {
        // Receives ToolError and errors of the standard library, such as a failed allocation.
        // UsageError shares the base class, so its handler has to stand before this one.
        std::fprintf(stderr, "qxread: %s: %s\n", subject.c_str(), e.what());
        return 1;
    }
}
