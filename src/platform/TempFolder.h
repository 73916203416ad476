#pragma once
// The per-user temporary folder: $TMPDIR when it names a folder, otherwise
// /tmp/burnwright-<uid>, created with mode 0700 and refused when it is a link,
// belongs to someone else or is open to others (files there are written with
// fixed names, so a shared, predictable folder would let another user plant
// or read them).
#include <string>

namespace bw::platform {

class TempFolder {
public:
    // The folder with a trailing '/', or empty when no safe folder can be had
    // (the reason is then in *error when given).
    static std::string Path(std::string* error = nullptr);
};

// A uniquely named file in the temporary folder (mkstemp, mode 0600), removed
// when the object dies unless Keep() was called. Not copyable.
class TempFile {
public:
    explicit TempFile(const std::string& prefix);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    void Keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

}  // namespace bw::platform
