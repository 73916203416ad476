#pragma once
// The per-user temporary folder. $TMPDIR (else /tmp) is used as it is when
// it is a folder of this user that group and others cannot write into;
// otherwise this user's folder "burnwright-<uid>" inside it, created with
// mode 0700. A shared folder without the sticky bit is refused (others could
// rename this user's folder away), and so is a "burnwright-<uid>" that is a
// link, belongs to someone else or is writable by others (PrivateFolder's
// rules): files there are written with fixed names, so a folder others can
// write into would let them plant links or files.
#include <string>

namespace bw::platform {

class TempFolder {
public:
    // The folder with a trailing '/', or empty when no safe folder can be had
    // (then *error, when given, holds the refusal naming the folder and the
    // reason).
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
