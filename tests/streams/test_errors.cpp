/*
 * Checks that the library's exceptions carry the right status and message text. A table of lambdas
 * throws one class after another, and a handler for the common base class compares the two values.
 * The remaining tests cover an appended detail, the base class used directly, and catching through
 * std::runtime_error.
 */
#include <gtest/gtest.h>

#include <functional>

#include "QXDataReader.h"

namespace {

struct ExceptionCase {
    // Each class needs its own throw expression, so the table stores a callable instead of an
    // exception object.
    std::function<void()> raise;
    QXStatus status;
    const char* message;
};

TEST(Errors, EverySubclassCarriesItsStatusAndText) {
    const ExceptionCase cases[] = {
        {[] { throw CannotOpenFileException(); }, qxCannotOpenFile, "Cannot open specified file"},
        {[] { throw FileAlreadyInUseException(); }, qxFileAlreadyInUse, "File is already in use by another process"},
        {[] { throw FileCorruptException(); }, qxFileCorrupt, "File is corrupted or has invalid format"},
        {[] { throw NoMemoryAllocException(); }, qxNoMemoryAlloc, "Memory allocation failed"},
        {[] { throw CreateDestFileException(); }, qxCreateDestFile, "Failed to create destination file"},
        {[] { throw ExtractingFileException(); }, qxExtractingFile, "Error occurred while extracting data"},
        {[] { throw CannotOpenExtractedFileException(); }, qxCannotOpenExtractedFile, "Unable to open extracted file"},
        {[] { throw InvalidIBLevelException(); }, qxInvalidIBLevel, "Invalid IB level specified"},
        {[] { throw CANIsNotSupportedException(); }, qxCANIsNotSupported,
         "Feature or operation not supported on CAN channel"},
        {[] { throw InvalidIndexException(); }, qxInvalidIndex, "Invalid index"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            // FAIL returns from the test, so later cases do not run once one has thrown nothing.
            FAIL() << "nothing thrown for " << c.message;
        } catch (const DataReaderLibException& e) {
            EXPECT_EQ(e.status, c.status);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Errors, DetailIsAppendedAfterColonAndBlank) {
    InvalidIndexException e("Channel index out of range");
    // The plain number pins the value of the status, which a renumbered enum would change
    // unnoticed.
    EXPECT_EQ(e.status, 12);
    EXPECT_STREQ(e.what(), "Invalid index: Channel index out of range");
}

TEST(Errors, GeneralFailureUsesItsOwnMessage) {
    // The detail is empty, so no colon and blank follow the message.
    DataReaderLibException e(qxGeneralFailure, "No file is open", "");
    EXPECT_EQ(e.status, 1);
    EXPECT_STREQ(e.what(), "No file is open");
}

TEST(Errors, StandardRuntimeErrorCatchesTheFamily) {
    EXPECT_THROW(throw FileCorruptException("EOF detected"), std::runtime_error);
    try {
        throw FileCorruptException("EOF detected");
    } catch (const std::runtime_error& e) {
        // Catching by reference keeps the full text available through the standard base class.
        EXPECT_STREQ(e.what(), "File is corrupted or has invalid format: EOF detected");
    }
}

}  // namespace
