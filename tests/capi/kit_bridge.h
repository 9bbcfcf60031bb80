/* The test kit seen from C: writes one recording as a multi-stream file and
 * as a zip file into a private temporary directory and answers what it
 * wrote, so that the C test program takes its expected values from the
 * writer. Compiles as C99 and as C++. */
#ifndef QX_TESTS_CAPI_KIT_BRIDGE_H
#define QX_TESTS_CAPI_KIT_BRIDGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Channel indexes of the recording and what the kit was told about them. */
typedef struct kit_recording {
    const char* dat;      /* multi-stream file */
    const char* qaz;      /* the same recording in a zip file */
    const char* corrupt;  /* a file with an unknown multi-stream magic */
    const char* missing;  /* a path that does not exist */
    const char* export_path;  /* where a setup export may be written */
    double sample_rate;
    int meas_index;       /* "MeasIndex" of the measurement-information document */
    double period_start[2], period_stop[2];  /* seconds */
    int a, b, bin, z, note, spectrum, gps, op, test_number;
    int b_data_type, b_data_bytes;
    double b_scale, b_offset;
    const char* b_index;            /* index path of B */
    const char* b_custom_key;       /* B's one custom property, an integer */
    int64_t b_custom_value;
    const char* note_text;
    const char* op_text;
    const char* op_logical_name;
    int test_number_value;
    double keyboard_time;           /* the keyboard event between the first start and stop */
    const char* spectrum_axis_name;
    const char* spectrum_axis_unit;
    int spectrum_axis_size;
    double spectrum_axis_start, spectrum_axis_step;
} kit_recording;

/* Writes the files; NULL when the kit fails. The pointers stay valid until
 * kit_remove(). */
const kit_recording* kit_write(void);
/* Removes the directory and everything in it. */
void kit_remove(void);

/* Synchronous channels: samples, the timeline position of sample i, and the
 * stored value at position x (element 1: imaginary part of a complex channel). */
int64_t kit_sync_count(int channel);
int64_t kit_sync_position(int channel, int64_t i);
double kit_stored_value(int channel, int64_t x, int element);
/* Asynchronous values a reader sees in the storing periods. */
int kit_async_count(int channel);
double kit_async_time(int channel, int i);
double kit_async_value(int channel, int i);
/* Level-0 statistics records of channel A: count, time of record r in
 * seconds, and its statistics as stored. */
int kit_reduced_count(void);
double kit_reduced_time(int record);
void kit_stats_a(int record, double* min, double* max, double* ave, double* rms);
/* Payload i of the binary channel. */
const unsigned char* kit_payload(int i, int* size);
int kit_payload_count(void);
/* Bytes of the setup stream "SETUP___". */
const char* kit_setup_text(int* size);

#ifdef __cplusplus
}
#endif

#endif
