// An output file written under a private temporary name in the destination's
// folder and renamed onto the destination by commit(); removed when the
// object goes without a commit.
#ifndef QX_EXPORT_ATOMICOUTPUT_H
#define QX_EXPORT_ATOMICOUTPUT_H

#include <string>

namespace qxexport {

class AtomicOutput {
public:
    // Reserves a unique temporary name in the destination's folder (the
    // writer then creates the file exclusively); throws ExportError when the
    // folder does not allow it.
    explicit AtomicOutput(const std::string& destination);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Where to write until commit().
    const std::string& path() const { return temp_; }
    // Renames the file onto the destination; throws ExportError.
    void commit();

private:
    std::string destination_, temp_;
    bool committed_ = false;
};

}  // namespace qxexport

#endif
