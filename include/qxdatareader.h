/* QXDataReader: the C interface.
 *
 * Reads the measurement data files that a data-acquisition program writes
 * while it records, from C and from any language with a C foreign-function
 * interface. The header compiles as C99 and as C++; the functions are
 * exported with C linkage from the same shared library as the C++ class
 * CQXDataReader (QXDataReader.h), one function per operation of the class.
 *
 * Handles. qx_reader_new() creates a reader, qx_reader_free() destroys it
 * (closing a file that is still open). A reader opens one file at a time and
 * may open further files one after another.
 *
 * Statuses. Every function qx_<operation> returns 0 on success or the
 * library's status number (QXStatus in qxdatareader_records.h: 1 general
 * failure, 2 cannot open file, 3 file already open, 4 corrupt file, 5 null
 * pointer, buffer too small or out of memory, 6 cannot create destination
 * file, 7 and 8 zip extraction failures, 9 invalid IB level, 10 not supported
 * on a CAN channel, 12 invalid index); the comments below name them as
 * QXStatus does. A null handle gives qxNoMemoryAlloc. No exception ever leaves
 * these functions. Results come back through pointer arguments; a null result
 * pointer gives qxNoMemoryAlloc. On failure nothing is written, except where
 * the C++ operation says otherwise.
 *
 * Messages. qx_last_error() gives the message of the last failed call on a
 * handle; the text stays valid until the next call on that handle.
 *
 * Threads. Use one handle per thread, as for the C++ class; calls on
 * different handles never interfere. The library starts no thread, takes no
 * lock and prints nothing. Creating a reader sets the process locale to "C"
 * (setlocale), so create readers while no other thread depends on the locale.
 *
 * Buffers. The caller allocates every array and text buffer. List sizes come
 * from the matching count functions. Texts are copied cut to size - 1
 * characters, zero-filled and terminated. qx_get_stream and
 * qx_get_channel_props take the room in bytes through *size and report the
 * bytes needed or written there: call once to learn the size, then again
 * with a buffer that large.
 *
 * Stability. The functions declared here are the stable interface of the
 * shared library (SONAME libqxdatareader.so.5): later versions only add
 * functions. Integer widths follow the C++ operations: int is 32 bits on
 * every supported platform; positions and sample counts are int64_t.
 */
#ifndef QXDATAREADER_C_H
#define QXDATAREADER_C_H

#include <stdint.h>

#include "qxdatareader_records.h"

#if defined(__GNUC__)
#define QX_API __attribute__((visibility("default")))
#else
#define QX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A reader; opaque. */
typedef struct qx_reader qx_reader;

/* ---- Handles, errors and version ---------------------------------------- */

/* A new reader with no file open; NULL when it cannot be created. */
QX_API qx_reader* qx_reader_new(void);
/* Closes the reader's file if one is open and frees the reader; NULL is ignored. */
QX_API void qx_reader_free(qx_reader* reader);
/* Message of the last failed call on the reader, "" when none has failed;
 * valid until the next call on it. For a NULL reader, the message of
 * qxNoMemoryAlloc. */
QX_API const char* qx_last_error(const qx_reader* reader);
/* Short name of a status ("ok", "file corrupt", ...); "unknown status" for
 * numbers the library does not produce. Never NULL. */
QX_API const char* qx_status_name(int status);
/* The library version, 5000003 for 5.0.3 (as qx_get_version reports it). */
QX_API int32_t qx_version(void);

/* ---- Lifecycle ----------------------------------------------------------- */

/* Opens a data file and fills *info (qxFileAlreadyInUse when a file is
 * already open; qxCannotOpenFile when it cannot be opened, qxFileCorrupt when
 * corrupt, qxCreateDestFile, qxExtractingFile or qxCannotOpenExtractedFile for
 * zip extraction). */
QX_API int qx_open_data_file(qx_reader* reader, const char* file_name, QXFileInfo* info);
/* Closes the open file; qxGeneralFailure "No file is open" without one. */
QX_API int qx_close_data_file(qx_reader* reader);
QX_API int qx_get_version(qx_reader* reader, int32_t* version);
/* "MeasIndex" of the file last opened successfully (-1 before the first
 * open and for a file without a measurement-information document). */
QX_API int qx_get_multi_file_index(qx_reader* reader, int32_t* index);
/* The setup's "DataStoreMode". */
QX_API int qx_get_storing_type(qx_reader* reader, int32_t* type);

