// Zip container: every member is extracted to a private temporary file and
// becomes a stream named after the member.
#ifndef QX_CZIPSTREAM_H
#define QX_CZIPSTREAM_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "streams/CStreamContainer.h"

class CZipElement;

class CZipStream : public CStreamContainer {
public:
    CZipStream() = default;
    ~CZipStream() override;

    CZipStream(const CZipStream&) = delete;
    CZipStream& operator=(const CZipStream&) = delete;

    // Extracts the archive. Throws CannotOpenFileException,
    // FileCorruptException, CreateDestFileException, ExtractingFileException
    // or CannotOpenExtractedFileException; a failed open leaves no element and
    // no temporary file behind.
    void OpenFile(std::string fileName) override;
    // Releases the members and removes their temporary files.
    void CloseFile() override;
    // The stream of the first member whose name equals `code` exactly, or null.
    CBaseStream* StreamByCode(const char* code) override;
    std::vector<std::pair<std::string, CBaseStream*>> ListStreams() override;
    // Always 8000.
    int32_t GetFileVersionInt() override;

    std::string fileName;
    std::vector<CZipElement*> elements;

private:
    void ReleaseElements();

    std::unordered_map<std::string, CBaseStream*> byName;  // first member of each name
};

#endif
