#pragma once
// Moving the package between the file and the M4 writer's storage flash:
// erasing the 4 KiB sectors it needs, writing it in 2 KiB pieces and reading
// it back for comparison. Each step reports its status and percentage
// through a sink and ends with its result text.
//
// Every function returns true on success, with the success text in `text`,
// or false with the failure text (listed at each function). The writer must
// be open. The package is read through the run's own handle from its start
// (another run writing a package of the same name cannot change what this
// one sends). A middle file is created under a fresh name and put in place
// at once (the private-folder rules apply to its folder), so two runs never
// write into one file. Files are released on every path. One thread at a
// time.
#include <cstdint>
#include <string>

#include "workflows/bank/BankFileAccess.h"
#include "workflows/bank/BankPackageFile.h"
#include "writers/bank/BankWriterM4Cmd.h"

namespace bw {

// What a transfer step tells the page while it runs.
class IBankTransferSink {
public:
    virtual ~IBankTransferSink() = default;
    virtual void Status(const std::string& text) = 0;
    virtual void ShowPercent(bool show) = 0;
    // Whole percent of the step done (the sink drops repeats).
    virtual void Percent(int percent) = 0;
    // True when the run is to end after the piece in progress (the window
    // closing during a run); a stop signal to the process ends it as well.
    virtual bool StopRequested() const { return false; }
};

// A stop signal arrived or the sink asks to stop: a transfer ends after the
// piece in progress, so the writer is closed and unlocked.
bool TransferStopped(const IBankTransferSink& sink);

inline constexpr uint32_t kTransferPiece = 0x800;
inline constexpr const char* kWriteMiddleFile = "Temp_SPIFlashWrite.bin";
inline constexpr const char* kVerifyMiddleFile = "Temp_SPIFlashVerify.bin";

// Erases every sector from 0 up to the package size rounded up to 4 KiB.
// "Erase All Sector Success!!!"; failures "File is not exist!!!\n<path>" (no
// open package), "File Size is unknown!!!", "Erase Sector Fail!!!".
bool EraseStorageForPackage(CBankWriterM4Cmd& writer, const PreparedPackage& package,
                            IBankTransferSink& sink, std::string& text);

// Writes the package from address 0 in 2 KiB pieces, copying each piece to
// "Temp_SPIFlashWrite.bin" in `middleFolder` when that is not empty (a middle
// file that cannot be created is only logged). "File Write Success!!!";
// failures "File is not exist!!!\n<path>", "File Size is unknown!!!", "Read
// File Fail, <name>", "Data ReadFile Fail!!!", "SPIFlash Sector Write
// Fail!!!", "Write Temp_SPIFlashWrite File Fail!!!".
bool WriteSPIFlashForFile(CBankWriterM4Cmd& writer, const PreparedPackage& package,
                          const std::string& middleFolder, IBankTransferSink& sink,
                          std::string& text);

// Reads the storage back in 2 KiB pieces and compares it with the package,
// copying what was read to "Temp_SPIFlashVerify.bin" in `middleFolder` when
// that is not empty. "SPIFlash File Verify Success!!!"; failures "SPIFlash
// File is not exist!!!", "Open SPIFlash File fail!!!", "SPIFlash Data Read
// Fail!!!", "SPIFlash Memory Read Fail!!!", "Write Temp_SPIFlashVerify File
// Fail!!!", "SPIFlash Verify Fail!!!".
bool VerifySPIFlashForFile(CBankWriterM4Cmd& writer, const PreparedPackage& package,
                           const std::string& middleFolder, IBankTransferSink& sink,
                           std::string& text);

}  // namespace bw
