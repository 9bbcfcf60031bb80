// The C interface: one function per operation of CQXDataReader. Each function
// runs the operation on the handle's reader, turns whatever it throws into a
// status and keeps the message on the handle; nothing is thrown across the C
// boundary.
#include "qxdatareader.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "QXDataReader.h"

// One handle is one reader together with its own error state, so a failure on one handle leaves
// the message of another alone. Run and Fail write that state without a lock, so calls on the same
// handle from several threads must be put in order by the caller.
struct qx_reader {
    CQXDataReader reader;
    // Owns the text that message usually points into. Copying a qx_reader would leave the copy's
    // message pointing into the string of the source, so handles are created with new and passed
    // around by pointer.
    std::string lastError;
    // lastError's text, or a fixed text when storing the message failed.
    const char* message = "";
};

namespace {

// A literal with static storage, so it can be handed out when there is no memory left to build a
// string, and when there is no handle to keep one on.
const char* const kOutOfMemory = "Memory allocation failed";

// Records a failure on h and returns the status unchanged, which lets each handler in Run report
// and return in one expression. h must not be null; Run has checked that before it gets here.
int Fail(qx_reader* h, int status, const char* message) {
    // An exception with a null or empty text gets the name of its status instead. The assignment
    // below needs this, because a std::string must not be assigned from a null pointer.
    if (!message || !*message) message = qx_status_name(status);
    try {
        // The copy is needed because message may belong to the exception being handled, which is
        // gone once the handler in Run ends. The assignment can itself run out of memory. Fail is
        // called from inside a handler of a noexcept function, so an exception leaving here would
        // end the process.
        h->lastError = message;
        // Taken again after every assignment, since the string may have moved to a new buffer. For
        // the same reason a pointer the caller got earlier from qx_last_error may no longer be
        // valid after the next failure on this handle.
        h->message = h->lastError.c_str();
    } catch (...) {
        // Only the text is lost here; the status of the first failure is still returned. message
        // now bypasses lastError, which may still hold the text of an earlier failure.
        h->message = kOutOfMemory;
    }
    return status;
}

// Runs op on the handle's reader: 0 when it returns, the status of whatever
// it throws otherwise. A null handle is status 5.
template <class Op>
int Run(qx_reader* h, Op&& op) noexcept {
    // Without a handle there is nowhere to store a message, so Fail is not called. qx_last_error
    // covers this case by returning a fixed text for a null handle.
    if (!h) return qxNoMemoryAlloc;
    try {
        // Arguments are checked inside op, not before it, so that a null result pointer found by
        // Out is thrown within this try and becomes a status like any other failure.
        op(h->reader);
        // Success leaves message as it was, so the text of an earlier failure stays readable after
        // later calls that work. A caller has to go by the status, not by whether the message is
        // empty.
        return 0;
    } catch (const DataReaderLibException& e) {
        // The only handler that takes the status from the exception itself. It comes first so that
        // no more general handler below can replace that status with qxGeneralFailure.
        return Fail(h, e.status, e.what());
    } catch (const std::bad_alloc&) {
        // Has to stand before the std::exception handler, because std::bad_alloc derives from it
        // and would otherwise be reported as a general failure. The fixed text also tells a real
        // lack of memory apart from a null pointer, which shares this status.
        return Fail(h, qxNoMemoryAlloc, kOutOfMemory);
    } catch (const std::exception& e) {
        // Other standard exceptions keep their own text but share one status. A std::length_error,
        // for example, comes back as qxGeneralFailure with its what() text as the message.
        return Fail(h, qxGeneralFailure, e.what());
    } catch (...) {
        // Catches thrown values that do not derive from std::exception and so offer no text.
        // Without it such a value would meet the noexcept of Run and end the process.
        return Fail(h, qxGeneralFailure, "Unknown failure");
    }
}

// A result pointer of the C form; null is the caller's error, status 5.
template <class T>
T& Out(T* p) {
    // Thrown rather than returned, so that it leaves op at once and Run turns it into the status.
    // With qx_get_samples_count(h, 3, nullptr), Put calls Out, Out throws, and the reader is never
    // asked for the count of channel 3.
    if (!p) throw NoMemoryAllocException();
    return *p;
}

// Stores the result of op in *p after checking p, so that nothing runs for a
// null result pointer.
template <class T, class Op>
void Put(T* p, Op&& op) {
    // A statement of its own on purpose. In Out(p) = op() the right side is evaluated first since
    // C++17, so the operation would run before the null check.
    T& out = Out(p);
    // The assignment happens only after op has returned. If op throws, *p keeps the value the
    // caller had in it.
    out = op();
}

// The C++ operations take text arguments as char* but only read them.
char* In(const char* text) { return const_cast<char*>(text); }

}  // namespace

