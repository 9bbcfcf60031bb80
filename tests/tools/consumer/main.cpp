// Opens a data file through the installed library and prints the library
// version and the number of channels; exit 1 when the library reports an error.
#include <cstdio>
#include <string>
#include <vector>

#include <QXDataReader.h>

int main(int argc, char** argv) {
    CQXDataReader reader;
    std::printf("version %d\n", int(reader.QXGetVersion()));
    if (argc < 2) return 0;
    try {
        std::vector<char> name(argv[1], argv[1] + std::char_traits<char>::length(argv[1]) + 1);
        QXFileInfo info{};
        reader.QXOpenDataFile(name.data(), &info);
        std::printf("channels %d\n", reader.QXGetChannelListCount());
        std::printf("sample_rate %.17g\n", info.sample_rate);
        reader.QXCloseDataFile();
    } catch (const DataReaderLibException& e) {
        std::fprintf(stderr, "status %d: %s\n", int(e.status), e.what());
        return 1;
    }
    return 0;
}
