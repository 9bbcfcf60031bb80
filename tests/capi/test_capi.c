/* The C interface from C: opens the kit recording as a multi-stream file and
 * as a zip file and goes through every function of qxdatareader.h, comparing
 * with what the kit wrote; then the error paths, each with its status and a
 * message. Prints "N passed, N failed" and exits 1 on any failure. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kit_bridge.h"
#include "qxdatareader.h"

/* Tests a reader library by comparing what it returns with what the test kit says it wrote. One
   recording is written up front, and its two container forms go through the same sequence of
   checks, each with a reader of its own; a separate pass then provokes failures. A failed
   comparison is counted and printed but does not stop the run, so one run can show several
   failures. The counters, the label of the current pass and the pointer to the expected values are
   shared by the whole program. That pointer has to be set before the first pass and is valid only
   until the kit removes its directory. */
static int passed = 0;
static int failed = 0;
/* Label printed with a failure. The same source lines run for both container forms, so the line
   number alone would not tell which one failed. */
static const char* current = "";

/* Counts and returns, so the code after a failed check still runs. That is why many results are
   preset to values such as -1: a call that writes nothing then shows up as a mismatch. */
static void check(int ok, const char* what, int line) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED (%s, line %d): %s\n", current, line, what);
    }
}

/* A macro, so that the printed text is the condition itself and the line is that of the check, not
   of check(). */
