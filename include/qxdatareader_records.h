/* QXDataReader: the status codes, the named codes of channel kinds, data
 * types, custom-property types and event types, and the records that the
 * reader fills, shared by the C++ header (QXDataReader.h) and the C header (qxdatareader.h).
 *
 * Records are laid out with 4-byte alignment and no gaps; the assertions at
 * the end pin every size and offset, in C and in C++ alike, so that both
 * interfaces always agree on the bytes a host allocates. This header compiles
 * as C99 and as C++.
 */
#ifndef QXDATAREADER_RECORDS_H
#define QXDATAREADER_RECORDS_H

#include <stddef.h>
#include <stdint.h>

/* An enumeration stored in 32 bits: C++ fixes the underlying type, C stores
 * the values in int32_t fields and arguments. */
#ifdef __cplusplus
#define QX_ENUM32(name) enum name : int32_t
#else
#define QX_ENUM32(name) enum name
#endif

/* Status of a failure. 0 (success) and 11 are never produced. */
QX_ENUM32(QXStatus){
    qxGeneralFailure = 1,           /* general failure with its own message ("No file is open", ...) */
    qxCannotOpenFile = 2,           /* the named file cannot be opened */
    qxFileAlreadyInUse = 3,         /* the reader already has a file open */
    qxFileCorrupt = 4,              /* corrupt file or unrecognised format */
    qxNoMemoryAlloc = 5,            /* null pointer, buffer too small, or out of memory */
    qxCreateDestFile = 6,           /* a destination file cannot be created */
    qxExtractingFile = 7,           /* extracting a zip member failed */
    qxCannotOpenExtractedFile = 8,  /* an extracted zip member cannot be opened again */
    qxInvalidIBLevel = 9,           /* IB level out of range */
    qxCANIsNotSupported = 10,       /* not possible on an undecoded CAN channel */
    qxInvalidIndex = 12             /* an index argument is out of range or not found */
};

/* Selector of QXGetChannelProps / qx_get_channel_props. */
QX_ENUM32(QXChannelProps){
    cpDataType = 0,              /* int32 QXDataType */
    cpDataTypeBytes = 1,         /* int32 bytes per stored sample */
    cpIndex = 2,                 /* text: the channel's index path */
    cpIndexLength = 3,           /* int32 bytes of cpIndex, terminator included */
    cpChType = 4,                /* int32 QXChannelKind */
    cpScale = 5,                 /* double */
    cpOffset = 6,                /* double */
    cpXML = 7,                   /* text: the channel's setup element */
    cpXMLLength = 8,             /* int32 bytes of cpXML, 0 when there is none */
    cpPropertiesXML = 9,         /* text: the "Properties" element */
    cpPropertiesXMLLength = 10,  /* int32 bytes of cpPropertiesXML, 0 when there is none */
    cpCustomProps = 11,          /* QXCustomPropRecord per custom property */
    cpCustomPropsCount = 12,     /* int32 number of custom properties */
    cpLongName = 13,             /* text */
    cpLongNameLength = 14        /* int32 bytes of cpLongName, terminator included */
};

/* How a channel's values lie in time: cpChType, and the channelType of
 * QXGetTriggerDataChannelInfoF. */
QX_ENUM32(QXChannelKind){
    ckSynchronous = 0,   /* one value per position of the base rate over the channel's divider */
    ckAsynchronous = 1,  /* values with times of their own */
    ckSingleValue = 2    /* one value for the whole recording */
};

/* Stored sample type of a channel: QXChannel.data_type and cpDataType, with
 * the bytes of one stored sample (cpDataTypeBytes). */
