#pragma once
// The options of one ICP run. The page fills them from its controls when
// Start is pressed; the console mode fills them from the command line. A run
// never changes them, except that a serial number taken from the records
// becomes its IncreaseNumberStart.
#include <array>
#include <cstdint>
#include <string>

namespace bw {

struct IcpRunOptions {
    uint8_t EraseEnabled = 0;
    uint8_t ProgramEnabled = 0;
    uint8_t VerifyEnabled = 0;
    uint8_t StoreMiddleData = 0;
    uint8_t LimitEnabled = 0;
    int64_t LimitCount = 1;  // valid range 1 to 4294967294
    uint8_t EnableInterrupt = 0;
    uint8_t IncreaseNumberEnabled = 0;
    uint32_t IncreaseNumberStart = 0;
    uint32_t IncreaseNumberOffset = 0;
    // The number is the next one of the production records' series, taken
    // by the run before the chip is written; IncreaseNumberStart is then the
    // first number of a series that is new (the run writes the number taken).
    uint8_t IncreaseNumberFromRecords = 0;
    uint8_t FlashFileEnabled = 0;
    std::string FlashFilePath;
    uint8_t SPIFlashFileEnabled = 0;
    std::string SPIFlashFilePath;
    std::array<uint8_t, 2> UserConfigLow{0xFF, 0xFF};  // low, high byte
    std::string MiddleDataDirectory;                   // ends with '/'; the file name is appended
    uint8_t ConsoleMode = 0;
    // Upload (read-back): the first choice reads the flash (online) or the
    // second SPI flash (offline), the second the SPI flash (online ICE) or
    // the first SPI flash (offline).
    uint8_t UploadFirstChoice = 1;
    uint8_t UploadSecondChoice = 0;
    uint32_t UploadSize = 0x10000;
    uint32_t UploadStart = 0;
    std::string UploadPath;
};

}  // namespace bw