#define CHECK(cond) check((cond) != 0, #cond, __LINE__)
/* A call that must succeed; on failure the status and message are shown. */
#define OK(r, call)                                                                                   \
    do {                                                                                              \
        int st_ = (call);                                                                             \
        if (st_ != 0) printf("  status %d (%s): %s\n", st_, qx_status_name(st_), qx_last_error(r)); \
        check(st_ == 0, #call, __LINE__);                                                             \
    } while (0)
/* A call that must fail with a status and leave a message. */
#define FAILS(r, status, call)                                                        \
    do {                                                                              \
        int st_ = (call);                                                             \
        check(st_ == (status), #call " gives " #status, __LINE__);                    \
        check(qx_last_error(r) != NULL && qx_last_error(r)[0] != 0, "message of " #call, __LINE__); \
    } while (0)

/* The tolerance is absolute near zero and grows with the expected value b: 1e-9 for b = 0, 4.5e-9
   for b = 3.5. A NaN on either side gives 0, because the comparison is then false. */
static int near(double a, double b) { return fabs(a - b) <= 1e-9 * (1.0 + fabs(b)); }

/* Expected values, set once by main(). The strings it points to belong to the kit and end with
   kit_remove(). */
static const kit_recording* K;

/* ---- lists, properties, arrays ------------------------------------------- */

static void check_lists(qx_reader* r) {
    int n = -1;
    /* The list calls take no capacity, so the array must be at least as long as the list. Eight
       places leave spare entries in which a write past the end can be noticed. */
    QXChannel list[8];
    int ch = -1, color = -1, array_size = -1;
    char name[100], unit[20], description[200];

    /* Channel list: A, B, Spectrum and Gps; complex, text, binary channels and
     * header entries have lists of their own. */
    OK(r, qx_get_channel_list_count(r, &n));
    CHECK(n == 4);
    /* Marks the entries as untouched: four bytes of 0x55 read as the int 0x55555555, which is
       looked for behind the last listed channel below. */
    memset(list, 0x55, sizeof list);
    OK(r, qx_get_channel_list(r, list));
    CHECK(list[0].index == K->a && strcmp(list[0].name, "A") == 0 && strcmp(list[0].unit, "V") == 0);
    CHECK(list[1].index == K->b && strcmp(list[1].name, "B") == 0);
    CHECK(list[2].index == K->spectrum);
    CHECK(list[3].index == K->gps && strcmp(list[3].unit, "km/h") == 0);
    CHECK(list[4].index == 0x55555555); /* nothing beyond the count */
    OK(r, qx_get_channel_list_item(r, 1, &ch, name, unit, description, &color, &array_size, 100));
    CHECK(ch == K->b && strcmp(name, "B") == 0 && strcmp(unit, "A") == 0 && array_size == 1);

    OK(r, qx_get_complex_channel_list_count(r, &n));
    CHECK(n == 1);
    OK(r, qx_get_complex_channel_list(r, list));
    CHECK(list[0].index == K->z && strcmp(list[0].name, "Z") == 0);
    /* The size 2 just holds "Z" and its terminator. name still contains "B" from the call above,
       so the match proves that it was written again. */
    OK(r, qx_get_complex_channel_list_item(r, 0, &ch, name, unit, description, &color, &array_size, 2));
    CHECK(ch == K->z && strcmp(name, "Z") == 0);

    OK(r, qx_get_text_channel_list_count(r, &n));
    CHECK(n == 1);
    OK(r, qx_get_text_channel_list(r, list));
    /* The array size of a text channel is 256 here, the same as the buffer that check_samples()
       provides for one text value. */
    CHECK(list[0].index == K->note && list[0].array_size == 256);

    OK(r, qx_get_bin_channel_list_count(r, &n));
    CHECK(n == 1);
    OK(r, qx_get_bin_channel_list(r, list));
    CHECK(list[0].index == K->bin && strcmp(list[0].name, "Bin") == 0);

    /* Header entries. */
    OK(r, qx_get_header_entry_count(r, &n));
    CHECK(n == 2);
    OK(r, qx_get_header_entry_list(r, list));
    CHECK(list[0].index == K->op && strcmp(list[0].name, "Operator") == 0);
    CHECK(list[1].index == K->test_number);
    OK(r, qx_get_header_entry_list_item(r, 1, &ch, name, unit, description, &color, &array_size, 5));
    CHECK(ch == K->test_number && strcmp(name, "Test") == 0);
    {
        char text[64], number[8];
        /* This call takes the channel index of the entry, whereas the _f calls below take its
           position in the header list: 0 is the operator, 1 the test number. */
        OK(r, qx_get_header_entry_text(r, K->op, text, sizeof text));
        CHECK(strcmp(text, K->op_text) == 0);
        OK(r, qx_get_header_entry_text_f(r, 1, number, sizeof number));
        /* The entry is a number but is read as text, so the expected integer is formatted the same
           way before comparing. text is free for reuse here. */
        sprintf(text, "%d", K->test_number_value);
        CHECK(strcmp(number, text) == 0);
        /* The size includes the terminator: 5 bytes keep four characters of "Operator", and the
           cut name still counts as success. */
        OK(r, qx_get_header_entry_name_f(r, 0, text, 5));
        CHECK(strcmp(text, "Oper") == 0);
        OK(r, qx_get_header_entry_id_f(r, 0, text, sizeof text));
        CHECK(strcmp(text, K->op_logical_name) == 0);
    }
}

static void check_properties(qx_reader* r) {
    int32_t v32 = -1;
    double d = 0, scale = 0, offset = 0;
    int size;
    char text[64];
    QXCustomPropRecord props[2];

    /* size goes in as the capacity of the buffer and comes out as the bytes used. It is carried
       over between calls of the same value size and must be set again when the kind of value
       changes. */
    size = 4;
    OK(r, qx_get_channel_props(r, K->b, cpDataType, &v32, &size));
    CHECK(v32 == K->b_data_type && size == 4);
    OK(r, qx_get_channel_props(r, K->b, cpDataTypeBytes, &v32, &size));
    CHECK(v32 == K->b_data_bytes);
    OK(r, qx_get_channel_props(r, K->b, cpIndexLength, &v32, &size));
    /* The reported length includes the terminator, so it can be used directly as the buffer size
       for cpIndex: a path of 10 characters gives 11. */
    CHECK(v32 == (int32_t)strlen(K->b_index) + 1);
    size = (int)sizeof text;
    OK(r, qx_get_channel_props(r, K->b, cpIndex, text, &size));
    CHECK(strcmp(text, K->b_index) == 0 && size == (int)strlen(K->b_index) + 1);
    size = 4;
    OK(r, qx_get_channel_props(r, K->b, cpChType, &v32, &size));
    CHECK(v32 == 0);
    OK(r, qx_get_channel_props(r, K->gps, cpChType, &v32, &size));
    /* The channel type separates the two kinds of timing: 0 for the synchronous B above, 1 for
       Gps, whose values carry their own times. */
    CHECK(v32 == 1);
    size = 8;
    OK(r, qx_get_channel_props(r, K->b, cpScale, &d, &size));
    CHECK(d == K->b_scale && size == 8);
    OK(r, qx_get_channel_props(r, K->b, cpOffset, &d, &size));
    CHECK(d == K->b_offset);
    size = 4;
    OK(r, qx_get_channel_props(r, K->b, cpCustomPropsCount, &v32, &size));
    CHECK(v32 == 1);
    /* Room for two records is offered although B has one property, so the size coming back must
       shrink to a single record. */
    size = (int)sizeof props;
    OK(r, qx_get_channel_props(r, K->b, cpCustomProps, props, &size));
    CHECK(size == (int)sizeof(QXCustomPropRecord));
    /* Type 1 marks an integer property, which makes int_value the member to compare. */
    CHECK(strcmp(props[0].key, K->b_custom_key) == 0 && props[0].type == 1 && props[0].int_value == K->b_custom_value);
    /* A text property of one byte too few. */
    size = (int)strlen(K->b_index);
    FAILS(r, qxNoMemoryAlloc, qx_get_channel_props(r, K->b, cpIndex, text, &size));
    /* A refused call leaves size as it was and does not report the size needed; a caller gets that
       from cpIndexLength. */
    CHECK(size == (int)strlen(K->b_index));

    OK(r, qx_get_channel_factors(r, K->b, &scale, &offset));
    /* The same factors as cpScale and cpOffset. A scaled sample is scale * stored + offset, as
       check_samples() verifies. */
    CHECK(scale == K->b_scale && offset == K->b_offset);
}

static void check_arrays(qx_reader* r) {
    int n = -1, found = -1, length = -1;
    double value = 0;
    char text[8];
    QXArrayInfo axes[4];

    OK(r, qx_get_array_info_count(r, K->spectrum, &n));
    CHECK(n == 1);
    OK(r, qx_get_array_info_count(r, K->a, &n));
    /* A channel without axes is a valid question with the answer 0, not an error. */
    CHECK(n == 0);
    OK(r, qx_get_array_info_list(r, K->spectrum, axes));
    CHECK(strcmp(axes[0].name, K->spectrum_axis_name) == 0 && strcmp(axes[0].unit, K->spectrum_axis_unit) == 0);
    CHECK(axes[0].size == K->spectrum_axis_size);
    OK(r, qx_get_array_index_value(r, K->spectrum, 0, 2, &value, &found));
    CHECK(found == 1 && near(value, K->spectrum_axis_start + 2 * K->spectrum_axis_step));
    /* The axis was written with two decimals: 1.00 for position 2. */
    OK(r, qx_get_array_index_value_text(r, K->spectrum, 0, 2, text, sizeof text, &length));
    /* The length leaves out the terminator, 4 for "1.00", unlike the sizes of text properties,
       which include it. */
    CHECK(strcmp(text, "1.00") == 0 && length == 4);
    /* Positions run from 0 to size - 1, so the axis size itself is the first invalid one. The next
       call uses a valid position but axis 1, while the channel has only axis 0. */
    FAILS(r, qxInvalidIndex, qx_get_array_index_value(r, K->spectrum, 0, K->spectrum_axis_size, &value, &found));
    FAILS(r, qxInvalidIndex, qx_get_array_index_value_text(r, K->spectrum, 1, 0, text, sizeof text, &length));
}

/* ---- samples ---------------------------------------------------------------- */

static void check_samples(qx_reader* r) {
    /* Four samples from 998 on straddle the gap between the storing periods: 998 and 999 end the
       first, 1000 and 1001 begin the second. Sample numbers run on without a gap while the times
       jump. */
    int64_t n = -1, i, from = 998;
    double v[4], t[4];
    int16_t raw[4];
    QXComplex c[2];

    /* Scaled and raw samples across the end of the first period. */
    OK(r, qx_get_samples_count(r, K->b, &n));
    CHECK(n == kit_sync_count(K->b));
    /* The complex counts also accept a real channel and give the same number of samples. */
    OK(r, qx_get_complex_scaled_samples_count(r, K->b, &n));
    CHECK(n == kit_sync_count(K->b));
    OK(r, qx_get_complex_raw_samples_count(r, K->b, &n));
    CHECK(n == kit_sync_count(K->b));
    OK(r, qx_get_scaled_samples(r, K->b, from, 4, v, t));
    /* Raw samples come in the stored type of the channel, 16-bit integers for B, so the buffer
       type must match it. NULL leaves out the times. */
    OK(r, qx_get_raw_samples(r, K->b, from, 4, raw, NULL));
    for (i = 0; i < 4; ++i) {
        const int64_t x = kit_sync_position(K->b, from + i);
        const double stored = kit_stored_value(K->b, x, 0);
        /* Compared exactly, because the expected value is computed from the same factors and the
           same stored number. The time is a quotient and gets a tolerance. */
        CHECK(v[i] == K->b_scale * stored + K->b_offset);
        CHECK(near(t[i], (double)x / K->sample_rate));
        CHECK(raw[i] == (int16_t)stored);
    }
    /* Element 2 is sample 1000, the first of the second period. A time computed as sample number /
       rate would give 1 s here instead of 3 s. */
    CHECK(near(t[2], K->period_start[1]));
    OK(r, qx_get_samples_count(r, -1, &n));
    /* An invalid channel is reported through the count here: the status is success and n becomes
       -1. n held a real count before, so the -1 comes from this call. */
    CHECK(n == -1);

    /* Complex values: real and imaginary part as stored. */
    OK(r, qx_get_complex_scaled_samples(r, K->z, 10, 2, c, t));
    for (i = 0; i < 2; ++i) {
        const int64_t x = kit_sync_position(K->z, 10 + i);
        CHECK(c[i].re == kit_stored_value(K->z, x, 0) && c[i].im == kit_stored_value(K->z, x, 1));
    }
    OK(r, qx_get_complex_raw_samples(r, K->z, 10, 1, c, NULL));
    CHECK(c[0].im == kit_stored_value(K->z, kit_sync_position(K->z, 10), 1));

    /* Asynchronous values with their own times. */
    OK(r, qx_get_samples_count(r, K->gps, &n));
    CHECK(n == kit_async_count(K->gps));
    OK(r, qx_get_scaled_samples(r, K->gps, 0, 3, v, t));
    /* The bound n keeps the loop from asking the kit for values beyond those the channel has. */
    for (i = 0; i < 3 && i < n; ++i) {
        CHECK(v[i] == kit_async_value(K->gps, (int)i));
        /* An absolute tolerance of one microsecond, wider than near() allows at times of a few
           seconds. */
        CHECK(fabs(t[i] - kit_async_time(K->gps, (int)i)) < 1e-6);
    }

    /* A text value. */
    {
        char text[256];
        OK(r, qx_get_text_values_count(r, K->note, &n));
        CHECK(n == 1);
        OK(r, qx_get_text_values(r, K->note, 0, 1, text, NULL));
        CHECK(strcmp(text, K->note_text) == 0);
    }

    /* Binary payloads. */
    {
        char data[64], ring[16];
        QXBinarySample recs[2];
        int size = (int)sizeof data, length, k, result = -1;
        int64_t offset;
        const unsigned char* p0;
        const unsigned char* p1 = kit_payload(1, &length);
        int32_t first;
        OK(r, qx_get_samples_count(r, K->bin, &n));
        CHECK(n == kit_payload_count());
        OK(r, qx_get_binary_samples(r, K->bin, 1, data, t, &size));
        /* A single payload comes without a length in front, and size changes from the capacity to
           the payload's length. It therefore has to be reset before the next read. */
        CHECK(size == length && memcmp(data, p1, (size_t)length) == 0);
        CHECK(near(t[0], 3.5));
        size = (int)sizeof data;
        /* Several payloads are packed one after the other, each behind its 4-byte length: length
           0, payload 0, length 1, payload 1. The expected total below adds up these four parts. */
        OK(r, qx_get_binary_samples_ex(r, K->bin, 0, 2, data, t, &size));
        /* k is the length of payload 0 from here on and becomes a loop counter at the end of the
           block, so comparisons with that length must come before the loop. */
        p0 = kit_payload(0, &k);
        CHECK(size == 4 + k + 4 + length);
        /* Copied rather than read through a cast pointer, since a char array need not be aligned
           for a 32-bit integer. */
        memcpy(&first, data, 4);
        CHECK(first == k && memcmp(data + 4, p0, (size_t)k) == 0);
        OK(r, qx_get_bin_rec_samples(r, K->bin, 0, 2, recs, NULL));
        CHECK(recs[0].length == k && recs[1].length == length);
        /* offset is handed over by pointer, so the comparison below relies on the position in the
           record instead. */
        offset = recs[1].position;
        OK(r, qx_get_bin_data(r, K->bin, &recs[1], ring, &offset, (int)sizeof ring, &result));
        /* The buffer is filled as a ring: byte k lands at (position + k) % 16. With position 14,
           bytes 0 and 1 go to places 14 and 15 and byte 2 to place 0. This comparison works only
           for payloads of up to 16 bytes; a longer one would overwrite its own start. */
        for (k = 0; k < length; ++k) CHECK((unsigned char)ring[(recs[1].position + k) % 16] == p1[k]);
    }
}

/* ---- envelope and sample range ------------------------------------------------ */

/* Three columns over 20 samples of B across the end of the first period:
 * each column is the reduction of the samples with times inside it. */
static void check_envelope(qx_reader* r) {
    const int64_t from = 990;
    double v[21], t[21];
    QXEnvelopeColumn col[4];
    int64_t first = -1, count = -1;
    int32_t flags = -1;
    int j, i;

    /* 21 samples are read although 20 are reduced: the time of the last one serves as the end of
       the range. */
    OK(r, qx_get_scaled_samples(r, K->b, from, 21, v, t));
    OK(r, qx_get_sample_range(r, K->b, t[0], t[20], &first, &count));
    /* The range includes its start time but not its end time, so the sample at t[20] is left out
       and the count is 20. */
    CHECK(first == from && count == 20);
    /* A mark behind the three requested columns, to show that no fourth one is written. */
    col[3].count = -9;
    OK(r, qx_get_envelope(r, K->b, t[0], t[20], 3, col, &flags));
    CHECK(flags == 0); /* 20 values are more than 4 x 3 */
    CHECK(col[3].count == -9);
    /* Sample times run from 0.990 to 0.999 and from 3.000 on, with the end at 3.010. The columns
       are about 0.673 s wide with inner borders near 1.663 and 2.337, so the outer two hold 10
       samples each and the middle one, inside the gap, is empty. */
    for (j = 0; j < 3; ++j) {
        /* The last column takes t[20] itself as its upper bound, so that rounding in the division
           cannot move the end of the range. */
        const double lo = t[0] + (t[20] - t[0]) * j / 3.0, hi = j == 2 ? t[20] : t[0] + (t[20] - t[0]) * (j + 1) / 3.0;
        int64_t n = 0;
        double mn = 0, mx = 0, f = 0, l = 0, ft = 0, lt = 0;
        for (i = 0; i < 20; ++i) {
            /* Half-open like the range itself: a sample exactly on an inner border belongs to the
               right-hand column only. */
            if (t[i] < lo || t[i] >= hi) continue;
            if (n == 0 || v[i] < mn) mn = v[i];
            if (n == 0 || v[i] > mx) mx = v[i];
            if (n == 0) {
                f = v[i];
                ft = t[i];
            }
            l = v[i];
            lt = t[i];
            ++n;
        }
        CHECK(col[j].count == n);
        if (n == 0) {
            /* An empty column is marked by NaN, not 0, which could be a real value. isnan() is
               needed because NaN is unequal even to itself. */
            CHECK(isnan(col[j].min) && isnan(col[j].first_time));
        } else {
            CHECK(col[j].min == mn && col[j].max == mx && col[j].first == f && col[j].last == l);
            CHECK(col[j].first_time == ft && col[j].last_time == lt);
        }
    }
    {
        QXEnvelopeColumn five[5];
        /* With five columns the 20 values are no longer more than 4 x 5, so the flag for few
           values is set; this is the exact limit. */
        OK(r, qx_get_envelope(r, K->b, t[0], t[20], 5, five, &flags));
        CHECK(flags == efFewValues);
    }
    /* Zero columns and a reversed time range count as invalid indexes; a null pointer for a
       required result gives qxNoMemoryAlloc, as the last two calls show. */
    FAILS(r, qxInvalidIndex, qx_get_envelope(r, K->b, t[0], t[20], 0, col, NULL));
    FAILS(r, qxInvalidIndex, qx_get_envelope(r, K->b, t[20], t[0], 3, col, NULL));
    FAILS(r, qxNoMemoryAlloc, qx_get_envelope(r, K->b, t[0], t[20], 3, NULL, NULL));
    FAILS(r, qxNoMemoryAlloc, qx_get_sample_range(r, K->b, t[0], t[20], NULL, &count));
}

/* ---- reduced values, events, flat functions --------------------------------- */

static void check_reduced(qx_reader* r) {
    int count = -1, k;
    double interval = -1, mn, mx, ave, rms;
    QXReducedValue values[3], block[6];
    double d[3], t[3];
    int channels[2];

    OK(r, qx_get_reduced_values_count(r, K->a, &count, &interval));
    CHECK(count == kit_reduced_count());
    CHECK(near(interval, 0.1));
    /* Both results are reset, so the call for an explicit level cannot pass on values left from
       the call above. */
    count = -1;
    interval = -1;
    OK(r, qx_get_reduced_values_count_at_level(r, K->a, 0, &count, &interval));
    CHECK(count == kit_reduced_count());
    CHECK(near(interval, 0.1));
    CHECK(qx_get_reduced_values_count_at_level(r, K->a, 6, &count, &interval) == qxInvalidIBLevel);
    /* Each record covers 0.1 s, or 100 samples. Record 9 is thus the last of the first period and
       record 10 the first of the second, so the times again have to jump across the gap. */
    OK(r, qx_get_reduced_values(r, K->a, 9, 3, values));
    for (k = 0; k < 3; ++k) {
        kit_stats_a(9 + k, &mn, &mx, &ave, &rms);
        CHECK(values[k].min == mn && values[k].max == mx && values[k].ave == ave && values[k].rms == rms);
        CHECK(near(values[k].time_stamp, kit_reduced_time(9 + k)));
    }
    /* The loop left the statistics of record 11 in these variables; the checks that follow, down
       to the flat functions, need those of record 9. */
    kit_stats_a(9, &mn, &mx, &ave, &rms);
    OK(r, qx_get_reduced_max_values(r, K->a, 9, 1, d, t));
    CHECK(d[0] == mx && near(t[0], kit_reduced_time(9)));
    OK(r, qx_get_reduced_min_values(r, K->a, 9, 1, d, NULL));
    CHECK(d[0] == mn);
    OK(r, qx_get_reduced_ave_values(r, K->a, 9, 1, d, NULL));
    CHECK(d[0] == ave);
    OK(r, qx_get_reduced_rms_values(r, K->a, 9, 1, d, NULL));
    CHECK(d[0] == rms);

    /* Block read: channel k's records from record k * count on. */
    channels[0] = K->b;
    /* A is placed second so that its records must land in block[3] to block[5]. Two channels of
       three records fill the six places exactly. */
    channels[1] = K->a;
    OK(r, qx_get_reduced_values_block(r, channels, 2, 9, 3, 0, block));
    for (k = 0; k < 3; ++k) CHECK(block[3 + k].ave == values[k].ave);

    /* Flat numbering: 4 per channel-list member (max, min, average, RMS). */
    {
        char name[32], x_unit[16], y_unit[16];
        double start = -1, rate = -1;
        int index = -2, n = -1;
        double all_min[2], all_ave[2], all_max[2], all_rms[2];
        OK(r, qx_get_reduced_data_channel_count_f(r, &n));
        /* Four listed channels times four statistics. A is the first channel and takes 0 to 3, so
           flat index 1 is its minimum and 3 its RMS. */
        CHECK(n == 16);
        OK(r, qx_get_reduced_data_channel_name_f(r, 1, name, sizeof name));
        CHECK(strcmp(name, "A_Min") == 0);
        OK(r, qx_get_reduced_data_channel_index_f(r, "A_RMS", &index));
        CHECK(index == 3);
        OK(r, qx_get_reduced_data_channel_index_f(r, "A", &index));
        /* A name without a statistics suffix is not found. That is reported as index -1 with a
           success status, so callers have to test the index too. */
        CHECK(index == -1);
        OK(r, qx_get_recuded_data_channel_info_f(r, 0, x_unit, sizeof x_unit, y_unit, sizeof y_unit, &start, &n,
                                                 &rate));
        CHECK(strcmp(x_unit, "Seconds") == 0 && strcmp(y_unit, "V") == 0 && n == kit_reduced_count());
        /* The rate is in records per second, the inverse of the 0.1 s interval. */
        CHECK(start == 0.0 && near(rate, 10.0));
        /* Times come before values in this call, the reverse of the sample functions. Swapping the
           two would still compile, since both are arrays of double. */
        OK(r, qx_get_recuded_data_f(r, 2, t, d, 9, 1));
        CHECK(d[0] == ave);
        /* The order is minimum, average, maximum, RMS and differs from the flat numbering, which
           starts with the maximum. */
        OK(r, qx_get_recuded_data_all_f(r, 0, NULL, all_min, all_ave, all_max, all_rms, 9, 1));
        CHECK(all_min[0] == mn && all_ave[0] == ave && all_max[0] == mx && all_rms[0] == rms);
    }
}

static void check_events(qx_reader* r) {
    int n = -1, type = -1;
    double time = -1;
    char text[64];
    QXEvent list[8];

    /* Storing start, keyboard, stop, start, stop. */
    OK(r, qx_get_event_list_count(r, &n));
    CHECK(n == 5);
    OK(r, qx_get_event_list(r, list));
    /* Event types seen here: 1 for storing started, 2 for storing stopped, 20 for a key press. */
    CHECK(list[0].event_type == 1 && near(list[0].time_stamp, K->period_start[0]));
    CHECK(list[1].event_type == 20 && near(list[1].time_stamp, K->keyboard_time));
    CHECK(list[4].event_type == 2 && near(list[4].time_stamp, K->period_stop[1]));
    OK(r, qx_get_event_list_item(r, 2, &type, &time, text, sizeof text));
    CHECK(type == 2 && near(time, K->period_stop[0]) && strcmp(text, "storing stopped") == 0);
    OK(r, qx_get_event_type_f(r, 3, &type));
    CHECK(type == 1);
    OK(r, qx_get_event_time_f(r, 3, &time));
    CHECK(near(time, K->period_start[1]));
    OK(r, qx_get_event_text_f(r, 0, text, 10));
    /* Ten bytes hold nine characters and the terminator, so the text is cut after "storing s". */
    CHECK(strcmp(text, "storing s") == 0);
}

static void check_triggers(qx_reader* r) {
    int n = -1, index = -1, type = -1;
    double time = -1, start = -1, count = -1, rate = -1, v[2], t[2];
    char name[8], x_unit[16], y_unit[16];

    OK(r, qx_get_trigger_data_trigger_count_f(r, &n));
    /* Each storing period counts as one trigger, so trigger 1 is the second period and its time is
       that period's start. */
    CHECK(n == 2);
    OK(r, qx_get_trigger_data_trigger_time_f(r, 1, &time));
    CHECK(near(time, K->period_start[1]));
    OK(r, qx_get_trigger_data_channel_name_f(r, 1, name, sizeof name));
    CHECK(strcmp(name, "B") == 0);
    OK(r, qx_get_trigger_data_channel_index_f(r, "B", &index));
    CHECK(index == 1);
    OK(r, qx_get_trigger_data_channel_info_f(r, 1, 1, x_unit, sizeof x_unit, y_unit, sizeof y_unit, &start, &count,
                                             &rate, &type));
    /* The count, a double in this call, covers the samples of this one period and not those of the
       whole recording. */
    CHECK(strcmp(y_unit, "A") == 0 && count == (K->period_stop[1] - K->period_start[1]) * K->sample_rate);
    CHECK(rate == K->sample_rate && type == 0 && near(start, K->period_start[1]));
    /* Position 2.9 of the second trigger reads from its sample 2. */
    OK(r, qx_get_trigger_data_f(r, 1, 1, v, t, 2.9, 2));
    /* The second period begins at position 3000. Start 2.9 is cut to 2, not rounded to 3, which
       gives position 3002; the second value read is then 3003, at 3.003 s. */
    CHECK(v[0] == K->b_scale * kit_stored_value(K->b, 3002, 0) + K->b_offset);
    CHECK(near(t[1], 3.003));
}

static void check_streams(qx_reader* r) {
    int size = 0, length;
    const char* setup = kit_setup_text(&length);
    char* buffer;
    FILE* f;

    /* With a null buffer the call only reports the size, which includes a terminator added behind
       the stream's bytes. The second call then fills a buffer of that size. */
    OK(r, qx_get_stream(r, "SETUP___", NULL, &size));
    CHECK(size == length + 1);
    buffer = (char*)malloc((size_t)size);
    if (!buffer) return;
    OK(r, qx_get_stream(r, "SETUP___", buffer, &size));
    CHECK(memcmp(buffer, setup, (size_t)length) == 0 && buffer[length] == 0);
    /* Export: the setup document's bytes unchanged. */
    OK(r, qx_export_header(r, K->export_path));
    f = fopen(K->export_path, "rb");
    CHECK(f != NULL);
    if (f) {
        /* Asks for one byte more than the document has, so that a longer file, such as one with
           the terminator included, shows in the count. */
        size_t got = fread(buffer, 1, (size_t)size, f);
        CHECK(got == (size_t)length && memcmp(buffer, setup, (size_t)length) == 0);
        fclose(f);
        /* Both passes export to the same path. Removing the file keeps the second pass from
           reading what the first one left. */
        remove(K->export_path);
    }
    free(buffer);
}

/* Runs the whole set of reading checks on one file with a fresh reader. The groups share the open
   reader, so none of them may close it. */
static void check_recording(const char* path) {
    qx_reader* r = qx_reader_new();
    QXFileInfo info;
    QXMeasurementInfo m;
    int32_t v = 0;
    current = path;
    CHECK(r != NULL);
    if (!r) return;
    OK(r, qx_open_data_file(r, path, &info));
    CHECK(info.sample_rate == K->sample_rate);
    OK(r, qx_get_measurement_info(r, &m));
    /* The separate query must agree with what opening the file already returned. */
    CHECK(m.sample_rate == info.sample_rate && m.start_store_time == info.start_store_time &&
          m.duration == info.duration);
    OK(r, qx_get_version(r, &v));
    CHECK(v == 5000003);
    OK(r, qx_get_multi_file_index(r, &v));
    CHECK(v == K->meas_index);
    /* The setup names no storing mode. */
    OK(r, qx_get_storing_type(r, &v));
    CHECK(v == 0);
    check_lists(r);
    check_properties(r);
    check_arrays(r);
    check_samples(r);
    check_envelope(r);
    check_reduced(r);
    check_events(r);
    check_triggers(r);
    check_streams(r);
    OK(r, qx_close_data_file(r));
    qx_reader_free(r);
}

/* ---- error paths ------------------------------------------------------------- */

static void check_errors(void) {
    qx_reader* r = qx_reader_new();
    QXFileInfo info;
    QXMeasurementInfo m;
    double d[2];
    int size, n;
    char small[4];
    QXReducedValue value;
    current = "errors";
    CHECK(r != NULL);
    if (!r) return;
    /* A new reader answers with an empty string, not NULL, so the message can be printed without a
       test. */
    CHECK(strcmp(qx_last_error(r), "") == 0);

    FAILS(r, qxCannotOpenFile, qx_open_data_file(r, K->missing, &info));
    FAILS(r, qxFileCorrupt, qx_open_data_file(r, K->corrupt, &info));
    /* Closing fails here because neither failed open above left a file behind in the reader. */
    FAILS(r, qxGeneralFailure, qx_close_data_file(r));
    CHECK(strcmp(qx_last_error(r), "No file is open") == 0);
    FAILS(r, qxGeneralFailure, qx_get_measurement_info(r, &m));
    FAILS(r, qxNoMemoryAlloc, qx_open_data_file(r, NULL, &info));

    /* A failed open leaves the reader ready for the next one. */
    OK(r, qx_open_data_file(r, K->dat, &info));
    /* A reader holds one file at a time; the open one has to be closed before the next can be
       opened. */
    FAILS(r, qxFileAlreadyInUse, qx_open_data_file(r, K->qaz, &info));
    /* The first file stays open and usable. */
    OK(r, qx_get_channel_list_count(r, &n));
    CHECK(n == 4);

    FAILS(r, qxNoMemoryAlloc, qx_get_channel_list(r, NULL));
    FAILS(r, qxNoMemoryAlloc, qx_get_channel_list_count(r, NULL));
    FAILS(r, qxNoMemoryAlloc, qx_get_scaled_samples(r, K->a, 0, 1, NULL, NULL));
    FAILS(r, qxInvalidIndex, qx_get_scaled_samples(r, 99, 0, 1, d, NULL));
    /* The message consists of the general text for the status, a colon and the particular reason. */
    CHECK(strcmp(qx_last_error(r), "Invalid index: Channel index out of range") == 0);
    /* The recording has five events, numbered 0 to 4, so 5 is the first invalid position. */
    FAILS(r, qxInvalidIndex, qx_get_event_type_f(r, 5, &n));
    size = (int)sizeof small;
    FAILS(r, qxNoMemoryAlloc, qx_get_stream(r, "SETUP___", small, &size));
    /* As with text properties, a buffer that is too small leaves size unchanged. The size needed
       comes from a call with a null buffer. */
    CHECK(size == (int)sizeof small);
    FAILS(r, qxGeneralFailure, qx_get_stream(r, "NO_SUCH_STREAM", NULL, &size));
    FAILS(r, qxInvalidIBLevel, qx_get_reduced_values_block(r, &K->gps, 1, 0, 1, -1, &value));

    /* The message stays until the next failure; success does not clear it. */
    OK(r, qx_get_channel_list_count(r, &n));
    CHECK(qx_last_error(r)[0] != 0);
    OK(r, qx_close_data_file(r));
    qx_reader_free(r);

    /* A null handle. */
    CHECK(qx_get_channel_list_count(NULL, &n) == qxNoMemoryAlloc);
    CHECK(qx_open_data_file(NULL, K->dat, &info) == qxNoMemoryAlloc);
    CHECK(qx_last_error(NULL)[0] != 0);
    /* Freeing a null handle must simply return. There is no status to compare; the check is that
       the program gets past this line. */
    qx_reader_free(NULL);

    CHECK(qx_version() == 5000003);
    CHECK(strcmp(qx_status_name(0), "ok") == 0);
    CHECK(strcmp(qx_status_name(qxFileCorrupt), "file corrupt") == 0);
    /* A number without a name also gives a printable text, which the OK macro relies on when it
       prints a status. */
    CHECK(strcmp(qx_status_name(11), "unknown status") == 0);
}

int main(void) {
    K = kit_write();
    if (!K) {
        printf("test_capi: the kit could not write the recording\n");
        return 1;
    }
    check_recording(K->dat);
    check_recording(K->qaz);
    check_errors();
    /* Comes after the last use of K, because the paths and texts in it are no longer valid once
       the kit has cleaned up. */
    kit_remove();
    printf("test_capi: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
