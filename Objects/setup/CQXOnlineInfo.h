// Where a channel's data lie inside the common streams: the byte offset of
// its part in a data block (or of its single-value entry) and in an IB
// record of each level. The setup model also keeps one of these as the
// sizes of the common records (data block size and IB record sizes).
#ifndef QX_CQXONLINEINFO_H
#define QX_CQXONLINEINFO_H

#include <cstdint>

class CQXOnlineInfo {
public:
    static constexpr int IBLevelCount = 6;

    CQXOnlineInfo();

    int32_t dbOffset;
    int32_t ibOffset[IBLevelCount];
    char binStreamName[100];
    int32_t asyncIndex;
};

#endif
