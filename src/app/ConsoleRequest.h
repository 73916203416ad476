#pragma once
// What the command line asked for: filled once by the interpreter before any
// operation, read by the dispatcher and the writer pages.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bw {

// One option as it stood on the command line (its identifier and spelling).
struct GivenOption {
    int id = 0;
    std::string spelling;
};

struct ConsoleRequest {
    static constexpr size_t kMaxCommandBytes = 100;
    static constexpr size_t kMaxUserData = 10240;

    uint8_t Help = 0;
    uint8_t Console = 0;
    uint8_t DeviceGiven = 0;
    uint8_t SetReset = 0;
    uint8_t PureRun = 0;
    uint8_t TestScript = 0;
    uint8_t Offline = 0;
    uint8_t SpeechCmdTwoWire = 0;
    uint8_t SpeechCmdOneWire = 0;
    uint8_t UpdateResource = 0;
    uint8_t UpdatePartialResource = 0;
    uint8_t GetUserDataInfo = 0;
    uint8_t GetResDataInfo = 0;
    uint8_t UsbWriterCmd = 0;
    uint8_t OtpWriterCmd = 0;
    uint8_t LoadUserData = 0;
    uint8_t SaveUserData = 0;
    uint8_t OneWirePullLevel = 0;
    uint8_t CheckFirmware = 0;
    uint8_t DecryptSetting = 0;
    uint8_t CreateFileNtp = 0;
    std::string DeviceText;
    std::string InputFile;
    std::string OutputPath;
    std::vector<std::string> PassThroughArgs;
    uint32_t Config0 = 0xFFFFFFFF;
    uint32_t Config1 = 0xFFFFFFFF;
    std::array<uint8_t, kMaxCommandBytes> CommandBytes{};
    std::array<uint8_t, kMaxUserData> UserData{};
    std::string LastErrorText;
    uint32_t CommandLength = 0;
    uint32_t UserDataLength = 0;
    uint32_t ProductId = 0;
    uint32_t ChipPid = 0;
    uint32_t ResourceIndex = 0;
    // Not a field of the operators' option block: set when /Operation was
    // given at all, so that a value naming none of e, p, v can be refused.
    uint8_t OperationGiven = 0;
    // Options of this platform beside the table's.
    uint8_t ListChips = 0;    // /ListChips: print the chips of the writer mode
    uint8_t ListWriters = 0;  // /ListWriters: print the writers attached
    uint8_t WriterGiven = 0;  // /Writer:<identifier> given
    std::string Writer;       // its identifier
    std::string LogFile;      // /Log:<file>, the run's own log; empty when not given

    // The serial number of an online run (/Serial, /SerialOffset): the next
    // number of the production records' series, or the number given.
    uint8_t SerialNext = 0;
    uint8_t SerialNumberGiven = 0;
    uint32_t SerialNumber = 0;
    uint32_t SerialOffset = 0;

    // Jobs as files (/Export, /Import, /Project); empty when not given.
    std::string ExportFile;
    std::string ImportFile;
    std::string ProjectFile;
    // The configuration words are the saved job's (/Project with /Operation).
    uint8_t WordsFromProject = 0;

    // Read-back (/Upload...): the file, the range, the source (1 the flash or
    // the offline second SPI flash, 2 the SPI flash or the offline first).
    uint8_t Upload = 0;
    uint8_t UploadOptionGiven =
        0;  // any of /UploadStart, /UploadSize, /UploadSource, /UploadOffline
    uint8_t UploadOffline = 0;
    uint8_t UploadSizeGiven = 0;
    uint8_t UploadSource = 1;
    uint32_t UploadStart = 0;
    uint32_t UploadSize = 0;
    std::string UploadPath;

    // Every option read, in order (not the arguments passed on to an
    // external writer program), so that one the chosen operation does not
    // use can be named and the command line refused.
    std::vector<GivenOption> GivenOptions;
};

}  // namespace bw
