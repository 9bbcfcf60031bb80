// Where a channel kept in streams of its own stores its data: the sample
// stream and up to six IB streams, each with the position of its first data.
#ifndef QX_CQXOFFLINEINFO_H
#define QX_CQXOFFLINEINFO_H

#include <cstdint>

class CQXOfflineInfo {
public:
    static constexpr int IBStreamMax = 6;
    // Values of `status`: 0 puts the channel back into the common streams;
    // 3, the document's default, marks data kept in the streams named here.
    static constexpr int32_t StatusCommonStreams = 0;
    static constexpr int32_t StatusOwnStreams = 3;

    CQXOfflineInfo();
    virtual ~CQXOfflineInfo();

    char dbStreamName[20];
    int64_t posInDBStream;
    char ibStreamName[IBStreamMax][20];
    int64_t posInIBStream[IBStreamMax];
    int32_t ibStreamCount;
    char nodeStreamName[20];
    int64_t posInNodeStream;
    char rootNodeStreamName[24];
    // StatusCommonStreams: the channel is in the common streams after all;
    // any other value: own streams.
    int32_t status;
    int32_t startPos;
    int32_t endPos;
    int32_t asyncIndex;
};

#endif
