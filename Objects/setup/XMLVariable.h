// One attribute of an XMLElement. Owned by its document.
#ifndef QX_XMLVARIABLE_H
#define QX_XMLVARIABLE_H

class XMLVariable {
public:
    XMLVariable() = default;
    XMLVariable(const char* name, const char* value) : name_(name), value_(value) {}

    const char* GetName() const { return name_; }
    const char* Value() const { return value_; }
    // Copies the value into buffer (cut to size - 1 characters, terminated);
    // returns the length of the full value. With a null buffer only the length.
    int GetValue(char* buffer, int size) const;

private:
    const char* name_ = "";
    const char* value_ = "";
};

#endif
