// One extracted member of a zip container.
#ifndef QX_CZIPELEMENT_H
#define QX_CZIPELEMENT_H

class CVirtualZipStream;

class CZipElement {
public:
    // Takes ownership of `stream`; the name is cut to 511 characters.
    CZipElement(const char* name, CVirtualZipStream* stream);
    ~CZipElement();

    CZipElement(const CZipElement&) = delete;
    CZipElement& operator=(const CZipElement&) = delete;

    char name[512] = {0};
    CVirtualZipStream* stream = nullptr;
};

#endif
