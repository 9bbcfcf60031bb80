// info, channels, events and headers: each builds its records once and
// renders them as JSON or as a table.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "DataFile.h"
#include "Listing.h"
#include "QXExport.h"

namespace qxread {

namespace {

// Renders a listing of records; the labels come from the same field
// declaration applied to an empty row, so that an empty list still has them.
void WriteListing(const Args& a, const std::vector<Record>& records, const Record& columns) {
    // The destructor of out writes whatever is still buffered when the function returns. Only the
    // table uses columns; the JSON array takes its keys from the records themselves.
    Out out(stdout);
    if (a.json) WriteJsonArray(out, records);
    else WriteTable(out, records, columns);
}

struct ChannelRow {
    const ChannelEntry* c;
    double rate;
    int64_t samples;
};

// The numeric codes for data type and kind go to JSON only, while the table shows their names. The
// rate is an optional field because DataFile::rate gives NaN for a channel that has none.
Record ChannelFields(const ChannelEntry& c, double rate, int64_t samples) {
    return {
        IntegerField("index", "index", c.record.index),
        TextField("name", "name", c.name),
        TextField("unit", "unit", c.unit),
        IntegerField("data_type", nullptr, c.record.data_type),
        TextField("data_type_name", "type", DataTypeName(c.record.data_type)),
        TextField("kind", "kind", c.kindName()),
        TextField("list", nullptr, ListName(c.list)),
        IntegerField("ch_type", nullptr, c.kind),
        IntegerField("array_size", nullptr, c.record.array_size),
        IntegerField("array_axes", nullptr, c.axes),
        IntegerField("color", nullptr, c.record.color),
        OptionalNumberField("rate", "rate", rate),
        IntegerField("samples", "samples", samples),
        TextField("description", "description", c.description),
    };
}

// The index is the event's position in the list, supplied by the caller. The text is read with the
// size of its field as the bound.
Record EventFields(int index, const QXEvent& e) {
    return {
        IntegerField("index", "index", index),
        IntegerField("type", "type", e.event_type),
        TextField("type_name", "name", EventTypeName(e.event_type)),
        NumberField("time", "time", e.time_stamp),
        TextField("text", "text", FieldText(e.event_text, sizeof e.event_text)),
    };
}

// RunHeaders fills this by position, and five of the six members are strings, so a change in their
// order would swap values without a compile error.
struct HeaderEntry {
    std::string name, unit, description, text, id;
    int index = 0;
};

// Position is the entry's place in the header list, which the reader's text and id calls also use;
// e.index is the channel index stored in the entry itself.
Record HeaderFields(int64_t position, const HeaderEntry& e) {
    return {
        IntegerField("index", "index", position),
        IntegerField("channel_index", "channel", e.index),
        TextField("name", "name", e.name),
        TextField("id", nullptr, e.id),
        TextField("unit", "unit", e.unit),
        TextField("text", "text", e.text),
        TextField("description", "description", e.description),
    };
}

}  // namespace

// Needs the file as first positional argument. The reader supplies most values directly; only the
// period starts and the channel total are gathered in loops before the record is built.
int RunInfo(const Args& a) {
    DataFile f(a.positional[0]);
    CQXDataReader& r = f.reader();
    QXMeasurementInfo mi{};
    r.QXGetMeasurementInfo(&mi);
    const int periods = r.QXGetTriggerDataTriggerCountF();
    std::vector<double> periodStarts;
    for (int i = 0; i < periods; ++i) periodStarts.push_back(r.QXGetTriggerDataTriggerTimeF(i));
    // Totals the catalogue entries outside the header list, whereas the counts per list further
    // down come straight from the reader.
    int64_t channelCount = 0;
    for (const ChannelEntry& c : f.channels()) channelCount += c.list != ListKind::Header ? 1 : 0;
    // Both start times appear twice, as ISO 8601 text for people and as the plain day number for
    // programs.
    const Record info = {
        TextField("file", "file", f.path()),
        IntegerField("library_version", "library version", r.QXGetVersion()),
        NumberField("sample_rate", "sample rate", mi.sample_rate),
        TextField("start_measure_time", "start of measurement", qxexport::DaysToIso8601(mi.start_measure_time)),
        NumberField("start_measure_time_days", "start of measurement (days)", mi.start_measure_time),
        TextField("start_store_time", "start of storing", qxexport::DaysToIso8601(mi.start_store_time)),
        NumberField("start_store_time_days", "start of storing (days)", mi.start_store_time),
        NumberField("duration_s", "stored duration (s)", mi.duration),
        IntegerField("storing_mode", "storing mode", r.QXGetStoringType()),
        IntegerField("measurement_index", "measurement index", r.QXGetMultiFileIndex()),
        // Each count says what it counts; channel_count is the one of the
        // Python package and the catalogue of many recordings.
        IntegerField("channel_count", "channels (all four lists)", channelCount),
        IntegerField("channel_list_count", "in the channel list", r.QXGetChannelListCount()),
        IntegerField("complex_list_count", "in the complex list", r.QXGetComplexChannelListCount()),
        IntegerField("text_list_count", "in the text list", r.QXGetTextChannelListCount()),
        IntegerField("binary_list_count", "in the binary list", r.QXGetBinChannelListCount()),
        IntegerField("header_entry_count", "header entries", r.QXGetHeaderEntryCount()),
        IntegerField("event_count", "events", r.QXGetEventListCount()),
        IntegerField("storing_periods", "storing periods", periods),
        NumberListField("storing_period_starts_s", "storing period starts (s)", periodStarts),
    };
    Out out(stdout);
    // There is a single record here, so the output is one bare object or a column of labelled
    // values, not the array or the wide table of WriteListing.
    if (a.json) {
        WriteJsonObject(out, info);
        out.ch('\n');
    } else {
        WriteKeyValueTable(out, info);
    }
    return 0;
}

int RunChannels(const Args& a) {
    DataFile f(a.positional[0]);
    std::vector<Record> records;
    for (const ChannelEntry& c : f.channels()) {
        // The catalogue is built with the header entries included, so they have to be passed over
        // here; RunHeaders lists them.
        if (c.list == ListKind::Header) continue;
        records.push_back(ChannelFields(c, f.rate(c), f.sampleCount(c)));
    }
    // The empty row supplies only labels and its values are not printed. ChannelFields still runs
    // in full on it, so each call made there must accept a default entry.
    WriteListing(a, records, ChannelFields(ChannelEntry{}, 0, 0));
    return 0;
}

int RunEvents(const Args& a) {
    DataFile f(a.positional[0]);
    CQXDataReader& r = f.reader();
    const int n = r.QXGetEventListCount();
    // A negative count would turn into a huge size_t, so it is raised to 0. The loop below then
    // does not run either, and the listing comes out empty.
    std::vector<QXEvent> events(size_t(std::max(n, 0)));
    // One call fills the whole list, so the vector must already hold n events. With no events the
    // call is left out, as data() of an empty vector may be null.
    if (n > 0) r.QXGetEventList(events.data());
    std::vector<Record> records;
    for (int i = 0; i < n; ++i) records.push_back(EventFields(i, events[size_t(i)]));
    WriteListing(a, records, EventFields(0, QXEvent{}));
    return 0;
}

int RunHeaders(const Args& a) {
    DataFile f(a.positional[0]);
    CQXDataReader& r = f.reader();
    const int n = r.QXGetHeaderEntryCount();
    // Sized and guarded like the event list in RunEvents.
    std::vector<QXChannel> list(size_t(std::max(n, 0)));
    if (n > 0) r.QXGetHeaderEntryList(list.data());
    std::vector<Record> records;
    for (int i = 0; i < n; ++i) {
        const QXChannel& c = list[size_t(i)];
        // Fresh zeroed buffers for each entry keep the text of one entry from showing up in the
        // next. Their sizes, 4096 and 1024 bytes, are passed on as the limits for the text and the
        // id.
        std::vector<char> text(4096, '\0'), id(1024, '\0');
        r.QXGetHeaderEntryTextF(i, text.data(), int(text.size()));
        r.QXGetHeaderEntryIDF(i, id.data(), int(id.size()));
        const HeaderEntry e{FieldText(c.name, sizeof c.name), FieldText(c.unit, sizeof c.unit),
                            FieldText(c.description, sizeof c.description), FieldText(text.data(), text.size()),
                            FieldText(id.data(), id.size()), c.index};
        records.push_back(HeaderFields(i, e));
    }
    WriteListing(a, records, HeaderFields(0, HeaderEntry{}));
    return 0;
}

}  // namespace qxread
