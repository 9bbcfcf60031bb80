// Output of qxread: a buffered writer, the one number format, JSON and CSV
// text quoting, and the progress bar.
#ifndef QXREAD_OUTPUT_H
#define QXREAD_OUTPUT_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "QXExport.h"
#include "host/Host.h"

namespace qxread {

// The export library's number format (its shortest form that reads back to
// the same double): every number qxread prints goes through it or
// FormatInteger, so that listings and exports write numbers alike.
using qxexport::FormatNumber;
size_t FormatInteger(int64_t v, char (&buf)[32]);
std::string Num(double v);
std::string Int(int64_t v);

// Buffered writer over a FILE*. A failed write is remembered, not thrown, so
// that the caller can report it once after the last flush.
class Out {
public:
    explicit Out(FILE* f);
    ~Out();
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    Out& str(const std::string& s) { buf_ += s; return maybeFlush(); }
    Out& str(const char* s) { buf_ += s; return maybeFlush(); }
    Out& ch(char c) { buf_ += c; return maybeFlush(); }
    Out& raw(const char* p, size_t n) { buf_.append(p, n); return maybeFlush(); }
    Out& num(double v);
    // A JSON number; JSON has no NaN or infinity, those become null.
    Out& jnum(double v);
    Out& integer(int64_t v);
    void flush();
    bool failed() const { return failed_; }

private:
    static constexpr size_t kFlushAt = 1 << 16;
    Out& maybeFlush() {
        if (buf_.size() >= kFlushAt) writeBuffer();
        return *this;
    }
    void writeBuffer();
    FILE* f_;
    std::string buf_;
    bool failed_ = false;
};

// A JSON string literal. Texts of data files are 8-bit; a byte that is not
// part of a valid UTF-8 sequence is taken as Latin-1 and escaped.
std::string JsonString(const std::string& s);

// A CSV field as the export library writes it.
using qxexport::CsvField;

// Text of a fixed-size, possibly unterminated character field.
using qxhost::FieldText;

// Columns a text takes on a terminal: UTF-8 continuation bytes take none.
size_t DisplayWidth(const std::string& s);

// The bar of a Progress: 40 columns, the percentage and, once there is a
// rate to go by, the time left ("[####    ]  50%  12 s left").
std::string ProgressBar(int64_t done, int64_t total, double elapsedSeconds);

// Progress on stderr, drawn only when stderr is a terminal and the work has
// already taken a while; wiped when done.
class Progress {
public:
    explicit Progress(int64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void update(int64_t done);
    // Seconds since the work began.
    double elapsed() const;

private:
    using Clock = std::chrono::steady_clock;
    int64_t total_;
    bool tty_;
    bool drawn_ = false;
    Clock::time_point start_, last_;
};

}  // namespace qxread

#endif
