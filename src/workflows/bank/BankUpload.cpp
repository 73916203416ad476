#include "workflows/bank/BankUpload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "log/StrFormat.h"
#include "platform/Console.h"
#include "platform/Paths.h"

namespace bw {
namespace {

// The file being filled: a new file beside the target, removed unless it was
// renamed into place.
class PendingFile {
public:
    explicit PendingFile(const std::string& target) : target_(target) {
        std::string folder = platform::FolderOf(target);
        if (folder.empty())
            folder = ".";
        std::string pattern =
            platform::JoinPath(folder, "." + platform::FileNameOf(target) + ".partXXXXXX");
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            temp_ = name.data();
            ::fchmod(fd_, 0644);
        }
    }
    ~PendingFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temp_.empty())
            ::unlink(temp_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool open() const { return fd_ >= 0; }
    bool Write(const uint8_t* data, uint32_t length) {
        return platform::WriteAll(fd_, data, length);
    }
    bool Commit() {
        bool ok = ::fsync(fd_) == 0;
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
            temp_.clear();
            return true;
        }
        return false;
    }

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};

}  // namespace

bool ReadBackToFile(const BankFlashOps& ops, const BankUploadRequest& request,
                    IBankTransferSink& sink, std::string& text) {
    const std::string shown = EscapeControls(request.path);
    PendingFile file(request.path);
    if (!file.open()) {
        text = StrFormat("Create File to %s Fail!!!", shown.c_str());
        return false;
    }
    sink.Status("Upload data to file");
    sink.ShowPercent(true);
    sink.Percent(0);
    std::vector<uint8_t> piece(kBankPieceSize);
    for (uint64_t done = 0; done < request.size;) {
        const auto n =
            static_cast<uint32_t>(std::min<uint64_t>(kBankPieceSize, request.size - done));
        if (ops.read(piece.data(), n, static_cast<uint32_t>(request.start + done)) != 1) {
            sink.ShowPercent(false);
            text = request.storage == 2 ? "SPIFlash2 Read Fail!!!" : "SPIFlash1 Read Fail!!!";
            return false;
        }
        if (!file.Write(piece.data(), n)) {
            sink.ShowPercent(false);
            text = "Flash Write Middle File Fail!!!";
            return false;
        }
        done += n;
        sink.Percent(static_cast<int>(static_cast<double>(done) * 100.0 / request.size));
    }
    sink.ShowPercent(false);
    if (!file.Commit()) {
        text = "Flash Write Middle File Fail!!!";
        return false;
    }
    text = StrFormat("Store File to %s Success!!!", shown.c_str());
    return true;
}

}  // namespace bw
