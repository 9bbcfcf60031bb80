// A parsed XML document: the tree of XMLElement nodes the setup model reads.
// The document is read-only once loaded.
#ifndef QX_XMLDOCUMENT_H
#define QX_XMLDOCUMENT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "setup/XMLContent.h"
#include "setup/XMLElement.h"
#include "setup/XMLVariable.h"

namespace pugi {
class xml_document;
}

class XMLDocument {
public:
    enum : int {
        StatusEmpty = 1,   // nothing loaded yet
        StatusOk = 0,      // the text parsed into a tree
        StatusError = 2    // the text did not parse
    };

    XMLDocument();
    explicit XMLDocument(const char* text);  // LoadText(text)
    virtual ~XMLDocument();

    XMLDocument(const XMLDocument&) = delete;
    XMLDocument& operator=(const XMLDocument&) = delete;

    // Parses a NUL-terminated text as it is (no character-set conversion)
    // and replaces any tree loaded before. Returns ParseStatus() == StatusOk.
    bool LoadText(const char* text);
    int ParseStatus() const { return status_; }
    // False when no usable tree is loaded.
    bool IntegrityTest() const;
    // Node whose children are the document's top-level elements; null when
    // nothing is loaded.
    XMLElement* GetRootElement();

private:
    // Fixed-size blocks: objects never move once created, and no single
    // allocation grows with the document.
    template <typename T>
    class Pool {
    public:
        T* Add();
        void Clear();

    private:
        static constexpr size_t BlockSize = 4096;
        std::vector<std::unique_ptr<T[]>> blocks_;
        size_t used_ = BlockSize;
    };

    void Clear();
    bool Build(const char* text, size_t size);

    int status_ = StatusEmpty;
    std::unique_ptr<pugi::xml_document> doc_;
    Pool<XMLElement> elements_;
    Pool<XMLVariable> variables_;
    Pool<XMLContent> contents_;
    // Every element in breadth-first order (element 0 is the root), so that
    // the children of one element are adjacent; likewise the attributes and
    // the contents of one element.
    std::vector<XMLElement*> childPtrs_;
    std::vector<uint32_t> childKeys_;  // name key of each entry of childPtrs_
    std::vector<XMLVariable*> variablePtrs_;
    std::vector<XMLContent*> contentPtrs_;
};

#endif
