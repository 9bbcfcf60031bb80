/*
 * Turns typed fields into JSON or aligned plain text. The field makers set a kind together with
 * the one value member that belongs to it, and WriteJsonValue and TableCell switch on that kind,
 * so a new kind needs a case in both. JSON goes straight to the Out buffer piece by piece. The two
 * table writers first build rows of strings and pass them to PrintTable, which must see every row
 * before it can fix the column widths.
 */
#include "Listing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qxread {

// Key and label are kept as pointers, not copied, so they must outlive the record; string literals
// do.
Field IntegerField(const char* key, const char* label, int64_t v) {
    Field f{key, label, Field::Kind::Integer, 0, 0, {}, {}};
    f.integer = v;
    return f;
}

Field NumberField(const char* key, const char* label, double v) {
    Field f{key, label, Field::Kind::Number, 0, 0, {}, {}};
    f.number = v;
    return f;
}

Field OptionalNumberField(const char* key, const char* label, double v) {
    Field f{key, label, Field::Kind::OptionalNumber, 0, 0, {}, {}};
    f.number = v;
    return f;
}

Field TextField(const char* key, const char* label, std::string v) {
    Field f{key, label, Field::Kind::Text, 0, 0, {}, {}};
    f.text = std::move(v);
    return f;
}

Field NumberListField(const char* key, const char* label, std::vector<double> v) {
    Field f{key, label, Field::Kind::NumberList, 0, 0, {}, {}};
    f.numbers = std::move(v);
    return f;
}

static void WriteJsonValue(Out& out, const Field& f) {
    switch (f.kind) {
        case Field::Kind::Integer: out.integer(f.integer); return;
        case Field::Kind::Number:
        case Field::Kind::OptionalNumber: out.jnum(f.number); return;
        case Field::Kind::Text: out.str(JsonString(f.text)); return;
        case Field::Kind::NumberList:
            out.ch('[');
            // Both branches yield the same Out, the first after writing a comma, so 1 and 2.5
            // become [1,2.5].
            for (size_t i = 0; i < f.numbers.size(); ++i) (i ? out.ch(',') : out).jnum(f.numbers[i]);
            out.ch(']');
            return;
    }
}

static std::string TableCell(const Field& f) {
    switch (f.kind) {
        case Field::Kind::Integer: return Int(f.integer);
        case Field::Kind::Number: return Num(f.number);
        // Only the optional kind hides NaN; a plain Number prints it as "nan".
        case Field::Kind::OptionalNumber: return std::isnan(f.number) ? "-" : Num(f.number);
        case Field::Kind::Text: return f.text;
        case Field::Kind::NumberList: {
            std::string s;
            for (size_t i = 0; i < f.numbers.size(); ++i) s += (i ? " " : "") + Num(f.numbers[i]);
            return s;
        }
    }
    return "";
}

void WriteJsonObject(Out& out, const Record& record) {
    for (size_t i = 0; i < record.size(); ++i) {
        // The first key opens the brace and later ones start with a comma. Keys are written as
        // they are, without escaping, so they must not contain quotes, backslashes or control
        // characters.
        out.str(i ? ",\"" : "{\"").str(record[i].key).str("\":");
        WriteJsonValue(out, record[i]);
    }
    out.str(record.empty() ? "{}" : "}");
}

void WriteJsonArray(Out& out, const std::vector<Record>& records) {
    out.str("[");
    for (size_t i = 0; i < records.size(); ++i) {
        // The separator comes before each object, which keeps a comma from following the last one.
        out.str(i ? ",\n " : "\n ");
        WriteJsonObject(out, records[i]);
    }
    out.str(records.empty() ? "]\n" : "\n]\n");
}

void WriteKeyValueTable(Out& out, const Record& record) {
    std::vector<std::vector<std::string>> rows;
    for (const Field& f : record) {
        // An empty list would leave a label with nothing beside it. WriteTable has no such
        // exception, as a dropped cell would shift the rest of its row.
        if (!f.label || (f.kind == Field::Kind::NumberList && f.numbers.empty())) continue;
        rows.push_back({std::string(f.label) + ":", TableCell(f)});
    }
    PrintTable(out, rows);
}

// Labels and cells are matched by position alone: each record must have the same labelled fields
// in the same order as columns, or values end up under the wrong heading.
void WriteTable(Out& out, const std::vector<Record>& records, const Record& columns) {
    std::vector<std::vector<std::string>> rows(1);
    for (const Field& f : columns)
        if (f.label) rows[0].push_back(f.label);
    for (const Record& r : records) {
        rows.emplace_back();
        for (const Field& f : r)
            if (f.label) rows.back().push_back(TableCell(f));
    }
    PrintTable(out, rows);
}

void PrintTable(Out& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> w;
    for (const auto& r : rows)
        for (size_t i = 0; i < r.size(); ++i) {
            // Rows may differ in length; the width list grows by one whenever a row reaches a new
            // column.
            if (w.size() <= i) w.push_back(0);
            w[i] = std::max(w[i], DisplayWidth(r[i]));
        }
    for (const auto& r : rows) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            // In a column 5 wide, "ab" gets 5 - 2 + 2 = 5 blanks, so the next cell starts at
            // column 7. The width is the maximum over all rows, so the subtraction cannot go below
            // zero. The last cell gets no padding, but empty cells at the end leave blanks that
            // the loop below strips.
            if (i + 1 < r.size()) line.append(w[i] - DisplayWidth(r[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.str(line).ch('\n');
    }
}

}  // namespace qxread