extern "C" {

// ---- Handles, errors and version -------------------------------------------

qx_reader* qx_reader_new(void) {
    // Covers both the allocation and the constructor of the reader. There is no handle yet that
    // could carry a message, so null is the only sign of failure; passing that null on to the
    // other functions gives a status from Run, not a crash.
    try {
        return new qx_reader();
    } catch (...) {
        return nullptr;
    }
}

// A null handle is allowed, since delete does nothing with it. A text obtained from qx_last_error
// may live in the handle's string, so it must be copied before this call if it is needed later.
void qx_reader_free(qx_reader* reader) { delete reader; }

// Does not go through Run, so asking for the message cannot change it. A handle that has not
// failed yet gives an empty text, never null. The text for a null handle fits the case where
// qx_reader_new has just returned null.
const char* qx_last_error(const qx_reader* reader) { return reader ? reader->message : kOutOfMemory; }

// Needs no handle and returns literals, so the result stays valid for the life of the process and
// must not be freed.
const char* qx_status_name(int status) {
    switch (status) {
        // Matches the literal 0 that Run returns on success.
        case 0: return "ok";
        case qxGeneralFailure: return "general failure";
        case qxCannotOpenFile: return "cannot open file";
        case qxFileAlreadyInUse: return "file already in use";
        case qxFileCorrupt: return "file corrupt";
        // One status for several causes: a null handle, a null result pointer and std::bad_alloc
        // all end up here. The message on the handle is more exact than this name where there is
        // one.
        case qxNoMemoryAlloc: return "null pointer or buffer too small";
        case qxCreateDestFile: return "cannot create destination file";
        case qxExtractingFile: return "extracting file failed";
        case qxCannotOpenExtractedFile: return "cannot open extracted file";
        case qxInvalidIBLevel: return "invalid IB level";
        case qxCANIsNotSupported: return "not supported on CAN channel";
        case qxInvalidIndex: return "invalid index";
        // Any other number still gets a text. Fail relies on this result being neither null nor
        // empty when it fills in for a missing message.
        default: return "unknown status";
    }
}

// A constant that needs no handle, so it can be read before any reader exists. qx_get_version is
// different: it asks the reader of a handle and can fail.
int32_t qx_version(void) { return 5000003; }

// ---- Lifecycle -------------------------------------------------------------------

int qx_open_data_file(qx_reader* reader, const char* file_name, QXFileInfo* info) {
    // info goes to the reader as it is. This layer checks only the handle and the pointers that
    // pass through Out or Put; for the others the operation itself decides what a null means.
    return Run(reader, [&](CQXDataReader& r) { r.QXOpenDataFile(In(file_name), info); });
}

int qx_close_data_file(qx_reader* reader) {
    return Run(reader, [&](CQXDataReader& r) { r.QXCloseDataFile(); });
}

int qx_get_version(qx_reader* reader, int32_t* version) {
    // The pattern of all the single-value getters: the outer lambda receives the reader from Run,
    // and the inner one delays the call until Put has checked the result pointer.
    return Run(reader, [&](CQXDataReader& r) { Put(version, [&] { return r.QXGetVersion(); }); });
}

int qx_get_multi_file_index(qx_reader* reader, int32_t* index) {
    return Run(reader, [&](CQXDataReader& r) { Put(index, [&] { return r.QXGetMultiFileIndex(); }); });
}

int qx_get_storing_type(qx_reader* reader, int32_t* type) {
    return Run(reader, [&](CQXDataReader& r) { Put(type, [&] { return r.QXGetStoringType(); }); });
}

// ---- Raw streams and setup export -----------------------------------------------

int qx_get_stream(qx_reader* reader, const char* stream_name, char* buffer, int* size) {
    // buffer and size are both passed on untouched, without Put, because the operation fills them
    // itself and returns nothing to store.
    return Run(reader, [&](CQXDataReader& r) { r.QXGetStream(In(stream_name), buffer, size); });
}

int qx_export_header(qx_reader* reader, const char* file_name) {
    return Run(reader, [&](CQXDataReader& r) { r.QXExportHeader(In(file_name)); });
}

// ---- Channel lists -----------------------------------------------------------------

int qx_get_channel_list_count(qx_reader* reader, int* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetChannelListCount(); }); });
}

