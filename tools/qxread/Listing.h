// Listings: a command declares each field once, as a JSON key, a table label
// and a value; the JSON writer and the table writer both render that one
// list, so the two outputs always hold the same fields in the same order.
#ifndef QXREAD_LISTING_H
#define QXREAD_LISTING_H

#include <cstdint>
#include <string>
#include <vector>

#include "Output.h"

namespace qxread {

struct Field {
    enum class Kind {
        Integer,
        Number,
        OptionalNumber,  // NaN means "none": "-" in a table, null in JSON
        Text,
        NumberList,      // space-separated in a table; a key-value table leaves an empty list out
    };
    const char* key;    // JSON key
    const char* label;  // table label; nullptr when the field is shown in JSON only
    Kind kind;
    int64_t integer = 0;
    double number = 0;
    std::string text;
    std::vector<double> numbers;
};

Field IntegerField(const char* key, const char* label, int64_t v);
Field NumberField(const char* key, const char* label, double v);
Field OptionalNumberField(const char* key, const char* label, double v);
Field TextField(const char* key, const char* label, std::string v);
Field NumberListField(const char* key, const char* label, std::vector<double> v);

using Record = std::vector<Field>;

// One record as a JSON object on one line.
void WriteJsonObject(Out& out, const Record& record);
// Records as a JSON array, one object per line.
void WriteJsonArray(Out& out, const std::vector<Record>& records);
// One record as "label: value" rows.
void WriteKeyValueTable(Out& out, const Record& record);
// Records as a table: a row of labels, then one row per record.
void WriteTable(Out& out, const std::vector<Record>& records, const Record& columns);

// Rows of cells with aligned columns, two spaces apart, no trailing blanks.
void PrintTable(Out& out, const std::vector<std::vector<std::string>>& rows);

}  // namespace qxread

#endif