/* ---- Raw streams and setup export --------------------------------------- */

/* Bytes of a named stream and a terminating zero. buffer NULL: *size = bytes
 * needed (stream size + 1). Otherwise *size is the room: qxNoMemoryAlloc when
 * too small. */
QX_API int qx_get_stream(qx_reader* reader, const char* stream_name, char* buffer, int* size);
/* Writes the setup document to a file (qxCreateDestFile when it cannot be
 * created). */
QX_API int qx_export_header(qx_reader* reader, const char* file_name);

/* ---- Channel lists -------------------------------------------------------- */
/* List functions write count records; the *_item functions copy member index
 * with texts cut to text_size (qxInvalidIndex for an index outside the list). */

QX_API int qx_get_channel_list_count(qx_reader* reader, int* count);
QX_API int qx_get_channel_list(qx_reader* reader, QXChannel* list);
QX_API int qx_get_channel_list_item(qx_reader* reader, int index, int* ch_index, char* name, char* unit,
                                    char* description, int* color, int* array_size, int text_size);
QX_API int qx_get_complex_channel_list_count(qx_reader* reader, int* count);
QX_API int qx_get_complex_channel_list(qx_reader* reader, QXChannel* list);
QX_API int qx_get_complex_channel_list_item(qx_reader* reader, int index, int* ch_index, char* name, char* unit,
                                            char* description, int* color, int* array_size, int text_size);
QX_API int qx_get_text_channel_list_count(qx_reader* reader, int* count);
QX_API int qx_get_text_channel_list(qx_reader* reader, QXChannel* list);
QX_API int qx_get_bin_channel_list_count(qx_reader* reader, int* count);
QX_API int qx_get_bin_channel_list(qx_reader* reader, QXChannel* list);

/* ---- Channel properties and factors ------------------------------------- */

/* Property prop (a QXChannelProps value) of channel ch_index into buffer;
 * *size is the room in bytes and becomes the bytes written (qxNoMemoryAlloc
 * when too small; an unknown prop writes nothing and leaves *size). */
QX_API int qx_get_channel_props(qx_reader* reader, int ch_index, int32_t prop, void* buffer, int* size);
/* *offset = scaled value of raw 0, *scale = scaled value of raw 1 - *offset. */
QX_API int qx_get_channel_factors(qx_reader* reader, int ch_index, double* scale, double* offset);

/* ---- Array information ---------------------------------------------------- */

QX_API int qx_get_array_info_count(qx_reader* reader, int ch_index, int* count);
QX_API int qx_get_array_info_list(qx_reader* reader, int ch_index, QXArrayInfo* list);
/* Value at position pos of an axis: *found = 1 and *value, or *found = 0 when
 * the axis has no number there. */
QX_API int qx_get_array_index_value(qx_reader* reader, int ch_index, int axis, int pos, double* value,
                                    int* found);
/* The same value as text, cut to text_size; *length = the length of the
 * whole text. */
QX_API int qx_get_array_index_value_text(qx_reader* reader, int ch_index, int axis, int pos, char* text,
                                         int text_size, int* length);

/* ---- Samples -------------------------------------------------------------- */
/* Counts are -1 (status 0) for a channel index outside the channel list,
 * and fail with status 4 when a damaged container leaves the records they
 * need out of reach (records the file no longer holds count nothing).
 * Reads write at most count values from position pos; a read past the stored
 * values writes fewer and leaves the rest of the arrays as they were.
 * time_stamps may be NULL everywhere. */

QX_API int qx_get_samples_count(qx_reader* reader, int channel_index, int64_t* count);
QX_API int qx_get_complex_scaled_samples_count(qx_reader* reader, int channel_index, int64_t* count);
QX_API int qx_get_complex_raw_samples_count(qx_reader* reader, int channel_index, int64_t* count);
/* The values the reads deliver over all storing periods (what the reads from
 * position 0 on write in all), computed from the storing periods without
 * reading values; it differs from qx_get_samples_count where the reads
 * deliver more or fewer values than counted. Status 12 for a channel index
 * outside the list, 10 for a CAN channel that is not decoded, 4 as the
 * counts above. */
