/*
 * Writes the package file from a built information block and layout. The block goes first, then
 * each enabled image in the order LDROM, APROM, Data Flash, SPI Flash, which matches the offsets
 * stored in the block. Each image comes from the bytes kept while its CRCs were computed, or else
 * is copied from its file by WriteBuffer, and is padded with 0xFF to whole CRC blocks. The whole
 * file is then padded to 4 KiB. It is written under a fresh name and only takes the package name
 * through the final commit.
 */
#include "workflows/bank/BankPackageFile.h"

#include <algorithm>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "platform/PrivateFolder.h"

namespace bw {
namespace {

// Succeeds only when fwrite takes every byte, so a short write counts as a failure.
bool WriteAll(std::FILE* out, const uint8_t* data, size_t length) {
    return std::fwrite(data, 1, length, out) == length;
}

// Writes the 0xFF fill in pieces of at most 64 KiB from one shared buffer. For example, 0x18000
// bytes are written as 0x10000 and then 0x8000. A count of 0 writes nothing and succeeds.
bool WriteErased(std::FILE* out, uint64_t count) {
    static const std::vector<uint8_t> erased(0x10000, 0xFF);
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, erased.size()));
        if (!WriteAll(out, erased.data(), n))
            return false;
        count -= n;
    }
    return true;
}

}  // namespace

bool WriteBuffer(std::FILE* out, const std::string& path, uint32_t blockSize,
                 const BankFileAccess& access, uint64_t* written, std::string& error) {
    static const char* kFn = "WriteBuffer";
    const auto size = FileSizeOf(path);
    // A zero block size is refused here because rounding needs a unit above 0 and the copy buffer
    // would be empty; it is reported with the file-size text.
    if (!size || blockSize == 0) {
        error = StrFormat("Can't get file size, %s", EscapeControls(path).c_str());
        return false;
    }
    // Example: a 0x1234-byte file with block size 0x400 gives 0x1400, so 0x1CC bytes of 0xFF
    // follow the data.
    const uint64_t padded = RoundUpTo(*size, blockSize);
    FileHandle file = access.OpenForReading(path);
    if (!file) {
        error = StrFormat("Read File Fail, %s", EscapeControls(platform::FileNameOf(path)).c_str());
        GetLogger()->Log("%s:%s", kLogError, kFn, error.c_str());
        return false;
    }
    std::vector<uint8_t> buffer(blockSize);
    uint64_t remaining = *size;
    // Copies at most one block per pass, with a shorter last piece. An empty file copies nothing
    // and reports 0 bytes written.
    while (remaining > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, blockSize));
        bool failed = false;
        const size_t got = ReadFully(file.get(), buffer.data(), want, &failed);
        if (failed) {
            error = "Data ReadFile Fail!!!";
            return false;
        }
        if (got != want) {
            error = "Data ReadFile Size No Match!!!";
            return false;
        }
        if (!WriteAll(out, buffer.data(), want)) {
            error = "Data Write Fail!!!";
            return false;
        }
        remaining -= want;
    }
    if (!WriteErased(out, padded - *size)) {
        error = "Data Write Black Fail!!!";
        return false;
    }
    *written = padded;
    return true;
}

bool WritePrepareSendBuffer(const std::string& storeFolder, const std::vector<uint8_t>& block,
                            const BankPackageJob& job, const BankPackageLayout& layout,
                            const BankFileAccess& access, PreparedPackage* package,
                            std::string& error) {
    static const char* kFn = "WritePrepareSendBuffer";
    const std::string path = storeFolder + kPackageFileName;
    platform::PrivateFolder folder(storeFolder, true);
    platform::PrivateFile fresh(folder, kPackageFileName);
    // The fresh name stays with `fresh` (removed unless committed); the
    // descriptor goes to the stream.
    FileHandle out = fresh.ok() ? StreamOf(fresh.Release(), "w+b") : nullptr;
    if (!out) {
        error = StrFormat("Create File Fail, %s", EscapeControls(path).c_str());
        if (!folder.ok())
            error = folder.error() + "\n" + error;
        else
            GetLogger()->Log("%s:%s", kLogError, kFn, fresh.error().c_str());
        return false;
    }
    if (!WriteAll(out.get(), block.data(), block.size())) {
        error = "Store Information Block Failed!!!\n";
        return false;
    }
    // The running length starts with the block (0x4000 bytes from BuildInformationBlock) and is
    // used for the final alignment.
    uint64_t total = block.size();
    const std::pair<const BankImageSource*, const BankImageLayout*> images[] = {
        {&job.ldrom, &layout.ldrom},
        {&job.aprom, &layout.aprom},
        {&job.dataFlash, &layout.dataFlash},
        {&job.spiFlash, &layout.spiFlash},
    };
    for (const auto& [source, image] : images) {
        uint64_t written = 0;
        // Kept bytes are preferred so that the package holds exactly what the CRCs describe. The
        // non-zero block size guards the rounding.
        if (source->enabled && image->bytes && image->blockSize != 0) {
            // The bytes the CRCs were computed over, padded as the file would be.
            const std::vector<uint8_t>& bytes = *image->bytes;
            written = RoundUpTo(bytes.size(), image->blockSize);
            if (!WriteAll(out.get(), bytes.data(), bytes.size())) {
                error = "Data Write Fail!!!";
                return false;
            }
            if (!WriteErased(out.get(), written - bytes.size())) {
                error = "Data Write Black Fail!!!";
                return false;
            }
        } else if (!source->enabled || !platform::FileExists(source->path)) {
            continue;
        } else if (!WriteBuffer(out.get(), source->path, image->blockSize, access, &written,
                                error)) {
            return false;
        }
        // The offsets in the information block assume the sizes it was
        // built with; a file that changed since would shift every image after it.
        if (written != image->size) {
            error = StrFormat("File size changed, %s",
                              EscapeControls(platform::FileNameOf(source->path)).c_str());
            return false;
        }
        total += written;
    }
    // Example: 0x4000 + 0x1400 = 0x5400 rounds to 0x6000, so 0xC00 bytes of 0xFF are appended.
    const uint64_t aligned = RoundUpTo(total, kPackageAlign);
    if (!WriteErased(out.get(), aligned - total)) {
        error = "Write Buffer for align fail!!!";
        return false;
    }
    // Buffered bytes reach the file only here.
    if (std::fflush(out.get()) != 0) {
        error = "Write Buffer for align fail!!!";
        return false;
    }
    // Every earlier return leaves `fresh` uncommitted while `out` closes the stream. Only this
    // call gives the file the package name.
    if (!fresh.Commit()) {
        GetLogger()->Log("%s:%s", kLogError, kFn, fresh.error().c_str());
        error = StrFormat("Create File Fail, %s", path.c_str());
        return false;
    }
    // The open stream is handed to the caller with its position at the end of the package. With no
    // `package` given, it closes when the function returns.
    if (package) {
        package->path = path;
        package->file = std::move(out);
    }
    return true;
}

}  // namespace bw
