/*
 * Formats numbers and JSON strings, buffers output to a FILE, and draws a progress line on stderr.
 * Out collects text and hands it to stdio in blocks; a failed write is remembered in failed_, not
 * thrown.
 */
#include "Output.h"

#include "common/JsonText.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qxread {

// The longest int64_t takes 20 characters with its sign. to_chars adds no terminating null, so
// callers need the returned length.
size_t FormatInteger(int64_t v, char (&buf)[32]) {
    return size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
}

std::string Num(double v) {
    char buf[32];
    return std::string(buf, FormatNumber(v, buf));
}

std::string Int(int64_t v) {
    char buf[32];
    return std::string(buf, FormatInteger(v, buf));
}

Out::Out(FILE* f) : f_(f) { buf_.reserve(kFlushAt + 4096); }

Out::~Out() { flush(); }

Out& Out::num(double v) {
    char buf[32];
    buf_.append(buf, FormatNumber(v, buf));
    return maybeFlush();
}

// JSON has no notation for NaN or infinity.
Out& Out::jnum(double v) {
    if (!std::isfinite(v)) return str("null");
    return num(v);
}

Out& Out::integer(int64_t v) {
    char buf[32];
    buf_.append(buf, FormatInteger(v, buf));
    return maybeFlush();
}

// The buffer is emptied even after a short write, so lost bytes are not tried again.
void Out::writeBuffer() {
    if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) failed_ = true;
    buf_.clear();
}

void Out::flush() {
    if (!buf_.empty()) writeBuffer();
    if (std::fflush(f_) != 0) failed_ = true;
}

std::string JsonString(const std::string& s) {
    std::string r;
    qxcommon::AppendJsonString(r, s);
    return r;
}

// Skips UTF-8 continuation bytes, so a two-byte letter counts as one.
size_t DisplayWidth(const std::string& s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

Progress::Progress(int64_t total) : total_(total), tty_(isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

Progress::~Progress() {
    // Blanks the same 66 columns that update pads to.
    if (drawn_) std::fprintf(stderr, "\r%*s\r", 66, "");
}

std::string ProgressBar(int64_t done, int64_t total, double elapsedSeconds) {
    const int width = 40;
    // For 30 of 120 after 10 seconds, part is 0.25: 10 marks, 25% and 30 s left. A total of 0
    // gives 0 without dividing.
    const double part = total > 0 ? std::min(1.0, std::max(0.0, double(done) / double(total))) : 0.0;
    const int fill = int(part * width);
    std::string bar = "[" + std::string(size_t(fill), '#') + std::string(size_t(width - fill), ' ') + "] ";
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", int(part * 100));
    bar += pct;
    if (part > 0 && part < 1 && elapsedSeconds > 0) {
        const double left = elapsedSeconds * (1 - part) / part;
        char eta[32];
        if (left < 60) std::snprintf(eta, sizeof eta, "  %d s left", int(std::ceil(left)));
        else std::snprintf(eta, sizeof eta, "  %d min %02d s left", int(left) / 60, int(left) % 60);
        bar += eta;
    }
    return bar;
}

double Progress::elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

void Progress::update(int64_t done) {
    if (!tty_ || total_ <= 0) return;
    auto now = Clock::now();
    // Work that ends within 700 ms draws nothing; later redraws are at least 100 ms apart.
    if (now - start_ < std::chrono::milliseconds(700)) return;
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    // Padded so that a shorter line covers the end of a longer one.
    std::fprintf(stderr, "\r%-66s", ProgressBar(done, total_, elapsed()).c_str());
    std::fflush(stderr);
}

}  // namespace qxread