int qx_get_channel_list(qx_reader* reader, QXChannel* list) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetChannelList(list); });
}

int qx_get_channel_list_item(qx_reader* reader, int index, int* ch_index, char* name, char* unit,
                             char* description, int* color, int* array_size, int text_size) {
    return Run(reader, [&](CQXDataReader& r) {
        // The single text_size is the only size handed over for name, unit and description, so all
        // three buffers have to be sized by the same number.
        r.QXGetChannelListItem(index, ch_index, name, unit, description, color, array_size, text_size);
    });
}

int qx_get_complex_channel_list_count(qx_reader* reader, int* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetComplexChannelListCount(); }); });
}

int qx_get_complex_channel_list(qx_reader* reader, QXChannel* list) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetComplexChannelList(list); });
}

int qx_get_complex_channel_list_item(qx_reader* reader, int index, int* ch_index, char* name, char* unit,
                                     char* description, int* color, int* array_size, int text_size) {
    return Run(reader, [&](CQXDataReader& r) {
        r.QXGetComplexChannelListItem(index, ch_index, name, unit, description, color, array_size, text_size);
    });
}

int qx_get_text_channel_list_count(qx_reader* reader, int* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetTextChannelListCount(); }); });
}

int qx_get_text_channel_list(qx_reader* reader, QXChannel* list) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetTextChannelList(list); });
}

int qx_get_bin_channel_list_count(qx_reader* reader, int* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetBinChannelListCount(); }); });
}

int qx_get_bin_channel_list(qx_reader* reader, QXChannel* list) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetBinChannelList(list); });
}

// ---- Channel properties and factors -------------------------------------------------

int qx_get_channel_props(qx_reader* reader, int ch_index, int32_t prop, void* buffer, int* size) {
    // prop crosses the C boundary as an int32_t, whose width is fixed, and turns into the C++ enum
    // only here, so C callers do not depend on the type behind that enum.
    return Run(reader,
               [&](CQXDataReader& r) { r.QXGetChannelProps(ch_index, static_cast<QXChannelProps>(prop), buffer, size); });
}

int qx_get_channel_factors(qx_reader* reader, int ch_index, double* scale, double* offset) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetChannelFactors(ch_index, scale, offset); });
}

// ---- Array information -----------------------------------------------------------------

int qx_get_array_info_count(qx_reader* reader, int ch_index, int* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetArrayInfoCount(ch_index); }); });
}

int qx_get_array_info_list(qx_reader* reader, int ch_index, QXArrayInfo* list) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetArrayInfoList(ch_index, list); });
}

int qx_get_array_index_value(qx_reader* reader, int ch_index, int axis, int pos, double* value, int* found) {
    return Run(reader, [&](CQXDataReader& r) {
        // The pointer is checked before the reader runs, for the reason given in Put. The
        // operation has two results: it writes value itself, and its return value goes to found.
        int& result = Out(found);
        result = r.QXGetArrayIndexValue(ch_index, axis, pos, value);
    });
}

int qx_get_array_index_value_text(qx_reader* reader, int ch_index, int axis, int pos, char* text, int text_size,
                                  int* length) {
    return Run(reader, [&](CQXDataReader& r) {
        int& result = Out(length);
        // The same C++ name as in the function above; the text and its size select the other
        // overload. C has no overloading, which is why the two need separate names here.
        result = r.QXGetArrayIndexValue(ch_index, axis, pos, text, text_size);
    });
}

// ---- Samples ----------------------------------------------------------------------------

int qx_get_samples_count(qx_reader* reader, int channel_index, int64_t* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetSamplesCount(channel_index); }); });
}

int qx_get_complex_scaled_samples_count(qx_reader* reader, int channel_index, int64_t* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetComplexScaledSamplesCount(channel_index); }); });
}

int qx_get_complex_raw_samples_count(qx_reader* reader, int channel_index, int64_t* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetComplexRawSamplesCount(channel_index); }); });
}

int qx_get_delivered_samples_count(qx_reader* reader, int channel_index, int64_t* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetDeliveredSamplesCount(channel_index); }); });
}

