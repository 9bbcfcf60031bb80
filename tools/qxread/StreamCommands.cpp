// streams, stream and setup: the named streams with their sizes, raw bytes
// of a named stream, and the setup document.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "DataFile.h"
#include "Listing.h"
#include "host/Host.h"

namespace qxread {

namespace {

void WriteAll(const char* p, size_t n) {
    if (n > 0 && std::fwrite(p, 1, n, stdout) != n) throw ToolError("cannot write to standard output");
    if (std::fflush(stdout) != 0) throw ToolError("cannot write to standard output");
}

// Copies a named stream with the two-call protocol: first the size (the
// stream's bytes plus a terminating zero), then the bytes.
std::vector<char> ReadStream(CQXDataReader& r, const std::string& name) {
    std::vector<char> code(name.begin(), name.end());
    code.push_back('\0');
    int size = 0;
    r.QXGetStream(code.data(), nullptr, &size);
    if (size < 1) throw ToolError("stream " + name + " reports an invalid size");
    std::vector<char> buf(size_t(size), '\0');
    r.QXGetStream(code.data(), buf.data(), &size);
    buf.resize(size_t(size) - 1);
    return buf;
}

}  // namespace

int RunStreams(const Args& a) {
    DataFile f(a.positional[0]);
    const auto fields = [](const qxhost::Host::StreamEntry& s) {
        return Record{TextField("name", "name", s.name), IntegerField("size", "bytes", s.size)};
    };
    std::vector<Record> records;
    for (const auto& s : qxhost::Host(f.reader()).Streams()) records.push_back(fields(s));
    Out out(stdout);
    if (a.json) WriteJsonArray(out, records);
    else WriteTable(out, records, fields({}));
    return 0;
}

int RunStream(const Args& a) {
    DataFile f(a.positional[0]);
    std::vector<char> bytes = ReadStream(f.reader(), a.positional[1]);
    WriteAll(bytes.data(), bytes.size());
    return 0;
}

int RunSetup(const Args& a) {
    DataFile f(a.positional[0]);
    const std::optional<std::string> setup = qxhost::Host(f.reader()).SetupText();
    if (!setup) throw ToolError("the file holds no setup document");
    WriteAll(setup->data(), setup->size());
    return 0;
}

}  // namespace qxread
