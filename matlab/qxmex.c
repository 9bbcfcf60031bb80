/* The MEX gateway of the MATLAB and Octave interface: one function,
 * qxmex(command, ...), over the C interface (qxdatareader.h). The .m files
 * of this folder are the user's interface; they call this gateway.
 *
 *   id = qxmex('open', file)                   reader id (a positive double)
 *   qxmex('close', id)
 *   s = qxmex('info', id)                      file facts (days as stored)
 *   s = qxmex('channels', id)                  struct of columns
 *   [first, count] = qxmex('locate', id, ch, t0, t1)   samples with t0 <= t <= t1
 *   [t, v] = qxmex('read', id, ch, first, count)       first is 0-based
 *   s = qxmex('events', id), qxmex('header', id), qxmex('reduced', id, ch, level)
 *
 * ch is a channel name (char) or a channel index (double). Failures are
 * MATLAB errors whose identifier names the library's status ("qx:FileCorrupt",
 * ...) and whose message is the library's.
 *
 * Builds with MATLAB's `mex` and Octave's `mkoctfile --mex`. With MATLAB's
 * -R2018a (interleaved complex arrays) complex values are read straight into
 * the result as well; otherwise they go through a bounded buffer into the
 * separate real and imaginary parts. Octave 7 is built without it: the
 * complex arrays its interleaved mode creates are allocated too small. Readers stay open across calls in a table of this file;
 * the MEX file is locked while one is open, so that clearing functions cannot
 * unload it under a live id, and every reader is freed when it unloads. */
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mex.h"
#include "qxdatareader.h"

#if MX_HAS_INTERLEAVED_COMPLEX
#define REAL_DATA(a) mxGetDoubles(a)
#else
#define REAL_DATA(a) mxGetPr(a)
#endif

/* ---- Errors ---------------------------------------------------------------- */

/* The identifier of each library status. */
static const char* status_id(int status) {
    switch (status) {
        case qxGeneralFailure: return "qx:GeneralFailure";
        case qxCannotOpenFile: return "qx:FileNotFound";
        case qxFileAlreadyInUse: return "qx:FileAlreadyInUse";
        case qxFileCorrupt: return "qx:FileCorrupt";
        case qxNoMemoryAlloc: return "qx:NoMemory";
        case qxCreateDestFile: return "qx:CreateDestFile";
        case qxExtractingFile: return "qx:ExtractingFile";
        case qxCannotOpenExtractedFile: return "qx:CannotOpenExtractedFile";
        case qxInvalidIBLevel: return "qx:InvalidIBLevel";
        case qxCANIsNotSupported: return "qx:CANNotSupported";
        case qxInvalidIndex: return "qx:InvalidIndex";
        default: return "qx:UnknownStatus";
    }
}

static void fail(const char* id, const char* message) { mexErrMsgIdAndTxt(id, "%s", message); }

/* Raises the library's failure on r, if status is one. The message is
 * copied first: raising an error leaves this function. */
static void check(qx_reader* r, int status) {
    char message[512];
    if (status == 0) return;
    snprintf(message, sizeof message, "%s", qx_last_error(r));
    fail(status_id(status), message);
}

/* ---- Texts ------------------------------------------------------------------ */

/* A char row vector from n bytes of UTF-8. Octave's char is a byte holding
 * UTF-8 and takes the bytes as they are; MATLAB's is a UTF-16 unit, so the
 * text is decoded, a malformed sequence giving U+FFFD. */
static mxArray* utf8_string(const char* s, size_t n) {
    mwSize dims[2] = {0, 0};
    mxArray* out;
    mxChar* c;
    size_t i = 0, k = 0;
    /* An empty text is 0 x 0, as '' is. */
    if (n == 0) return mxCreateCharArray(2, dims);
    dims[0] = 1;
    if (sizeof(mxChar) == 1) {
        dims[1] = (mwSize)n;
        out = mxCreateCharArray(2, dims);
        if (n > 0) memcpy(mxGetChars(out), s, n);
        return out;
    }
    /* At most one unit per byte. */
    dims[1] = (mwSize)n;
    out = mxCreateCharArray(2, dims);
    c = mxGetChars(out);
    while (i < n) {
        const unsigned char b = (unsigned char)s[i];
        uint32_t cp = 0xFFFD;
        size_t len = 1, j;
        if (b < 0x80) cp = b;
        else if (b >= 0xC2 && b < 0xE0) len = 2, cp = b & 0x1Fu;
        else if (b >= 0xE0 && b < 0xF0) len = 3, cp = b & 0x0Fu;
        else if (b >= 0xF0 && b < 0xF5) len = 4, cp = b & 0x07u;
        if (len > 1) {
            if (i + len > n) len = 1, cp = 0xFFFD;
            for (j = 1; len > 1 && j < len; ++j) {
                const unsigned char cb = (unsigned char)s[i + j];
                if ((cb & 0xC0u) != 0x80u) {
                    len = 1, cp = 0xFFFD;
                    break;
                }
                cp = (cp << 6) | (cb & 0x3Fu);
            }
            if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) cp = 0xFFFD;
            if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) cp = 0xFFFD;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            c[k++] = (mxChar)(0xD800 + (cp >> 10));
            c[k++] = (mxChar)(0xDC00 + (cp & 0x3FFu));
        } else {
            c[k++] = (mxChar)cp;
        }
    }
    mxSetN(out, (mwSize)k);
    return out;
}