int qx_get_text_values_count(qx_reader* reader, int channel_index, int64_t* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetTextValuesCount(channel_index); }); });
}

// pos is 64 bits wide but count is an int, so a long channel is read in pieces. With 3000000000
// samples, a first call can take at most 2147483647 from pos 0, and a second the remaining
// 852516353 from pos 2147483647.
int qx_get_scaled_samples(qx_reader* reader, int channel_index, int64_t pos, int count, double* data,
                          double* time_stamps) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetScaledSamples(channel_index, pos, count, data, time_stamps); });
}

int qx_get_scaled_samples_block(qx_reader* reader, const int* channels, int channel_count, int64_t pos,
                                int count, double** data, double** time_stamps) {
    // The reader only reads the channel numbers.
    return Run(reader, [&](CQXDataReader& r) {
        r.QXGetScaledSamplesBlock(const_cast<int*>(channels), channel_count, pos, count, data, time_stamps);
    });
}

int qx_get_raw_samples(qx_reader* reader, int channel_index, int64_t pos, int count, void* data,
                       double* time_stamps) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetRawSamples(channel_index, pos, count, data, time_stamps); });
}

int qx_get_complex_scaled_samples(qx_reader* reader, int channel_index, int64_t pos, int count, QXComplex* data,
                                  double* time_stamps) {
    return Run(reader,
               [&](CQXDataReader& r) { r.QXGetComplexScaledSamples(channel_index, pos, count, data, time_stamps); });
}

int qx_get_complex_raw_samples(qx_reader* reader, int channel_index, int64_t pos, int count, QXComplex* data,
                               double* time_stamps) {
    return Run(reader,
               [&](CQXDataReader& r) { r.QXGetComplexRawSamples(channel_index, pos, count, data, time_stamps); });
}

// Unlike the sample functions, pos is an int here, while qx_get_text_values_count reports a 64-bit
// count. A loop over that count has to narrow its position before the call.
int qx_get_text_values(qx_reader* reader, int channel_index, int pos, int count, char* text,
                       double* time_stamps) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetTextValues(channel_index, pos, count, text, time_stamps); });
}

int qx_get_binary_samples(qx_reader* reader, int channel_index, int64_t pos, char* data, double* time_stamps,
                          int* size) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetBinarySamples(channel_index, pos, data, time_stamps, size); });
}

int qx_get_binary_samples_ex(qx_reader* reader, int channel_index, int64_t pos, int count, char* data,
                             double* time_stamps, int* size) {
    return Run(reader, [&](CQXDataReader& r) {
        r.QXGetBinarySamplesEx(channel_index, pos, count, data, time_stamps, size);
    });
}

int qx_get_bin_rec_samples(qx_reader* reader, int channel_index, int64_t pos, int count, QXBinarySample* samples,
                           double* time_stamps) {
    return Run(reader,
               [&](CQXDataReader& r) { r.QXGetBinRecSamples(channel_index, pos, count, samples, time_stamps); });
}

int qx_get_bin_data(qx_reader* reader, int channel_index, QXBinarySample* sample, char* data, int64_t* offset,
                    int size, int* result) {
    return Run(reader, [&](CQXDataReader& r) {
        // Two separate answers: the status says whether the reader threw, and *result receives
        // what it returned. On a failure *result is not written, so it means something only when
        // the status is 0.
        int& out = Out(result);
        out = r.QXGetBinData(channel_index, sample, data, offset, size);
    });
}

// ---- Measurement information -------------------------------------------------------------

int qx_get_measurement_info(qx_reader* reader, QXMeasurementInfo* info) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetMeasurementInfo(info); });
}

// ---- Header entries -----------------------------------------------------------------------

int qx_get_header_entry_count(qx_reader* reader, int* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetHeaderEntryCount(); }); });
}

int qx_get_header_entry_list(qx_reader* reader, QXChannel* list) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetHeaderEntryList(list); });
}

int qx_get_header_entry_list_item(qx_reader* reader, int index, int* ch_index, char* name, char* unit,
                                  char* description, int* color, int* array_size, int text_size) {
    return Run(reader, [&](CQXDataReader& r) {
        r.QXGetHeaderEntryListItem(index, ch_index, name, unit, description, color, array_size, text_size);
    });
}

int qx_get_header_entry_text(qx_reader* reader, int index, char* text, int text_size) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetHeaderEntryText(index, text, text_size); });
}

