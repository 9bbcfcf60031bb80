// The open file's container of named streams.
#ifndef QX_CSTREAMCONTAINER_H
#define QX_CSTREAMCONTAINER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CBaseStream;

class CStreamContainer {
public:
    virtual ~CStreamContainer() = default;

    virtual void OpenFile(std::string fileName) = 0;
    virtual void CloseFile() = 0;
    // The stream whose name equals code exactly, or null.
    virtual CBaseStream* StreamByCode(const char* code) = 0;
    virtual int32_t GetFileVersionInt() = 0;
    // Every stream with its name, in the container's order; the streams
    // belong to the container. A container that cannot list its streams
    // (a test double) lists none.
    virtual std::vector<std::pair<std::string, CBaseStream*>> ListStreams() { return {}; }

    char headerText[97] = {0};
};

#endif
