// A small JSON writer for the viewer's listings: values are appended to one
// text, commas between the members of an array or object come by themselves.
#ifndef QXVIEW_JSON_H
#define QXVIEW_JSON_H

#include <cstdint>
#include <string>
#include <vector>

namespace qxview {

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The key of the next member of an object.
    JsonWriter& Key(const char* key);
    // Bytes that are not part of valid UTF-8 are taken as Latin-1 and
    // escaped, so the text always parses (qxcommon::AppendJsonString).
    JsonWriter& String(const std::string& s);
    // Not finite numbers are written as null.
    JsonWriter& Number(double v);
    JsonWriter& Integer(int64_t v);
    JsonWriter& Bool(bool v);
    JsonWriter& Null();

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void Separate();
    std::string out_;
    // Per open array or object: whether a value is already in it.
    std::vector<bool> filled_;
    bool afterKey_ = false;
};

}  // namespace qxview

#endif
