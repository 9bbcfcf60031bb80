// Multi-stream container file: a fixed header and pages; each named stream is
// a chain of pages, listed in the index stream "___INDEX".
#ifndef QX_CMULTISTREAM_H
#define QX_CMULTISTREAM_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "streams/CStreamContainer.h"

class CBaseStream;
class CFileStream;
class CVirtualStream;

class CMultiStream : public CStreamContainer {
public:
    CMultiStream();
    ~CMultiStream() override;

    CMultiStream(const CMultiStream&) = delete;
    CMultiStream& operator=(const CMultiStream&) = delete;

    // Closes what is open, then opens fileName and reads its header and index.
    // Throws CannotOpenFileException or FileCorruptException; a failed open
    // leaves the container closed.
    void OpenFile(std::string fileName) override;
    void CloseFile() override;
    // The first stream whose code equals `code` exactly, or null. The index
    // stream is not among them.
    CBaseStream* StreamByCode(const char* code) override;
    std::vector<std::pair<std::string, CBaseStream*>> ListStreams() override;
    // Version number derived from headerText.
    int32_t GetFileVersionInt() override;

    void Clear();
    void OpenExistingFile();
    void ReadPageEntries();

    // Writes a 9-byte code: the text's first characters, zero bytes after; a
    // text of 9 or more characters gives its first 9 and no terminator.
    static void StringToStreamCode(const char* text, char* code);
    // Copies every stream, then the index stream, to folder + code + ".bin".
    // Streams whose code holds a '/' or is empty, or whose path would be longer
    // than 99 characters, are not written.
    void SaveStreamsToFolder(const char* folder);

    // Size of the container file in bytes; 0 when closed.
    int64_t FileSize() const { return fileSize; }
    // Record size of the open file's format version (44, 45 or 46).
    int32_t RecordSize() const;

    CFileStream* file = nullptr;
    CVirtualStream* indexStream = nullptr;
    std::vector<CBaseStream*> streams;
    std::string fileName;
    int32_t formatVersion = 0;
    int32_t pageHeaderSize = 0;

private:
    void ReleaseStreams();

    int64_t fileSize = 0;
    std::unordered_map<std::string, CBaseStream*> byCode;  // first stream of each code
};

#endif
