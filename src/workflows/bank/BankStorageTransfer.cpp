/*
 * Carries out the three storage steps of the M4 writer against an open package: erasing the
 * sectors it covers, writing it piece by piece from address 0, and reading it back to compare.
 * Each step checks the package handle first, reports status and percent through the sink, polls
 * for a stop after every sector or piece, and hides the percent before it returns. Write and
 * verify rewind the package to its start and may copy each piece to a middle file. The result text
 * is set on every return path.
 */
#include "workflows/bank/BankStorageTransfer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "platform/StopSignals.h"
#include "workflows/bank/BankPackage.h"

namespace bw {
namespace {

// A stopped transfer ends as an ICP run ends on the external interrupt.
constexpr const char* kStopText = "Exist external interrupt";

// Whole percent, truncated: 0x1000 done of 0x3000 gives 409600 / 12288 = 33. An empty total counts
// as finished (100), so there is no division by zero.
int PercentOf(uint64_t done, uint64_t total) {
    return total == 0 ? 100 : static_cast<int>(static_cast<double>(done) * 100.0 / total);
}

// Opens the middle file of a step when asked; a failure is only logged.
FileHandle OpenMiddleFile(const std::string& folder, const char* name, const char* function) {
    // An empty folder means no middle file was asked for, so nullptr here is not an error.
    if (folder.empty())
        return nullptr;
    platform::PrivateFolder dir(folder, true);
    platform::PrivateFile fresh(dir, name);
    // The file is committed to its name before any byte is written, then opened as a write stream.
    // If creation, commit or the stream fails, the handle is null, the error is logged and the
    // step goes on without a copy.
    FileHandle file = fresh.ok() && fresh.Commit() ? StreamOf(fresh.Release(), "wb") : nullptr;
    if (!file) {
        GetLogger()->Log("%s:Create middle file fail, %s", kLogError, function,
                         fresh.error().c_str());
    }
    return file;
}

// The package's size, read through its handle, and the handle wound back to
// its start.
std::optional<uint64_t> RewoundSize(const PreparedPackage& package) {
    // The size comes from the handle, not the path. The handle is wound back so reading starts at
    // byte 0 whatever was read through it before. A failed size or seek gives nullopt.
    const auto size = FileSizeOf(package.file.get());
    if (!size || std::fseek(package.file.get(), 0, SEEK_SET) != 0)
        return std::nullopt;
    return size;
}

}  // namespace

bool TransferStopped(const IBankTransferSink& sink) {
    // Either source is enough: a nonzero count of received stop signals, or the sink's own
    // request.
    return platform::StopSignals::Received() != 0 || sink.StopRequested();
}

bool EraseStorageForPackage(CBankWriterM4Cmd& writer, const PreparedPackage& package,
                            IBankTransferSink& sink, std::string& text) {
    if (!package.file) {
        text = "File is not exist!!!\n" + package.path;
        return false;
    }
    const auto size = FileSizeOf(package.file.get());
    if (!size) {
        text = "File Size is unknown!!!";
        return false;
    }
    // Sectors are erased whole. A 5000-byte package rounds to 8192, so the sectors at 0 and 0x1000
    // are erased and the percent reads 50 then 100. When the rounded size is 0 the loop does not
    // run and the step reports success.
    const uint64_t rounded = RoundUpTo(*size, CBankWriterM4Cmd::kSectorSize);
    sink.Status("Erase Sector...");
    sink.ShowPercent(true);
    sink.Percent(0);
    bool ok = true;
    for (uint64_t address = 0; address < rounded; address += CBankWriterM4Cmd::kSectorSize) {
        // Any result other than 1 from the writer ends the loop; sectors already erased stay
        // erased.
        if (writer.EraseSPIFlash4K(static_cast<uint32_t>(address)) != 1) {
            ok = false;
            break;
        }
        sink.Percent(PercentOf(address + CBankWriterM4Cmd::kSectorSize, rounded));
        // Checked after the sector's percent is reported, so a stop ends the run only once the
        // current sector is done. This path leaves early, hence its own ShowPercent(false).
        if (TransferStopped(sink)) {
            sink.ShowPercent(false);
            text = kStopText;
            return false;
        }
    }
    sink.ShowPercent(false);
    text = ok ? "Erase All Sector Success!!!" : "Erase Sector Fail!!!";
    return ok;
}

bool WriteSPIFlashForFile(CBankWriterM4Cmd& writer, const PreparedPackage& package,
                          const std::string& middleFolder, IBankTransferSink& sink,
                          std::string& text) {
    static const char* kFn = "WriteSPIFlashForFile";
    if (!package.file) {
        text = "File is not exist!!!\n" + package.path;
        return false;
    }
    if (!FileSizeOf(package.file.get())) {
        text = "File Size is unknown!!!";
        return false;
    }
    FileHandle middle = OpenMiddleFile(middleFolder, kWriteMiddleFile, kFn);
    // Opened after the middle file, so a failed size or seek still releases the middle file when
    // it goes out of scope.
    const auto size = RewoundSize(package);
    std::FILE* file = package.file.get();
    if (!size) {
        text = StrFormat("Read File Fail, %s",
                         EscapeControls(platform::FileNameOf(package.path)).c_str());
        GetLogger()->Log("%s:%s", kLogError, kFn, text.c_str());
        return false;
    }
    sink.Status("Write SPIFlash Sector...");
    sink.ShowPercent(true);
    sink.Percent(0);
    std::vector<uint8_t> piece(kTransferPiece);
    uint64_t done = 0;
    bool ok = true;
    while (done < *size) {
        // The last piece is the remainder. A 0x1900-byte package goes as 0x800, 0x800, 0x800 and
        // 0x100, each written at the byte offset already sent.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(*size - done, piece.size()));
        bool failed = false;
        if (ReadFully(file, piece.data(), want, &failed) != want) {
            text = "Data ReadFile Fail!!!";
            ok = false;
            break;
        }
        if (writer.WriteSPIFlash(piece.data(), static_cast<uint32_t>(want),
                                 static_cast<uint32_t>(done)) != 1) {
            text = "SPIFlash Sector Write Fail!!!";
            ok = false;
            break;
        }
        // The copy is made only after the writer accepted the piece, so the middle file holds what
        // was sent. Failing to copy fails the step even though the flash was written.
        if (middle && std::fwrite(piece.data(), 1, want, middle.get()) != want) {
            text = "Write Temp_SPIFlashWrite File Fail!!!";
            ok = false;
            break;
        }
        done += want;
        sink.Percent(PercentOf(done, *size));
        if (TransferStopped(sink)) {
            text = kStopText;
            ok = false;
            break;
        }
    }
    // Closed explicitly on success so that a failing flush is reported. On the failure paths the
    // handle closes the file when it leaves scope.
    if (ok && middle && std::fclose(middle.release()) != 0) {
        text = "Write Temp_SPIFlashWrite File Fail!!!";
        ok = false;
    }
    sink.ShowPercent(false);
    if (ok)
        text = "File Write Success!!!";
    return ok;
}

bool VerifySPIFlashForFile(CBankWriterM4Cmd& writer, const PreparedPackage& package,
                           const std::string& middleFolder, IBankTransferSink& sink,
                           std::string& text) {
    static const char* kFn = "VerifySPIFlashForFile";
    if (!package.file || !FileSizeOf(package.file.get())) {
        text = "SPIFlash File is not exist!!!";
        return false;
    }
    FileHandle middle = OpenMiddleFile(middleFolder, kVerifyMiddleFile, kFn);
    const auto size = RewoundSize(package);
    std::FILE* file = package.file.get();
    if (!size) {
        text = "Open SPIFlash File fail!!!";
        GetLogger()->Log("%s:%s", kLogError, kFn, text.c_str());
        return false;
    }
    sink.Status("Verify SPIFlash Sector...");
    sink.ShowPercent(true);
    sink.Percent(0);
    std::vector<uint8_t> expected(kTransferPiece);
    std::vector<uint8_t> actual(kTransferPiece);
    uint64_t done = 0;
    bool ok = true;
    while (done < *size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(*size - done, kTransferPiece));
        bool failed = false;
        if (ReadFully(file, expected.data(), want, &failed) != want) {
            text = "SPIFlash Data Read Fail!!!";
            ok = false;
            break;
        }
        if (writer.ReadSPIFlash(actual.data(), static_cast<uint32_t>(want),
                                static_cast<uint32_t>(done)) != 1) {
            text = "SPIFlash Memory Read Fail!!!";
            ok = false;
            break;
        }
        // What was read is copied before the comparison, so on a mismatch the middle file ends
        // with the differing piece.
        if (middle && std::fwrite(actual.data(), 1, want, middle.get()) != want) {
            text = "Write Temp_SPIFlashVerify File Fail!!!";
            ok = false;
            break;
        }
        // Only the `want` bytes of this piece are compared; bytes left in the buffers' tails from
        // earlier pieces are ignored.
        if (std::memcmp(expected.data(), actual.data(), want) != 0) {
            text = "SPIFlash Verify Fail!!!";
            ok = false;
            break;
        }
        done += want;
        sink.Percent(PercentOf(done, *size));
        if (TransferStopped(sink)) {
            text = kStopText;
            ok = false;
            break;
        }
    }
    if (ok && middle && std::fclose(middle.release()) != 0) {
        text = "Write Temp_SPIFlashVerify File Fail!!!";
        ok = false;
    }
    sink.ShowPercent(false);
    if (ok)
        text = "SPIFlash File Verify Success!!!";
    return ok;
}

}  // namespace bw