QX_ENUM32(QXDataType){
    dtUInt8 = 0,           /* 1 byte */
    dtInt8 = 1,            /* 1 */
    dtInt16 = 2,           /* 2 */
    dtUInt16 = 3,          /* 2 */
    dtInt32 = 4,           /* 4 */
    dtFloat32 = 5,         /* 4 */
    dtInt64 = 6,           /* 8 */
    dtFloat64 = 7,         /* 8 */
    dtUInt32 = 8,          /* 4 */
    dtComplexFloat32 = 9,  /* 8: real part, imaginary part */
    dtComplexFloat64 = 10, /* 16 */
    dtTextValue = 11,      /* 4-byte length, then the characters */
    dtBinaryRef = 12,      /* 16: position and length of a binary payload */
    dtCANMessage = 13,     /* 12 */
    dtCANFDMessage = 14,   /* 72 */
    dtBytes8 = 15,         /* 8: message payload of up to 8 bytes */
    dtBytes16 = 16,        /* 16 */
    dtBytes32 = 17,        /* 32 */
    dtBytes64 = 18         /* 64 */
};

/* Which value field a QXCustomPropRecord holds: its `type`. */
QX_ENUM32(QXCustomPropType){
    ptNone = 0,     /* no value */
    ptInteger = 1,  /* int_value */
    ptReal = 2,     /* float_value */
    ptText = 3      /* string_value */
};

/* Type of an event of the event log: QXEvent.event_type. */
QX_ENUM32(QXEventType){
    evStart = 1,        /* storing started */
    evStop = 2,         /* storing stopped */
    evTrigger = 3,      /* data trigger */
    evVideoStart = 11,  /* video storing started */
    evVideoStop = 12,   /* video storing stopped */
    evKeyboard = 20,
    evNotice = 21,
    evVoice = 22,
    evModule = 24,
    evAlarm = 25,
    evCursorInfo = 26,
    evAlarmLevel = 27
};

/* Flags of an envelope (QXGetEnvelope / qx_get_envelope), ORed together. */
QX_ENUM32(QXEnvelopeFlags){
    efFromRecords = 1,  /* no samples stored: the values are the statistics records of the channel's
                           first IB level (min and max from each record, first and last its average) */
    efFewValues = 2     /* the range holds at most 4 x columns values: a caller that draws them reads
                           them raw (QXGetSampleRange, QXGetScaledSamples) */
};

#undef QX_ENUM32
#ifndef __cplusplus
typedef enum QXStatus QXStatus;
typedef enum QXChannelProps QXChannelProps;
typedef enum QXChannelKind QXChannelKind;
typedef enum QXDataType QXDataType;
typedef enum QXCustomPropType QXCustomPropType;
typedef enum QXEventType QXEventType;
typedef enum QXEnvelopeFlags QXEnvelopeFlags;
#endif

#pragma pack(push, 4)

typedef struct QXFileInfo {
    double sample_rate;       /* base sample rate, samples per second */
    double start_store_time;  /* start of storing, days */
    double duration;          /* stored duration, seconds */
} QXFileInfo;

typedef struct QXChannel {
    int32_t index;            /* channel index accepted by every channel operation */
    char name[100];
    char unit[20];
    char description[200];
    uint32_t color;           /* 0xRRGGBB */
    int32_t array_size;
    int32_t data_type;        /* QXDataType */
} QXChannel;

typedef struct QXCustomPropRecord {
    char key[100];
    int32_t type;             /* QXCustomPropType */
    int64_t int_value;
    double float_value;
    char string_value[100];
} QXCustomPropRecord;

typedef struct QXArrayInfo {
    int32_t index;
    char name[100];
    char unit[20];
    int32_t size;
} QXArrayInfo;

typedef struct QXComplex {
    double re;
    double im;
} QXComplex;

typedef struct QXBinarySample {
    int64_t position;         /* byte offset of the payload in the binary data stream */
    int64_t length;           /* payload length in bytes */
} QXBinarySample;

typedef struct QXMeasurementInfo {
    double sample_rate;
    double start_measure_time;  /* days */
    double start_store_time;    /* days */
    double duration;            /* seconds; -1.0 when unknown in mixed mode */
} QXMeasurementInfo;

