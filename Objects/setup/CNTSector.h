// One sector of a toothed counter wheel: teeth followed by a gap.
#ifndef QX_CNTSECTOR_H
#define QX_CNTSECTOR_H

#include <cstdint>

class CNTSector {
public:
    CNTSector() : teeth(0), gap(0) {}
    CNTSector(int32_t t, int32_t g) : teeth(t), gap(g) {}

    int32_t teeth;
    int32_t gap;
};

#endif
