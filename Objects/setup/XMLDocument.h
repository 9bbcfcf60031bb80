// A parsed XML document: the tree of XMLElement nodes the setup model reads.
// The document is read-only once loaded.
#ifndef QX_XMLDOCUMENT_H
#define QX_XMLDOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "setup/TextBuffer.h"
#include "setup/XMLContent.h"
#include "setup/XMLElement.h"
#include "setup/XMLVariable.h"

namespace pugi {
class xml_document;
struct xml_node_struct;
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
    // The same for a text the document keeps while the tree lives (parsed
    // up to its first zero byte).
    bool LoadText(std::string&& text);
    using Text = TextBuffer;
    // The same for size bytes the document takes over, followed by a zero
    // byte (size + 1 allocated): parsed where they are, without a copy.
    // Elements of such a document know where they lie in the text
    // (XMLElement::SourceRange).
    bool LoadBuffer(Text text, size_t size);
    // The same when the caller knows `length`, the number of bytes before
    // the first zero byte (size when there is none).
    bool LoadBuffer(Text text, size_t size, size_t length);
    int ParseStatus() const { return status_; }
    // False when no usable tree is loaded.
    bool IntegrityTest() const;
    // Node whose children are the document's top-level elements; null when
    // nothing is loaded.
    XMLElement* GetRootElement();
    // The parse options of every load (pugixml's flags).
    static unsigned ParseOptions();

private:
    // Objects in fixed-size blocks, numbered in the order they were added;
    // they never move, and no allocation grows with the document.
    template <typename T>
    class Pool {
    public:
        static constexpr size_t BlockSize = 1024;

        Pool() = default;
        Pool(const Pool&) = delete;
        Pool& operator=(const Pool&) = delete;
        ~Pool() { Clear(); }
        T* Add();  // a new default-constructed object
        T* At(size_t i) const { return static_cast<T*>(blocks_[i / BlockSize]) + i % BlockSize; }
        size_t Count() const { return count_; }
        void Clear();

    private:
        std::vector<void*> blocks_;  // raw storage for BlockSize objects each
        size_t count_ = 0;
    };

    // Hands out adjacent runs of values: Begin() starts a run, Push()
    // appends to it (moving the unfinished run to a new block when the
    // current one is full), Run() is its first value once it is complete.
    template <typename T>
    class RunPool {
    public:
        static constexpr size_t BlockSize = 4096;

        RunPool() = default;
        RunPool(const RunPool&) = delete;
        RunPool& operator=(const RunPool&) = delete;
        ~RunPool() { Clear(); }
        void Begin() { start_ = used_; }
        void Push(T v) {
            if (used_ == capacity_) Grow();
            block_[used_++] = v;
        }
        T* Run() const { return block_ == nullptr ? nullptr : block_ + start_; }
        void Clear();

    private:
        void Grow();

        std::vector<T*> blocks_;
        T* block_ = nullptr;
        size_t capacity_ = 0, used_ = 0, start_ = 0;
    };

    friend class XMLElement;

    void Clear();
    bool Finish(bool parsed);
    void Build();
    void Expand(XMLElement* e);
    int status_ = StatusEmpty;
    std::unique_ptr<pugi::xml_document> doc_;
    Text text_;  // the text the tree lives in, when owned
    size_t textLength_ = 0;         // of the part that was parsed
    Pool<XMLElement> elements_;  // the root first, then as elements are expanded
    Pool<XMLVariable> variables_;
    Pool<XMLContent> contents_;
    RunPool<XMLElement*> childRuns_;   // each element's children
    RunPool<uint32_t> keyRuns_;        // and their name keys, run for run
    RunPool<XMLVariable*> variableRuns_;
    RunPool<XMLContent*> contentRuns_;
};

#endif