QX_API int qx_get_delivered_samples_count(qx_reader* reader, int channel_index, int64_t* count);
QX_API int qx_get_text_values_count(qx_reader* reader, int channel_index, int64_t* count);
/* Scaled values as doubles (qxCANIsNotSupported for an undecoded CAN channel). */
QX_API int qx_get_scaled_samples(qx_reader* reader, int channel_index, int64_t pos, int count, double* data,
                                 double* time_stamps);
/* Scaled values of channel_count channels over the same positions in one
 * pass over the data blocks: for each k what qx_get_scaled_samples writes
 * for channels[k] into data[k] and time_stamps[k]. time_stamps, and any
 * time_stamps[k], may be NULL; channels of one srDiv in the data blocks
 * share their times, so one time array per srDiv is enough. */
QX_API int qx_get_scaled_samples_block(qx_reader* reader, const int* channels, int channel_count, int64_t pos,
                                       int count, double** data, double** time_stamps);
/* Stored values, each of the channel's sample size (qxCANIsNotSupported as
 * above). */
QX_API int qx_get_raw_samples(qx_reader* reader, int channel_index, int64_t pos, int count, void* data,
                              double* time_stamps);
QX_API int qx_get_complex_scaled_samples(qx_reader* reader, int channel_index, int64_t pos, int count,
                                         QXComplex* data, double* time_stamps);
QX_API int qx_get_complex_raw_samples(qx_reader* reader, int channel_index, int64_t pos, int count,
                                      QXComplex* data, double* time_stamps);
QX_API int qx_get_text_values(qx_reader* reader, int channel_index, int pos, int count, char* text,
                              double* time_stamps);
/* Payload of binary sample pos; *size is the room and becomes the bytes written. */
QX_API int qx_get_binary_samples(qx_reader* reader, int channel_index, int64_t pos, char* data,
                                 double* time_stamps, int* size);
/* count payloads, each after its int32 length; *size as above. */
QX_API int qx_get_binary_samples_ex(qx_reader* reader, int channel_index, int64_t pos, int count, char* data,
                                    double* time_stamps, int* size);
QX_API int qx_get_bin_rec_samples(qx_reader* reader, int channel_index, int64_t pos, int count,
                                  QXBinarySample* samples, double* time_stamps);
/* Copies a payload into the ring buffer data of size bytes at *offset modulo
 * size; *result is the C++ operation's result. */
QX_API int qx_get_bin_data(qx_reader* reader, int channel_index, QXBinarySample* sample, char* data,
                           int64_t* offset, int size, int* result);

/* ---- Measurement information --------------------------------------------- */

/* Status 1 "No file is open" without an open file. */
QX_API int qx_get_measurement_info(qx_reader* reader, QXMeasurementInfo* info);

/* ---- Header entries ------------------------------------------------------- */

QX_API int qx_get_header_entry_count(qx_reader* reader, int* count);
QX_API int qx_get_header_entry_list(qx_reader* reader, QXChannel* list);
QX_API int qx_get_header_entry_list_item(qx_reader* reader, int index, int* ch_index, char* name, char* unit,
                                         char* description, int* color, int* array_size, int text_size);
/* Value of the channel with channel index `index`, as text. */
QX_API int qx_get_header_entry_text(qx_reader* reader, int index, char* text, int text_size);
/* Value, name and logical name of header entry `index`. */
QX_API int qx_get_header_entry_text_f(qx_reader* reader, int index, char* text, int text_size);
QX_API int qx_get_header_entry_name_f(qx_reader* reader, int index, char* text, int text_size);
QX_API int qx_get_header_entry_id_f(qx_reader* reader, int index, char* text, int text_size);

/* ---- Reduced data --------------------------------------------------------- */

QX_API int qx_get_reduced_values_count(qx_reader* reader, int index, int* count, double* interval);
/* The records qx_get_reduced_values_block writes for the channel at IB level
 * `level`, and the seconds each covers; a channel with streams of its own is
 * read at its own first IB level, so its count and interval are that level's
 * (qxInvalidIBLevel for a level below the channel's first IB level or above
 * 5). */
QX_API int qx_get_reduced_values_count_at_level(qx_reader* reader, int index, int level, int* count,
                                                double* interval);
QX_API int qx_get_reduced_values(qx_reader* reader, int index, int start, int count, QXReducedValue* values);
QX_API int qx_get_reduced_max_values(qx_reader* reader, int index, int start, int count, double* data,
                                     double* time_stamps);
