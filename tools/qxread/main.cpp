// qxread: command-line access to the measurement data files that the
// qxdatareader library reads. Every command opens the file, prints what it
// was asked for and closes it again; failures of the library end the program
// with exit status 1 and one line on stderr, wrong usage with status 2.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Args.h"
#include "Commands.h"
#include "QXDataReader.h"

namespace {

using namespace qxread;

// Runs one command per call, driven by a table whose entries hold a command's name, texts,
// accepted options, number of positional arguments and function. main finds the entry by name,
// parses the remaining arguments against its options, checks the positional count and then calls
// the function. The usage and help texts come from the same entries, so a new command needs only
// its entry and a function. Commands report failure by throwing, and main turns the exception into
// a message and an exit status.
struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    // Passed to ParseArgs as the options of this command; one that its function reads but that is
    // missing here isn't announced to the parser.
    std::vector<std::string> options;
    // main enforces this number before calling run, which is why the commands index a.positional
    // without checking its size.
    size_t positionals;  // FILE and what follows it
    // The result becomes the exit status of the program.
    int (*run)(const Args&);
};

// Built on the first call and kept until the program ends, so pointers to its entries, such as cmd
// in main, stay valid.
const std::vector<Command>& Commands() {
    // Entries are filled in the order of the struct's members. The first three are all strings, so
    // the compiler wouldn't notice a synopsis and a help text changed round. Each help text ends
    // with its own newline, because main prints it without adding one.
    static const std::vector<Command> commands = {
        {"info", "info FILE [--json]",
         "Prints the sample rate, the start of the measurement and of storing (ISO 8601 UTC and days),\n"
         "the stored duration, the storing mode and the numbers of channels, header entries, events and\n"
         "storing periods.\n",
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
        {"reduced", "reduced FILE CHANNEL [--level L] [--from N] [--count N]\n"
         "       reduced FILE --channels A,B,... [--level L] [--from N] [--count N]",
         "Prints the reduced values (statistics records) of one channel as CSV rows time,min,max,average,rms,\n"
         "or of several channels (--channels, names or indexes) as rows channel,time,min,max,average,rms.\n"
         "--level reads the records of IB level L (0 to 5; default: each channel's first level), --from is\n"
         "the first record (default 0) and --count the number of records (default all).\n",
         {"--from", "--count", "--chunk", "--level", "--channels"}, 2, RunReduced},
        {"export",
         "export FILE -o OUT.h5|OUT.mat|OUT.csv [--format hdf5|mat|csv] [--channels A,B,...] [--raw]\n"
         "       [--reduced LEVEL] [--no-compress] [--strict] [--long] [--time absolute|relative] [--chunk N]",
         "Converts a recording. The format comes from the extension unless --format gives it.\n"
         "HDF5 and MAT files hold every channel (or those of --channels) with names, units, descriptions,\n"
         "time stamps and values, and the events and header entries; --raw keeps the stored values unscaled,\n"
         "--reduced LEVEL adds the reduced values of IB level LEVEL (0 to 5; HDF5 only), --no-compress\n"
         "writes HDF5 datasets uncompressed. A channel the library cannot decode (a CAN channel stored\n"
         "undecoded) is left out, named on standard error and in the file; --strict fails instead.\n"
         "CSV holds numeric channels (default: every channel of the channel list with one value per sample,\n"
         "synchronous and asynchronous). Synchronous channels that share a rate get one time column and one\n"
         "column each; otherwise, or with --long, the rows are channel,time,value. --time absolute writes\n"
         "times as ISO 8601 UTC.\n"
         "The file is read in chunks (--chunk samples per read, default 65536) and written under a\n"
         "temporary name that is renamed to OUT when complete; a failure leaves no OUT behind.\n",
         {"-o", "--output", "--format", "--channels", "--raw", "--reduced", "--no-compress", "--strict", "--long",
          "--time", "--chunk"},
         1, RunExport},
        {"streams", "streams FILE [--json]", "Lists the named streams of the file with their sizes in bytes.\n",
         {"--json"}, 1, RunStreams},
        {"stream", "stream FILE NAME",
         "Writes the raw bytes of the named stream to standard output ('qxread streams FILE' lists the names).\n",
         {}, 2, RunStream},
        {"setup", "setup FILE", "Writes the setup document to standard output.\n", {}, 1, RunSetup},
        {"view", "view FILE [--port N] [--no-browser]",
         "Shows the recording in the browser: serves a page on 127.0.0.1 (on port N, or one the system\n"
         "chooses), prints its address and opens the browser unless --no-browser is given. The address\n"
         "carries a token that every request must hold. Runs until interrupted (Ctrl-C).\n",
         {"--port", "--no-browser"}, 1, RunView},
    };
    return commands;
}

void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: qxread COMMAND FILE [ARGS]\n\ncommands:\n");
    // A synopsis of several lines is printed as it stands, with the indentation written in the
    // table.
    for (const Command& c : Commands()) std::fprintf(to, "  qxread %s\n", c.synopsis);
    std::fprintf(to, "\n'qxread COMMAND --help' describes one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Without a command the usage text is an error message: stderr and status 2. When it is asked
    // for, below, it goes to stdout with status 0 and can be piped.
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
    // Names must be distinct, since the loop doesn't stop at a match and the last one would win.
    // The whole name is compared, so stream and streams don't clash.
    for (const Command& c : Commands())
        if (name == c.name) cmd = &c;
    if (!cmd) {
        std::fprintf(stderr, "qxread: unknown command '%s'\n", name.c_str());
        PrintUsage(stderr);
        return 2;
    }
    // Errors name the data file when there is one.
    std::string subject = cmd->name;
    // Parsing happens inside the try block too, so its errors get the same reports as those of the
    // command.
    try {
        // The 2 skips the program name and the command name.
        Args args = ParseArgs(argc, argv, 2, cmd->options);
        // Until parsing has succeeded, messages carry the command name; from here on they carry
        // the first positional argument, the data file.
        if (!args.positional.empty()) subject = args.positional[0];
        // Tested before the positional count, so that 'qxread samples --help' works without a
        // file.
        if (args.help) {
            std::printf("usage: qxread %s\n\n%s", cmd->synopsis, cmd->help);
            return 0;
        }
        // reduced names its channels either after FILE or in --channels.
        const size_t wanted = cmd->run == RunReduced && !args.channelList.empty() ? 1 : cmd->positionals;
        // For reduced with --channels the wanted number is 1, so one argument passes, none is
        // reported as missing and two as too many. Comparing with cmd->positionals in the message
        // gives the right wording there too, because the count of 1 doesn't get this far.
        if (args.positional.size() != wanted)
            throw UsageError(args.positional.size() < cmd->positionals ? "missing arguments" : "too many arguments");
        // When a command throws, its local objects, the open DataFile among them, are destroyed
        // before a handler below prints its message.
        return cmd->run(args);
    } catch (const UsageError& e) {
        // Commands can throw this as well, as reduced does for an empty channel list. It is the
        // only handler that repeats the synopsis and returns 2.
        std::fprintf(stderr, "qxread %s: %s\nusage: qxread %s\n", cmd->name, e.what(), cmd->synopsis);
        return 2;
    } catch (const DataReaderLibException& e) {
        // The library's numeric status is printed next to its text. This handler must stay ahead
        // of the general one, which has no status to show.
        std::fprintf(stderr, "qxread: %s: status %d: %s\n", subject.c_str(), int(e.status), e.what());
        return 1;
    } catch (const std::exception& e) {
        // Takes the remaining standard exceptions, for instance a failed allocation of a sample
        // buffer for a very large --chunk.
        std::fprintf(stderr, "qxread: %s: %s\n", subject.c_str(), e.what());
        return 1;
    }
}
