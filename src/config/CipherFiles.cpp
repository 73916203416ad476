/*
 * File helpers for rewriting a file block by block. InputFile reads a regular file and refuses any
 * read that goes past the size it had at open. AtomicOutputFile writes to a private temporary
 * beside the destination, puts it in place only on Commit and deletes it otherwise. PumpBlocks
 * moves a given length from one to the other through a caller's in-place transform.
 */
#include "config/CipherFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "platform/Paths.h"

namespace bw::cipher_io {

namespace fs = std::filesystem;

bool InputFile::Open(const std::string& path) {
    std::error_code ec;
    // Only regular files are accepted; an empty path, a folder or a missing file returns false
    // with nothing open.
    if (path.empty() || !fs::is_regular_file(path, ec))
        return false;
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_)
        return false;
    uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        file_.reset();
        return false;
    }
    // The size comes from the file system at open time and bounds every later Read and Skip.
    size_ = size;
    position_ = 0;
    return true;
}

bool InputFile::Read(uint8_t* data, size_t length) {
    if (!file_ || length > remaining())
        return false;
    size_t got = std::fread(data, 1, length, file_.get());
    // The position moves by the bytes actually read, so after a short read it still matches the
    // file even though false is returned.
    position_ += got;
    return got == length;
}

bool InputFile::Skip(uint64_t length) {
    if (!file_ || length > remaining())
        return false;
    uint8_t scratch[4096];
    // Skipping reads through a scratch buffer in steps of at most 4096 bytes, so the position
    // stays exact.
    while (length > 0) {
        size_t step = length < sizeof scratch ? static_cast<size_t>(length) : sizeof scratch;
        if (!Read(scratch, step))
            return false;
        length -= step;
    }
    return true;
}

AtomicOutputFile::AtomicOutputFile(const std::string& destination) : destination_(destination) {
    if (destination.empty())
        return;
    std::string folder = platform::FolderOf(destination);
    std::string name = platform::FileNameOf(destination);
    if (name.empty())
        return;
    // Keep the temporary's name within the file-name limit for any destination.
    if (name.size() > 200)
        name.resize(200);
    std::random_device seed;
    std::mt19937 random(seed());
    // Exclusive creation: never reuse or follow a name someone else made. Mode
    // 0600, because the content may be a deciphered station file.
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        // The temporary sits in the destination's folder, for example "dir/.name.0a1b2c3d.tmp", so
        // the final rename stays within one folder.
        std::string candidate = platform::JoinPath(folder, "." + name + "." + suffix + ".tmp");
        int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // A taken name is retried with another suffix; after 16 failures file_ stays null, and
        // Write and Commit then return false.
        if (fd < 0)
            continue;
        file_.reset(::fdopen(fd, "wb"));
        // If the descriptor cannot become a stream, it is closed and the new empty file is removed
        // before the next attempt.
        if (file_) {
            temporary_ = candidate;
        } else {
            ::close(fd);
            ::unlink(candidate.c_str());
        }
    }
}

AtomicOutputFile::~AtomicOutputFile() {
    // An object dropped without a successful Commit removes its temporary, and the destination is
    // left untouched.
    if (!committed_)
        Discard();
}

bool AtomicOutputFile::Write(const uint8_t* data, size_t length) {
    if (!file_)
        return false;
    return length == 0 || std::fwrite(data, 1, length, file_.get()) == length;
}

bool AtomicOutputFile::Commit() {
    // A second Commit, or a Commit with no file open, returns false.
    if (!file_ || committed_)
        return false;
    bool good = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
    // release() hands the stream to fclose, so file_ does not close it a second time; the close
    // result counts, since closing can report a failed write.
    good = std::fclose(file_.release()) == 0 && good;
    if (good) {
        std::error_code ec;
        // The rename replaces the destination in one step; on failure the destination stays as it
        // was, and the temporary is removed below.
        fs::rename(temporary_, destination_, ec);
        good = !ec;
    }
    if (!good) {
        Discard();
        return false;
    }
    committed_ = true;
    return true;
}

void AtomicOutputFile::Discard() {
    file_.reset();
    if (!temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        temporary_.clear();
    }
}

int PumpBlocks(InputFile& in, AtomicOutputFile& out, uint64_t length,
               const std::function<void(uint8_t*, size_t)>& transform) {
    // The buffer is only as large as needed: a length below kBlockSize gets an exactly sized
    // block, and a length of 0 gives an empty one and result 0.
    std::vector<uint8_t> block(static_cast<size_t>(length < kBlockSize ? length : kBlockSize));
    while (length > 0) {
        size_t step = length < block.size() ? static_cast<size_t>(length) : block.size();
        // Results: 0 when everything was moved, 1 when a read failed, 2 when a write failed; the
        // output is not committed here in any case.
        if (!in.Read(block.data(), step))
            return 1;
        transform(block.data(), step);
        if (!out.Write(block.data(), step))
            return 2;
        length -= step;
    }
    return 0;
}

}  // namespace bw::cipher_io