typedef struct QXEvent {
    int32_t event_type;       /* QXEventType */
    double time_stamp;        /* seconds from the start of the measurement */
    char event_text[200];
} QXEvent;

typedef struct QXReducedValue {
    double time_stamp;
    double ave;
    double min;
    double max;
    double rms;
} QXReducedValue;

/* One column of an envelope: the values with times inside the column, as
 * the sample reads deliver them (scaled, times in seconds). A column without
 * a value has count 0 and NaN in every other field. */
typedef struct QXEnvelopeColumn {
    double min;
    double max;
    double first;       /* the column's first value */
    double last;        /* its last value */
    double first_time;  /* seconds from the start of the measurement */
    double last_time;
    int64_t count;      /* values in the column */
} QXEnvelopeColumn;

#pragma pack(pop)

/* Layout assertions: static_assert in C++, a negative array size in C99. */
#ifdef __cplusplus
#define QX_LAYOUT(name, cond) static_assert(cond, #name " layout")
#else
#define QX_LAYOUT(name, cond) typedef char qx_layout_##name[(cond) ? 1 : -1]
#endif

QX_LAYOUT(QXFileInfo, sizeof(QXFileInfo) == 24);
QX_LAYOUT(QXChannel, sizeof(QXChannel) == 336);
QX_LAYOUT(QXChannel_offsets,
          offsetof(QXChannel, name) == 4 && offsetof(QXChannel, unit) == 104 &&
              offsetof(QXChannel, description) == 124 && offsetof(QXChannel, color) == 324 &&
              offsetof(QXChannel, array_size) == 328 && offsetof(QXChannel, data_type) == 332);
QX_LAYOUT(QXCustomPropRecord, sizeof(QXCustomPropRecord) == 220);
QX_LAYOUT(QXCustomPropRecord_offsets,
          offsetof(QXCustomPropRecord, type) == 100 && offsetof(QXCustomPropRecord, int_value) == 104 &&
              offsetof(QXCustomPropRecord, float_value) == 112 &&
              offsetof(QXCustomPropRecord, string_value) == 120);
QX_LAYOUT(QXArrayInfo, sizeof(QXArrayInfo) == 128);
QX_LAYOUT(QXArrayInfo_offsets,
          offsetof(QXArrayInfo, name) == 4 && offsetof(QXArrayInfo, unit) == 104 && offsetof(QXArrayInfo, size) == 124);
QX_LAYOUT(QXComplex, sizeof(QXComplex) == 16);
QX_LAYOUT(QXBinarySample, sizeof(QXBinarySample) == 16);
QX_LAYOUT(QXMeasurementInfo, sizeof(QXMeasurementInfo) == 32);
QX_LAYOUT(QXEvent, sizeof(QXEvent) == 212);
QX_LAYOUT(QXEvent_offsets, offsetof(QXEvent, time_stamp) == 4 && offsetof(QXEvent, event_text) == 12);
QX_LAYOUT(QXReducedValue, sizeof(QXReducedValue) == 40);
QX_LAYOUT(QXReducedValue_offsets,
          offsetof(QXReducedValue, ave) == 8 && offsetof(QXReducedValue, min) == 16 &&
              offsetof(QXReducedValue, max) == 24 && offsetof(QXReducedValue, rms) == 32);
QX_LAYOUT(QXEnvelopeColumn, sizeof(QXEnvelopeColumn) == 56);
QX_LAYOUT(QXEnvelopeColumn_offsets,
          offsetof(QXEnvelopeColumn, max) == 8 && offsetof(QXEnvelopeColumn, first) == 16 &&
              offsetof(QXEnvelopeColumn, last) == 24 && offsetof(QXEnvelopeColumn, first_time) == 32 &&
              offsetof(QXEnvelopeColumn, last_time) == 40 && offsetof(QXEnvelopeColumn, count) == 48);

#undef QX_LAYOUT

#endif /* QXDATAREADER_RECORDS_H */
