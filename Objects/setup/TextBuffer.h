// A text buffer of std::malloc, freed with std::free: realloc can grow it,
// moving a large one without copying it.
#ifndef QX_TEXTBUFFER_H
#define QX_TEXTBUFFER_H

#include <cstdlib>
#include <memory>

struct FreeText {
    void operator()(char* p) const { std::free(p); }
};
using TextBuffer = std::unique_ptr<char[], FreeText>;

#endif