// Takes the same arguments as qx_get_header_entry_text but calls a different operation, the one
// ending in F. Mixing up the two would still compile.
int qx_get_header_entry_text_f(qx_reader* reader, int index, char* text, int text_size) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetHeaderEntryTextF(index, text, text_size); });
}

int qx_get_header_entry_name_f(qx_reader* reader, int index, char* text, int text_size) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetHeaderEntryNameF(index, text, text_size); });
}

int qx_get_header_entry_id_f(qx_reader* reader, int index, char* text, int text_size) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetHeaderEntryIDF(index, text, text_size); });
}

// ---- Reduced data -------------------------------------------------------------------------

int qx_get_reduced_values_count(qx_reader* reader, int index, int* count, double* interval) {
    // count and interval are two results of one operation, which writes both itself, so neither
    // goes through Put.
    return Run(reader, [&](CQXDataReader& r) { r.QXGetReducedValuesCount(index, count, interval); });
}

int qx_get_reduced_values_count_at_level(qx_reader* reader, int index, int level, int* count, double* interval) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetReducedValuesCountAtLevel(index, level, count, interval); });
}

int qx_get_reduced_values(qx_reader* reader, int index, int start, int count, QXReducedValue* values) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetReducedValues(index, start, count, values); });
}

int qx_get_reduced_max_values(qx_reader* reader, int index, int start, int count, double* data,
                              double* time_stamps) {
    // The max, min, ave and rms functions share one signature and differ only in the operation
    // they call, so the compiler cannot notice a wrong pairing.
    return Run(reader, [&](CQXDataReader& r) { r.QXGetReducedMaxValues(index, start, count, data, time_stamps); });
}

int qx_get_reduced_min_values(qx_reader* reader, int index, int start, int count, double* data,
                              double* time_stamps) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetReducedMinValues(index, start, count, data, time_stamps); });
}

int qx_get_reduced_ave_values(qx_reader* reader, int index, int start, int count, double* data,
                              double* time_stamps) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetReducedAveValues(index, start, count, data, time_stamps); });
}

int qx_get_reduced_rms_values(qx_reader* reader, int index, int start, int count, double* data,
                              double* time_stamps) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetReducedRMSValues(index, start, count, data, time_stamps); });
}

int qx_get_reduced_values_block(qx_reader* reader, const int* channels, int channel_count, int start, int count,
                                int level, QXReducedValue* values) {
    // The engine only reads the channel numbers.
    return Run(reader, [&](CQXDataReader& r) {
        // The cast is valid only as long as the engine does not write through the pointer. Callers
        // may pass an array that is really const, and writing to that would be undefined
        // behaviour.
        r.QXGetReducedValuesBlock(const_cast<int*>(channels), channel_count, start, count, level, values);
    });
}

// ---- Envelope ----------------------------------------------------------------------------

int qx_get_envelope(qx_reader* reader, int index, double t0, double t1, int columns, QXEnvelopeColumn* out,
                    int32_t* flags) {
    // The time range, the number of columns and both output pointers are handed on unchecked; if
    // the reader throws over one of them, Run turns that into the status.
    return Run(reader, [&](CQXDataReader& r) { r.QXGetEnvelope(index, t0, t1, columns, out, flags); });
}

int qx_get_sample_range(qx_reader* reader, int index, double t0, double t1, int64_t* first, int64_t* count) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetSampleRange(index, t0, t1, first, count); });
}

// ---- Events ------------------------------------------------------------------------------

int qx_get_event_list_count(qx_reader* reader, int* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetEventListCount(); }); });
}

int qx_get_event_list(qx_reader* reader, QXEvent* list) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetEventList(list); });
}

int qx_get_event_list_item(qx_reader* reader, int index, int* event_type, double* time_stamp, char* text,
                           int text_size) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetEventListItem(index, event_type, time_stamp, text, text_size); });
}

int qx_get_event_type_f(qx_reader* reader, int index, int* event_type) {
    return Run(reader, [&](CQXDataReader& r) {
        int& out = Out(event_type);
        out = r.QXGetEventTypeF(index);
    });
}

int qx_get_event_text_f(qx_reader* reader, int index, char* text, int text_size) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetEventTextF(index, text, text_size); });
}

int qx_get_event_time_f(qx_reader* reader, int index, double* time_stamp) {
    return Run(reader, [&](CQXDataReader& r) {
        double& out = Out(time_stamp);
        out = r.QXGetEventTimeF(index);
    });
}