QX_API int qx_get_reduced_min_values(qx_reader* reader, int index, int start, int count, double* data,
                                     double* time_stamps);
QX_API int qx_get_reduced_ave_values(qx_reader* reader, int index, int start, int count, double* data,
                                     double* time_stamps);
QX_API int qx_get_reduced_rms_values(qx_reader* reader, int index, int start, int count, double* data,
                                     double* time_stamps);
/* channel_count x count records, channel k's from record k * count on
 * (qxInvalidIBLevel for a level below a channel's first IB level). */
QX_API int qx_get_reduced_values_block(qx_reader* reader, const int* channels, int channel_count, int start,
                                       int count, int level, QXReducedValue* values);

/* ---- Envelope ------------------------------------------------------------- */

/* Per column of [t0, t1) (column j from t0 + (t1 - t0) * j / columns): the
 * minimum, maximum, first and last value with their times and the count of
 * the values qx_get_scaled_samples delivers there; an empty column has count
 * 0 and NaN elsewhere. *flags (may be NULL) receives QXEnvelopeFlags. Status
 * 12 also for channels without scalar values, an invalid time range (t0 < t1,
 * both finite) or column count (1 to 2^20). */
QX_API int qx_get_envelope(qx_reader* reader, int index, double t0, double t1, int columns, QXEnvelopeColumn* out,
                           int32_t* flags);
/* The positions of the delivered values with times in [t0, t1): the first
 * (or where it would be) and how many. */
QX_API int qx_get_sample_range(qx_reader* reader, int index, double t0, double t1, int64_t* first, int64_t* count);

/* ---- Events --------------------------------------------------------------- */

QX_API int qx_get_event_list_count(qx_reader* reader, int* count);
QX_API int qx_get_event_list(qx_reader* reader, QXEvent* list);
QX_API int qx_get_event_list_item(qx_reader* reader, int index, int* event_type, double* time_stamp, char* text,
                                  int text_size);
QX_API int qx_get_event_type_f(qx_reader* reader, int index, int* event_type);
QX_API int qx_get_event_text_f(qx_reader* reader, int index, char* text, int text_size);
QX_API int qx_get_event_time_f(qx_reader* reader, int index, double* time_stamp);

/* ---- Flat functions: reduced data channels (4 per channel-list member:
 * maximum, minimum, average, RMS) ------------------------------------------ */

QX_API int qx_get_reduced_data_channel_count_f(qx_reader* reader, int* count);
QX_API int qx_get_reduced_data_channel_name_f(qx_reader* reader, int index, char* name, int name_size);
/* *index = the reduced data channel named `name`, or -1. */
QX_API int qx_get_reduced_data_channel_index_f(qx_reader* reader, const char* name, int* index);
QX_API int qx_get_recuded_data_channel_info_f(qx_reader* reader, int index, char* x_unit, int x_unit_size,
                                              char* y_unit, int y_unit_size, double* start_time, int* count,
                                              double* rate);
QX_API int qx_get_recuded_data_f(qx_reader* reader, int index, double* time_stamps, double* data, int start,
                                 int count);
QX_API int qx_get_recuded_data_all_f(qx_reader* reader, int index, double* time_stamps, double* min, double* ave,
                                     double* max, double* rms, int start, int count);

/* ---- Flat functions: trigger data (one trigger per storing period) ------- */

QX_API int qx_get_trigger_data_trigger_count_f(qx_reader* reader, int* count);
QX_API int qx_get_trigger_data_trigger_time_f(qx_reader* reader, int trigger, double* time);
QX_API int qx_get_trigger_data_channel_name_f(qx_reader* reader, int index, char* name, int name_size);
/* *index = the channel-list position of the channel named `name`, or -1. */
QX_API int qx_get_trigger_data_channel_index_f(qx_reader* reader, const char* name, int* index);
QX_API int qx_get_trigger_data_channel_info_f(qx_reader* reader, int trigger, int index, char* x_unit,
                                              int x_unit_size, char* y_unit, int y_unit_size, double* start_time,
                                              double* count, double* rate, int* channel_type);
QX_API int qx_get_trigger_data_f(qx_reader* reader, int trigger, int index, double* data, double* time_stamps,
                                 double pos, int count);

#ifdef __cplusplus
}
#endif

#undef QX_API

#endif /* QXDATAREADER_C_H */
