/*
 * Appends each value straight to one growing string, with no tree in between. Every write of a
 * value or a key first passes through Separate, which decides on a comma from two pieces of state:
 * a stack with one flag per open container, and a mark that a key has just been written.
 */
#include "viewer/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/JsonText.h"

namespace qxview {

void JsonWriter::Separate() {
    // For {"a":1,"b":2}: the value 1 follows a key and gets no comma, while "b" finds its object's
    // flag set and gets one.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!filled_.empty()) {
        if (filled_.back()) out_ += ',';
        filled_.back() = true;
    }
}

JsonWriter& JsonWriter::BeginObject() {
    Separate();
    out_ += '{';
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    out_ += '}';
    // Needs a matching Begin call before it, since popping an empty stack is undefined.
    filled_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Separate();
    out_ += '[';
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    out_ += ']';
    filled_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(const char* key) {
    String(key);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(const std::string& s) {
    Separate();
    qxcommon::AppendJsonString(out_, s);
    return *this;
}

JsonWriter& JsonWriter::Number(double v) {
    // Tested before Separate because Null separates by itself; a second call would put a comma
    // between a key and its null.
    if (!std::isfinite(v)) return Null();
    Separate();
    // The shortest text that reads back as the same double.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::Integer(int64_t v) {
    Separate();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool v) {
    Separate();
    out_ += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Separate();
    out_ += "null";
    return *this;
}

}  // namespace qxview