// ---- Flat functions: reduced data channels ------------------------------------------------

int qx_get_reduced_data_channel_count_f(qx_reader* reader, int* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetReducedDataChannelCountF(); }); });
}

int qx_get_reduced_data_channel_name_f(qx_reader* reader, int index, char* name, int name_size) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetReducedDataChannelNameF(index, name, name_size); });
}

int qx_get_reduced_data_channel_index_f(qx_reader* reader, const char* name, int* index) {
    return Run(reader, [&](CQXDataReader& r) {
        // Checked first, so a null index pointer is reported before the name is looked up.
        int& out = Out(index);
        out = r.QXGetReducedDataChannelIndexF(In(name));
    });
}

// The spelling is part of the exported symbol, as extern "C" functions are linked by their plain
// name. Correcting it here would break programs that already link to it.
int qx_get_recuded_data_channel_info_f(qx_reader* reader, int index, char* x_unit, int x_unit_size, char* y_unit,
                                       int y_unit_size, double* start_time, int* count, double* rate) {
    return Run(reader, [&](CQXDataReader& r) {
        r.QXGetRecudedDataChannelInfoF(index, x_unit, x_unit_size, y_unit, y_unit_size, start_time, count, rate);
    });
}

// time_stamps comes before data here, the reverse of the qx_get_reduced functions such as
// qx_get_reduced_max_values. Both are double pointers, so swapped arguments compile without a
// word.
int qx_get_recuded_data_f(qx_reader* reader, int index, double* time_stamps, double* data, int start, int count) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetRecudedDataF(index, time_stamps, data, start, count); });
}

int qx_get_recuded_data_all_f(qx_reader* reader, int index, double* time_stamps, double* min, double* ave,
                              double* max, double* rms, int start, int count) {
    return Run(reader, [&](CQXDataReader& r) {
        // Five double pointers in a row: the order min, ave, max, rms must be the same here and in
        // the signature, because the compiler cannot tell them apart.
        r.QXGetRecudedDataAllF(index, time_stamps, min, ave, max, rms, start, count);
    });
}

// ---- Flat functions: trigger data -----------------------------------------------------------

int qx_get_trigger_data_trigger_count_f(qx_reader* reader, int* count) {
    return Run(reader, [&](CQXDataReader& r) { Put(count, [&] { return r.QXGetTriggerDataTriggerCountF(); }); });
}

int qx_get_trigger_data_trigger_time_f(qx_reader* reader, int trigger, double* time) {
    return Run(reader, [&](CQXDataReader& r) {
        double& out = Out(time);
        // An invalid trigger can only show up as an exception from the reader, since every double
        // could be a time. *time is then left unchanged.
        out = r.QXGetTriggerDataTriggerTimeF(trigger);
    });
}

int qx_get_trigger_data_channel_name_f(qx_reader* reader, int index, char* name, int name_size) {
    return Run(reader, [&](CQXDataReader& r) { r.QXGetTriggerDataChannelNameF(index, name, name_size); });
}

int qx_get_trigger_data_channel_index_f(qx_reader* reader, const char* name, int* index) {
    return Run(reader, [&](CQXDataReader& r) {
        int& out = Out(index);
        out = r.QXGetTriggerDataChannelIndexF(In(name));
    });
}

// count is a double here, unlike the int used for reduced data channels. A double holds whole
// numbers exactly up to 2^53, far beyond the range of an int.
int qx_get_trigger_data_channel_info_f(qx_reader* reader, int trigger, int index, char* x_unit, int x_unit_size,
                                       char* y_unit, int y_unit_size, double* start_time, double* count,
                                       double* rate, int* channel_type) {
    return Run(reader, [&](CQXDataReader& r) {
        r.QXGetTriggerDataChannelInfoF(trigger, index, x_unit, x_unit_size, y_unit, y_unit_size, start_time, count,
                                       rate, channel_type);
    });
}

int qx_get_trigger_data_f(qx_reader* reader, int trigger, int index, double* data, double* time_stamps, double pos,
                          int count) {
    // data comes before time_stamps again, and pos is a double, like the count reported by
    // qx_get_trigger_data_channel_info_f. count stays an int, so one call is limited to the range
    // of an int.
    return Run(reader, [&](CQXDataReader& r) { r.QXGetTriggerDataF(trigger, index, data, time_stamps, pos, count); });
}

}  // extern "C"