/* A terminated text cut to its field. */
static mxArray* field_string(const char* s, size_t room) {
    const char* end = memchr(s, 0, room);
    return utf8_string(s, end ? (size_t)(end - s) : room);
}

/* The UTF-8 bytes of a char argument, terminated, in mxMalloc memory (freed
 * by the MEX interface when the call ends). */
static char* utf8_argument(const mxArray* a, const char* what) {
    size_t n, i, k = 0;
    const mxChar* c;
    char* out;
    char message[128];
    if (!mxIsChar(a) || (mxGetM(a) > 1 && mxGetN(a) > 0)) {
        snprintf(message, sizeof message, "%s must be a character row vector", what);
        fail("qx:BadArgument", message);
    }
    n = mxGetNumberOfElements(a);
    c = mxGetChars(a);
    out = mxMalloc(n * 3 + 1);
    for (i = 0; i < n; ++i) {
        uint32_t u = (uint32_t)c[i];
        if (sizeof(mxChar) == 1) {
            out[k++] = (char)c[i];
            continue;
        }
        u &= 0xFFFFu;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && ((uint32_t)c[i + 1] & 0xFC00u) == 0xDC00u) {
            u = 0x10000 + ((u - 0xD800) << 10) + (((uint32_t)c[i + 1] & 0xFFFFu) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        if (u < 0x80) {
            out[k++] = (char)u;
        } else if (u < 0x800) {
            out[k++] = (char)(0xC0 | (u >> 6));
            out[k++] = (char)(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out[k++] = (char)(0xE0 | (u >> 12));
            out[k++] = (char)(0x80 | ((u >> 6) & 0x3F));
            out[k++] = (char)(0x80 | (u & 0x3F));
        } else {
            out[k++] = (char)(0xF0 | (u >> 18));
            out[k++] = (char)(0x80 | ((u >> 12) & 0x3F));
            out[k++] = (char)(0x80 | ((u >> 6) & 0x3F));
            out[k++] = (char)(0x80 | (u & 0x3F));
        }
    }
    out[k] = 0;
    if (strlen(out) != k) fail("qx:BadArgument", "a text argument holds a zero character");
    return out;
}

/* A real scalar argument that is a whole number within [lo, hi]. */
static double whole_argument(const mxArray* a, const char* what, double lo, double hi) {
    double v;
    char message[160];
    if (!mxIsNumeric(a) || mxIsComplex(a) || mxGetNumberOfElements(a) != 1) {
        snprintf(message, sizeof message, "%s must be a real scalar", what);
        fail("qx:BadArgument", message);
    }
    v = mxGetScalar(a);
    if (!(v >= lo && v <= hi) || v != (double)(int64_t)v) {
        snprintf(message, sizeof message, "%s must be a whole number from %.17g to %.17g", what, lo, hi);
        fail("qx:BadArgument", message);
    }
    return v;
}

/* ---- Readers and their channels ----------------------------------------- */

enum kind { kSynchronous, kAsynchronous, kSingle, kComplex, kText, kBinary };
static const char* const kind_names[] = {"synchronous", "asynchronous", "single value", "complex", "text", "binary"};

typedef struct channel {
    QXChannel rec;
    int kind;
    int ch_type;    /* 0 synchronous, 1 asynchronous, 2 single value */
    int width;      /* values per sample in a read: the array size, at least 1 */
    int list_pos;   /* position in the channel list (-1: another list) */
    int64_t count;  /* samples (texts for text channels) */
} channel;

typedef struct reader {
    double id;
    qx_reader* r;
    channel* channels;  /* in list order: channel, complex, text, binary */
    int n;
    int* by_name;   /* positions in channels, sorted by name, then list order */
    int* by_index;  /* positions in channels, sorted by channel index */
    QXFileInfo info;
} reader;

static reader* readers;
static int reader_count, reader_room;
static double next_id = 1;

static void free_reader(reader* e) {
    qx_reader_free(e->r);
    free(e->channels);
    free(e->by_name);
    free(e->by_index);
    memset(e, 0, sizeof *e);
}

static void free_all(void) {
    int i;
    for (i = 0; i < reader_count; ++i) free_reader(&readers[i]);
    free(readers);
    readers = NULL;
    reader_count = reader_room = 0;
}

static reader* find_reader(const mxArray* a) {
    int i;
    double id;
    if (!mxIsDouble(a) || mxIsComplex(a) || mxGetNumberOfElements(a) != 1)
        fail("qx:InvalidHandle", "not a recording handle");
    id = mxGetScalar(a);
    for (i = 0; i < reader_count; ++i)
        if (readers[i].id == id) return &readers[i];
    fail("qx:InvalidHandle", "The recording is closed");
    return NULL;
}

static const reader* sort_subject;
static int by_name_order(const void* a, const void* b) {
    const int x = *(const int*)a, y = *(const int*)b;
    const int c = strncmp(sort_subject->channels[x].rec.name, sort_subject->channels[y].rec.name,
                          sizeof sort_subject->channels[x].rec.name);
    return c != 0 ? c : (x > y) - (x < y);
}
static int by_index_order(const void* a, const void* b) {
    const int x = sort_subject->channels[*(const int*)a].rec.index;
    const int y = sort_subject->channels[*(const int*)b].rec.index;
    return (x > y) - (x < y);
}

/* Loads the channel lists of a newly opened file; a status on failure. */
static int load_channels(reader* e) {
    typedef int (*count_fn)(qx_reader*, int*);
    typedef int (*list_fn)(qx_reader*, QXChannel*);
    static const count_fn counts[4] = {qx_get_channel_list_count, qx_get_complex_channel_list_count,
                                       qx_get_text_channel_list_count, qx_get_bin_channel_list_count};
    static const list_fn lists[4] = {qx_get_channel_list, qx_get_complex_channel_list, qx_get_text_channel_list,
                                     qx_get_bin_channel_list};
    int n[4], total = 0, l, i, at = 0, status;
    for (l = 0; l < 4; ++l) {
        if ((status = counts[l](e->r, &n[l])) != 0) return status;
        if (n[l] < 0 || n[l] > INT_MAX / 4) return qxFileCorrupt;
        total += n[l];
    }
    e->channels = calloc((size_t)total + 1, sizeof *e->channels);
    e->by_name = calloc((size_t)total + 1, sizeof *e->by_name);
    e->by_index = calloc((size_t)total + 1, sizeof *e->by_index);
    if (!e->channels || !e->by_name || !e->by_index) return qxNoMemoryAlloc;
    for (l = 0; l < 4; ++l) {
        QXChannel* part = calloc((size_t)n[l] + 1, sizeof *part);
        if (!part) return qxNoMemoryAlloc;
        status = n[l] > 0 ? lists[l](e->r, part) : 0;
        for (i = 0; status == 0 && i < n[l]; ++i) {
            channel* c = &e->channels[at];
            int v = 0, size = (int)sizeof v;
            c->rec = part[i];
            c->rec.name[sizeof c->rec.name - 1] = 0;
            c->list_pos = l == 0 ? i : -1;
            status = qx_get_channel_props(e->r, c->rec.index, cpChType, &v, &size);
            if (status != 0) break;
            c->ch_type = v;
            c->width = c->rec.array_size > 1 && v != 0 ? c->rec.array_size : 1;
            if (l == 1) c->kind = kComplex;
            else if (l == 2) c->kind = kText;
            else if (l == 3) c->kind = kBinary;
            else c->kind = v == 1 ? kAsynchronous : v == 2 ? kSingle : kSynchronous;
            /* The values the reads deliver, which is what a whole read returns:
               the stored count can hold one value more or less. A channel the
               library refuses to read keeps the stored count, so that reading
               it raises the library's refusal. */
            status = qx_get_delivered_samples_count(e->r, c->rec.index, &c->count);
            if (status == qxCANIsNotSupported) status = qx_get_samples_count(e->r, c->rec.index, &c->count);
            if (c->count < 0) c->count = 0;
            /* A single text is one text of the array size. */
            if (l == 2 && v == 2 && c->count > 1) c->count = 1;
            e->by_name[at] = at;
            e->by_index[at] = at;
            ++at;
        }
        free(part);
        if (status != 0) return status;
    }
    e->n = at;
    sort_subject = e;
    qsort(e->by_name, (size_t)at, sizeof *e->by_name, by_name_order);
    qsort(e->by_index, (size_t)at, sizeof *e->by_index, by_index_order);
    return 0;
}

/* The channel an argument names: a channel name, or a channel index. */
static const channel* find_channel(const reader* e, const mxArray* a) {
    char message[200];
    int lo = 0, hi = e->n;
    if (mxIsChar(a)) {
        const char* name = utf8_argument(a, "the channel name");
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (strncmp(e->channels[e->by_name[mid]].rec.name, name, sizeof e->channels[0].rec.name) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < e->n && strncmp(e->channels[e->by_name[lo]].rec.name, name, sizeof e->channels[0].rec.name) == 0)
            return &e->channels[e->by_name[lo]];
        snprintf(message, sizeof message, "No channel is named \"%.100s\"", name);
    } else {
        const int index = (int)whole_argument(a, "the channel index", INT_MIN, INT_MAX);
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (e->channels[e->by_index[mid]].rec.index < index)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < e->n && e->channels[e->by_index[lo]].rec.index == index) return &e->channels[e->by_index[lo]];
        snprintf(message, sizeof message, "Channel index %d is not a channel of the recording", index);
    }
    fail("qx:InvalidIndex", message);
    return NULL;
}

/* ---- Commands ------------------------------------------------------------- */

static void cmd_open(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const char* path;
    reader e;
    int status;
    (void)nlhs;
    if (nrhs != 2) fail("qx:BadArgument", "open takes a file name");
    path = utf8_argument(prhs[1], "the file name");
    memset(&e, 0, sizeof e);
    e.r = qx_reader_new();
    if (!e.r) fail("qx:NoMemory", "cannot create a reader");
    status = qx_open_data_file(e.r, path, &e.info);
    if (status == 0) status = load_channels(&e);
    if (status == 0 && reader_count == reader_room) {
        const int room = reader_room ? reader_room * 2 : 8;
        reader* grown = realloc(readers, (size_t)room * sizeof *grown);
        if (!grown) status = qxNoMemoryAlloc;
        else readers = grown, reader_room = room;
    }
    if (status != 0) {
        char message[512];
        snprintf(message, sizeof message, "%s", status == qxNoMemoryAlloc && !qx_last_error(e.r)[0]
                                                      ? "Out of memory"
                                                      : qx_last_error(e.r));
        free_reader(&e);
        fail(status_id(status), message);
    }
    e.id = next_id++;
    readers[reader_count++] = e;
    if (reader_count == 1) mexLock();
    plhs[0] = mxCreateDoubleScalar(e.id);
}

static void cmd_close(int nrhs, const mxArray* prhs[]) {
    reader* e;
    if (nrhs != 2) fail("qx:BadArgument", "close takes a recording");
    e = find_reader(prhs[1]);
    free_reader(e);
    *e = readers[--reader_count];
    if (reader_count == 0) mexUnlock();
}

static void set_double(mxArray* s, const char* field, double v) { mxSetField(s, 0, field, mxCreateDoubleScalar(v)); }

static void cmd_info(mxArray* plhs[], const reader* e) {
    static const char* fields[] = {"SampleRate", "Duration", "StartDays", "MeasureStartDays", "StoringMode",
                                   "MeasIndex", "Version"};
    QXMeasurementInfo m;
    int32_t mode = 0, index = -1, version = 0;
    mxArray* s;
    check(e->r, qx_get_measurement_info(e->r, &m));
    check(e->r, qx_get_storing_type(e->r, &mode));
    check(e->r, qx_get_multi_file_index(e->r, &index));
    check(e->r, qx_get_version(e->r, &version));
    s = mxCreateStructMatrix(1, 1, 7, fields);
    set_double(s, "SampleRate", e->info.sample_rate);
    set_double(s, "Duration", m.duration);
    set_double(s, "StartDays", e->info.start_store_time);
    set_double(s, "MeasureStartDays", m.start_measure_time);
    set_double(s, "StoringMode", mode);
    set_double(s, "MeasIndex", index);
    set_double(s, "Version", version);
    plhs[0] = s;
}

/* Values per second of a channel: the base rate over the divider for a
 * synchronous member of the channel list (as its first storing period
 * reports it), from the first two times for a synchronous complex channel,
 * stored values over the stored duration otherwise. */
static double channel_rate(const reader* e, const channel* c) {
    if (c->ch_type == 2 || c->count == 0) return 0.0;
    if (c->ch_type == 0 && c->list_pos >= 0) {
        int triggers = 0, type = 0;
        double start = 0, count = 0, rate = 0;
        char xu[32], yu[32];
        if (qx_get_trigger_data_trigger_count_f(e->r, &triggers) == 0 && triggers > 0 &&
            qx_get_trigger_data_channel_info_f(e->r, 0, c->list_pos, xu, sizeof xu, yu, sizeof yu, &start, &count,
                                               &rate, &type) == 0)
            return rate;
    }
    if (c->ch_type == 0 && c->kind == kComplex && c->count > 1) {
        QXComplex v[2];
        double t[2];
        if (qx_get_complex_scaled_samples(e->r, c->rec.index, 0, 2, v, t) == 0 && t[1] > t[0])
            return 1.0 / (t[1] - t[0]);
    }
    return e->info.duration > 0 ? (double)c->count / e->info.duration : 0.0;
}

static void cmd_channels(mxArray* plhs[], const reader* e) {
    static const char* fields[] = {"Name", "Unit", "Description", "Kind", "Rate", "Samples", "Index", "ArraySize"};
    const mwSize n = (mwSize)e->n;
    mxArray* s = mxCreateStructMatrix(1, 1, 8, fields);
    mxArray *name = mxCreateCellMatrix(n, 1), *unit = mxCreateCellMatrix(n, 1), *desc = mxCreateCellMatrix(n, 1);
    mxArray* kind = mxCreateCellMatrix(n, 1);
    mxArray *rate = mxCreateDoubleMatrix(n, 1, mxREAL), *samples = mxCreateDoubleMatrix(n, 1, mxREAL);
    mxArray *index = mxCreateDoubleMatrix(n, 1, mxREAL), *size = mxCreateDoubleMatrix(n, 1, mxREAL);
    mwSize i;
    for (i = 0; i < n; ++i) {
        const channel* c = &e->channels[i];
        mxSetCell(name, i, field_string(c->rec.name, sizeof c->rec.name));
        mxSetCell(unit, i, field_string(c->rec.unit, sizeof c->rec.unit));
        mxSetCell(desc, i, field_string(c->rec.description, sizeof c->rec.description));
        mxSetCell(kind, i, mxCreateString(kind_names[c->kind]));
        REAL_DATA(rate)[i] = channel_rate(e, c);
        REAL_DATA(samples)[i] = (double)c->count;
        REAL_DATA(index)[i] = c->rec.index;
        REAL_DATA(size)[i] = c->rec.array_size;
    }
    mxSetField(s, 0, "Name", name);
    mxSetField(s, 0, "Unit", unit);
    mxSetField(s, 0, "Description", desc);
    mxSetField(s, 0, "Kind", kind);
    mxSetField(s, 0, "Rate", rate);
    mxSetField(s, 0, "Samples", samples);
    mxSetField(s, 0, "Index", index);
    mxSetField(s, 0, "ArraySize", size);
    plhs[0] = s;
}

/* Values and times of count samples from pos into caller-owned arrays
 * (values in the layout the library writes: width per sample). Used for
 * chunks and single samples; the library reads at most INT_MAX at a time. */
static void read_times(const reader* e, const channel* c, int64_t pos, int count, double* t) {
    const int idx = c->rec.index;
    if (c->kind == kComplex) {
        QXComplex* v = mxMalloc((size_t)count * (size_t)c->width * sizeof *v);
        check(e->r, qx_get_complex_scaled_samples(e->r, idx, pos, count, v, t));
        mxFree(v);
    } else if (c->kind == kText) {
        const size_t width = c->ch_type == 0 ? 1 : (size_t)(c->rec.array_size > 0 ? c->rec.array_size : 1);
        char* text = mxMalloc((size_t)count * width + 1);
        check(e->r, qx_get_text_values(e->r, idx, (int)pos, count, text, t));
        mxFree(text);
    } else if (c->kind == kBinary) {
        QXBinarySample* recs = mxMalloc((size_t)count * sizeof *recs);
        check(e->r, qx_get_bin_rec_samples(e->r, idx, pos, count, recs, t));
        mxFree(recs);
    } else {
        double* v = mxMalloc((size_t)count * (size_t)c->width * sizeof *v);
        check(e->r, qx_get_scaled_samples(e->r, idx, pos, count, v, t));
        mxFree(v);
    }
}

static double time_at(const reader* e, const channel* c, int64_t pos) {
    double t = 0;
    read_times(e, c, pos, 1, &t);
    return t;
}

/* The first position in [0, count) whose time is not below t (strictly
 * above t when after is set); times do not decrease. */
static int64_t bound(const reader* e, const channel* c, double t, int after) {
    int64_t lo = 0, hi = c->count;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const double tm = time_at(e, c, mid);
        if (after ? tm <= t : tm < t) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

static void cmd_locate(int nlhs, mxArray* plhs[], const reader* e, int nrhs, const mxArray* prhs[]) {
    const channel* c;
    double t0, t1;
    int64_t first = 0, last = 0;
    if (nrhs != 5) fail("qx:BadArgument", "locate takes a recording, a channel and two times");
    c = find_channel(e, prhs[2]);
    if (!mxIsDouble(prhs[3]) || !mxIsDouble(prhs[4]) || mxGetNumberOfElements(prhs[3]) != 1 ||
        mxGetNumberOfElements(prhs[4]) != 1)
        fail("qx:BadArgument", "the times must be real scalars");
    t0 = mxGetScalar(prhs[3]);
    t1 = mxGetScalar(prhs[4]);
    if (t0 != t0 || t1 != t1) fail("qx:BadArgument", "the times must not be NaN");
    if (t1 >= t0 && c->count > 0) {
        first = bound(e, c, t0, 0);
        last = first < c->count ? bound(e, c, t1, 1) : first;
    }
    plhs[0] = mxCreateDoubleScalar((double)first);
    if (nlhs >= 2) plhs[1] = mxCreateDoubleScalar((double)(last > first ? last - first : 0));
}

/* Samples per library call: the C interface counts in int. */
#define CALL_LIMIT (1 << 30)
/* Samples per chunk where values must be rearranged into MATLAB's order. */
#define CHUNK 65536

/* Samples per reordering read of w values each: at most CHUNK, at most n,
   and at most a million values (8 to 16 MB) whatever the array size. */
static int chunk_rows(int64_t n, mwSize w) {
    int64_t rows = (int64_t)1048576 / (int64_t)(w > 0 ? w : 1);
    if (rows > CHUNK) rows = CHUNK;
    if (rows > n) rows = n;
    return rows < 1 ? 1 : (int)rows;
}

/* An n x w real double matrix for a read to fill. Octave copies an array
 * the MEX file made when it hands it back; one that the interpreter made is
 * handed back as it is, so there the matrix comes from zeros(). */
static mxArray* real_matrix(mwSize n, mwSize w) {
#ifdef HAVE_OCTAVE
    mxArray* size = mxCreateDoubleMatrix(1, 2, mxREAL);
    mxArray* out = NULL;
    REAL_DATA(size)[0] = (double)n;
    REAL_DATA(size)[1] = (double)w;
    if (mexCallMATLAB(1, &out, 1, &size, "zeros") == 0 && out && mxIsDouble(out) && !mxIsComplex(out) &&
        mxGetM(out) == (size_t)n && mxGetN(out) == (size_t)w && (n * w == 0 || REAL_DATA(out))) {
        mxDestroyArray(size);
        return out;
    }
    mxDestroyArray(size);
    if (out) mxDestroyArray(out);
#endif
    return mxCreateUninitNumericMatrix(n, w, mxDOUBLE_CLASS, mxREAL);
}

static mxArray* read_real(const reader* e, const channel* c, int64_t pos, int64_t n, double* t) {
    const mwSize w = (mwSize)c->width;
    mxArray* out = real_matrix((mwSize)n, w);
    double* v = REAL_DATA(out);
    int64_t done = 0;
    if (w == 1) {
        /* Straight into the result, in as few calls as the int count allows. */
        while (done < n) {
            const int k = (int)(n - done < CALL_LIMIT ? n - done : CALL_LIMIT);
            check(e->r, qx_get_scaled_samples(e->r, c->rec.index, pos + done, k, v + done, t ? t + done : NULL));
            done += k;
        }
        return out;
    } else {
        /* The library writes a row per sample; MATLAB's n x w matrix is column-major. */
        const int rows = chunk_rows(n, w);
        double* buf = mxMalloc((size_t)rows * w * sizeof *buf);
        while (done < n) {
            const int k = (int)(n - done < rows ? n - done : rows);
            int i;
            mwSize j;
            check(e->r, qx_get_scaled_samples(e->r, c->rec.index, pos + done, k, buf, t ? t + done : NULL));
            for (i = 0; i < k; ++i)
                for (j = 0; j < w; ++j) v[(size_t)j * (size_t)n + (size_t)(done + i)] = buf[(size_t)i * w + j];
            done += k;
        }
        mxFree(buf);
    }
    return out;
}

static mxArray* read_complex(const reader* e, const channel* c, int64_t pos, int64_t n, double* t) {
    const mwSize w = (mwSize)c->width;
    mxArray* out = mxCreateNumericMatrix((mwSize)n, w, mxDOUBLE_CLASS, mxCOMPLEX);
    int64_t done = 0;
    int rows;
    QXComplex* buf;
#if MX_HAS_INTERLEAVED_COMPLEX
    mxComplexDouble* v = mxGetComplexDoubles(out);
    if (sizeof(mxComplexDouble) != sizeof(QXComplex)) fail("qx:GeneralFailure", "complex layouts differ");
    if (w == 1) {
        while (done < n) {
            const int k = (int)(n - done < CALL_LIMIT ? n - done : CALL_LIMIT);
            check(e->r, qx_get_complex_scaled_samples(e->r, c->rec.index, pos + done, k, (QXComplex*)(v + done),
                                                      t ? t + done : NULL));
            done += k;
        }
        return out;
    }
#else
    double* re = mxGetPr(out);
    double* im = mxGetPi(out);
#endif
    /* A row of w values per sample into the column-major n x w result. */
    rows = chunk_rows(n, w);
    buf = mxMalloc((size_t)rows * w * sizeof *buf);
    while (done < n) {
        const int k = (int)(n - done < rows ? n - done : rows);
        int i;
        mwSize j;
        check(e->r, qx_get_complex_scaled_samples(e->r, c->rec.index, pos + done, k, buf, t ? t + done : NULL));
        for (i = 0; i < k; ++i)
            for (j = 0; j < w; ++j) {
                const size_t to = (size_t)j * (size_t)n + (size_t)(done + i);
                const QXComplex z = buf[(size_t)i * w + j];
#if MX_HAS_INTERLEAVED_COMPLEX
                v[to].real = z.re;
                v[to].imag = z.im;
#else
                re[to] = z.re;
                im[to] = z.im;
#endif
            }
        done += k;
    }
    mxFree(buf);
    return out;
}

static mxArray* read_text(const reader* e, const channel* c, int64_t pos, int64_t n, double* t) {
    /* One character per value of a synchronous channel, the array size for
     * the others. */
    const size_t width = c->ch_type == 0 ? 1 : (size_t)(c->rec.array_size > 0 ? c->rec.array_size : 1);
    mxArray* out = mxCreateCellMatrix((mwSize)n, 1);
    int64_t done = 0;
    char* buf;
    if (pos > INT_MAX || n > INT_MAX - pos) fail("qx:InvalidIndex", "text positions beyond the int range");
    buf = mxMalloc((size_t)(n < CHUNK ? n : CHUNK) * width + 1);
    while (done < n) {
        const int k = (int)(n - done < CHUNK ? n - done : CHUNK);
        int i;
        memset(buf, 0, (size_t)k * width + 1);
        check(e->r, qx_get_text_values(e->r, c->rec.index, (int)(pos + done), k, buf, t ? t + done : NULL));
        for (i = 0; i < k; ++i) mxSetCell(out, (mwIndex)(done + i), field_string(buf + (size_t)i * width, width));
        done += k;
    }
    mxFree(buf);
    return out;
}

static mxArray* read_binary(const reader* e, const channel* c, int64_t pos, int64_t n, double* t) {
    mxArray* out = mxCreateCellMatrix((mwSize)n, 1);
    QXBinarySample* recs = mxMalloc((size_t)(n < CHUNK ? n : CHUNK) * sizeof *recs + 1);
    int64_t done = 0;
    while (done < n) {
        const int k = (int)(n - done < CHUNK ? n - done : CHUNK);
        int i;
        check(e->r, qx_get_bin_rec_samples(e->r, c->rec.index, pos + done, k, recs, t ? t + done : NULL));
        for (i = 0; i < k; ++i) {
            const int64_t length = recs[i].length;
            mxArray* bytes;
            int size = (int)length;
            if (length < 0 || length > INT_MAX) fail("qx:FileCorrupt", "a binary payload length is out of range");
            bytes = mxCreateNumericMatrix(1, (mwSize)length, mxUINT8_CLASS, mxREAL);
            if (length > 0) {
                check(e->r, qx_get_binary_samples(e->r, c->rec.index, pos + done + i, (char*)mxGetData(bytes), NULL,
                                                  &size));
                if (size != (int)length) fail("qx:FileCorrupt", "a binary payload is not of its recorded length");
            }
            mxSetCell(out, (mwIndex)(done + i), bytes);
        }
        done += k;
    }
    mxFree(recs);
    return out;
}

static void cmd_read(int nlhs, mxArray* plhs[], const reader* e, int nrhs, const mxArray* prhs[]) {
    const channel* c;
    int64_t pos, n;
    mxArray *times, *values;
    double* t;
    if (nrhs != 4 && nrhs != 5) fail("qx:BadArgument", "read takes a recording, a channel, a position and a count");
    c = find_channel(e, prhs[2]);
    pos = (int64_t)whole_argument(prhs[3], "the first sample", 0, 9007199254740992.0);
    n = nrhs == 5 ? (int64_t)whole_argument(prhs[4], "the sample count", 0, 9007199254740992.0) : c->count;
    /* Only what is stored. */
    if (pos > c->count) pos = c->count;
    if (n > c->count - pos) n = c->count - pos;
    times = real_matrix((mwSize)n, 1);
    t = REAL_DATA(times);
    if (n > 0 && !t) fail("qx:NoMemory", "Out of memory");
    switch (c->kind) {
        case kComplex: values = read_complex(e, c, pos, n, t); break;
        case kText: values = read_text(e, c, pos, n, t); break;
        case kBinary: values = read_binary(e, c, pos, n, t); break;
        default: values = read_real(e, c, pos, n, t); break;
    }
    /* plhs has room for nlhs results, and for one when nlhs is 0. */
    plhs[0] = times;
    if (nlhs >= 2) plhs[1] = values;
    else mxDestroyArray(values);
}

static void cmd_events(mxArray* plhs[], const reader* e) {
    static const char* fields[] = {"Type", "Time", "Text"};
    int n = 0, i;
    QXEvent* list;
    mxArray *s, *type, *time, *text;
    check(e->r, qx_get_event_list_count(e->r, &n));
    if (n < 0) n = 0;
    list = mxMalloc((size_t)n * sizeof *list + 1);
    if (n > 0) check(e->r, qx_get_event_list(e->r, list));
    s = mxCreateStructMatrix(1, 1, 3, fields);
    type = mxCreateDoubleMatrix((mwSize)n, 1, mxREAL);
    time = mxCreateDoubleMatrix((mwSize)n, 1, mxREAL);
    text = mxCreateCellMatrix((mwSize)n, 1);
    for (i = 0; i < n; ++i) {
        REAL_DATA(type)[i] = list[i].event_type;
        REAL_DATA(time)[i] = list[i].time_stamp;
        mxSetCell(text, (mwIndex)i, field_string(list[i].event_text, sizeof list[i].event_text));
    }
    mxFree(list);
    mxSetField(s, 0, "Type", type);
    mxSetField(s, 0, "Time", time);
    mxSetField(s, 0, "Text", text);
    plhs[0] = s;
}

/* A text result of a header function, grown until it fits. */
static mxArray* header_text(const reader* e, int (*fn)(qx_reader*, int, char*, int), int index) {
    int room = 256;
    for (;;) {
        char* buf = mxMalloc((size_t)room);
        mxArray* out;
        check(e->r, fn(e->r, index, buf, room));
        if (memchr(buf, 0, (size_t)room - 1) || room >= (1 << 24)) {
            out = field_string(buf, (size_t)room);
            mxFree(buf);
            return out;
        }
        mxFree(buf);
        room *= 16;
    }
}

static void cmd_header(mxArray* plhs[], const reader* e) {
    static const char* fields[] = {"Name", "Value", "Id", "Unit", "Index"};
    int n = 0, i;
    QXChannel* list;
    mxArray *s, *name, *value, *id, *unit, *index;
    check(e->r, qx_get_header_entry_count(e->r, &n));
    if (n < 0) n = 0;
    list = mxMalloc((size_t)n * sizeof *list + 1);
    if (n > 0) check(e->r, qx_get_header_entry_list(e->r, list));
    s = mxCreateStructMatrix(1, 1, 5, fields);
    name = mxCreateCellMatrix((mwSize)n, 1);
    value = mxCreateCellMatrix((mwSize)n, 1);
    id = mxCreateCellMatrix((mwSize)n, 1);
    unit = mxCreateCellMatrix((mwSize)n, 1);
    index = mxCreateDoubleMatrix((mwSize)n, 1, mxREAL);
    for (i = 0; i < n; ++i) {
        mxSetCell(name, (mwIndex)i, header_text(e, qx_get_header_entry_name_f, i));
        mxSetCell(value, (mwIndex)i, header_text(e, qx_get_header_entry_text_f, i));
        mxSetCell(id, (mwIndex)i, header_text(e, qx_get_header_entry_id_f, i));
        mxSetCell(unit, (mwIndex)i, field_string(list[i].unit, sizeof list[i].unit));
        REAL_DATA(index)[i] = list[i].index;
    }
    mxFree(list);
    mxSetField(s, 0, "Name", name);
    mxSetField(s, 0, "Value", value);
    mxSetField(s, 0, "Id", id);
    mxSetField(s, 0, "Unit", unit);
    mxSetField(s, 0, "Index", index);
    plhs[0] = s;
}

static void cmd_reduced(mxArray* plhs[], const reader* e, int nrhs, const mxArray* prhs[]) {
    static const char* fields[] = {"Time", "Min", "Max", "Ave", "Rms", "Interval"};
    const channel* c;
    int level, count = 0, done = 0;
    double interval = 0;
    QXReducedValue* buf;
    mxArray* s;
    double *t, *mn, *mx, *ave, *rms;
    if (nrhs != 4) fail("qx:BadArgument", "reduced takes a recording, a channel and a level");
    c = find_channel(e, prhs[2]);
    level = (int)whole_argument(prhs[3], "the level", INT_MIN, INT_MAX);
    check(e->r, qx_get_reduced_values_count_at_level(e->r, c->rec.index, level, &count, &interval));
    if (count < 0) count = 0;
    s = mxCreateStructMatrix(1, 1, 6, fields);
    mxSetField(s, 0, "Time", mxCreateDoubleMatrix((mwSize)count, 1, mxREAL));
    mxSetField(s, 0, "Min", mxCreateDoubleMatrix((mwSize)count, 1, mxREAL));
    mxSetField(s, 0, "Max", mxCreateDoubleMatrix((mwSize)count, 1, mxREAL));
    mxSetField(s, 0, "Ave", mxCreateDoubleMatrix((mwSize)count, 1, mxREAL));
    mxSetField(s, 0, "Rms", mxCreateDoubleMatrix((mwSize)count, 1, mxREAL));
    set_double(s, "Interval", interval);
    t = REAL_DATA(mxGetField(s, 0, "Time"));
    mn = REAL_DATA(mxGetField(s, 0, "Min"));
    mx = REAL_DATA(mxGetField(s, 0, "Max"));
    ave = REAL_DATA(mxGetField(s, 0, "Ave"));
    rms = REAL_DATA(mxGetField(s, 0, "Rms"));
    buf = mxMalloc((size_t)(count < CHUNK ? count : CHUNK) * sizeof *buf + 1);
    while (done < count) {
        const int k = count - done < CHUNK ? count - done : CHUNK;
        int i;
        check(e->r, qx_get_reduced_values_block(e->r, &c->rec.index, 1, done, k, level, buf));
        for (i = 0; i < k; ++i) {
            t[done + i] = buf[i].time_stamp;
            mn[done + i] = buf[i].min;
            mx[done + i] = buf[i].max;
            ave[done + i] = buf[i].ave;
            rms[done + i] = buf[i].rms;
        }
        done += k;
    }
    mxFree(buf);
    plhs[0] = s;
}

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    static int registered = 0;
    char* command;
    const reader* e;
    if (!registered) {
        mexAtExit(free_all);
        registered = 1;
    }
    if (nrhs < 1 || !mxIsChar(prhs[0])) fail("qx:BadArgument", "the first argument must be a command");
    if (nlhs > 2) fail("qx:BadArgument", "too many outputs");
    command = utf8_argument(prhs[0], "the command");
    if (strcmp(command, "open") == 0) {
        cmd_open(nlhs, plhs, nrhs, prhs);
        return;
    }
    if (strcmp(command, "close") == 0) {
        cmd_close(nrhs, prhs);
        return;
    }
    if (nrhs < 2) fail("qx:BadArgument", "the command needs a recording");
    e = find_reader(prhs[1]);
    if (strcmp(command, "info") == 0) cmd_info(plhs, e);
    else if (strcmp(command, "channels") == 0) cmd_channels(plhs, e);
    else if (strcmp(command, "locate") == 0) cmd_locate(nlhs, plhs, e, nrhs, prhs);
    else if (strcmp(command, "read") == 0) cmd_read(nlhs, plhs, e, nrhs, prhs);
    else if (strcmp(command, "events") == 0) cmd_events(plhs, e);
    else if (strcmp(command, "header") == 0) cmd_header(plhs, e);
    else if (strcmp(command, "reduced") == 0) cmd_reduced(plhs, e, nrhs, prhs);
    else fail("qx:BadArgument", "unknown command");
}
