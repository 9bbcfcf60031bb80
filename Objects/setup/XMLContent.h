// One text content (character data) of an XMLElement. Owned by its document.
#ifndef QX_XMLCONTENT_H
#define QX_XMLCONTENT_H

class XMLContent {
public:
    XMLContent() = default;
    explicit XMLContent(const char* value) : value_(value) {}

    const char* Value() const { return value_; }
    // Copies the text into buffer (cut to size - 1 characters, terminated);
    // returns the length of the full text. With a null buffer only the length.
    int GetValue(char* buffer, int size) const;

private:
    const char* value_ = "";
};

#endif
