#pragma once
// The driver of the USB writer program (USB_Writer/USBWriter in the station
// folder): device information with the fallback device id, processing an
// object file, and raw pass-through.
//
// Error contract: as COTPWriterCmd (OTPWriterCmd.h): 0 at once when the
// program did not exist when the driver was built; results cleared at every
// operation; a run that cannot start, ends abnormally or passes the time
// limit fails, with the text in lastError(); an "Error:" line of the program
// fails the processing run (and a raw run). One thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "writers/tools/ToolMsgHandler.h"
#include "writers/tools/ToolOutputParsers.h"
#include "writers/tools/ToolProgram.h"

namespace bw {

class CUSBWriterCmd {
public:
    enum Operation : uint32_t {
        kOpDeviceInfo = 1,
        kOpProcessFile = 5,
        kOpRaw = 6,
    };
    static constexpr const char* kProgramName = "USB writer program";
    // The id that every USB writer answers to when the stored one fails.
    static constexpr const char* kFallbackDeviceId = "32821";

    CUSBWriterCmd(const std::string& programFolder, const std::string& deviceId);

    void SetHandler(I_ConsoleOTPWriterMsgHandler* handler) { handler_ = handler; }
    void SetTimeLimitMs(uint32_t ms) { limitMs_ = ms; }
    void SetLineEcho(ToolLineFn echo) { echo_ = std::move(echo); }

    bool ToolExists() const { return toolExists_; }
    const std::string& ToolPath() const { return toolPath_; }
    // The device id in use; GetDeviceInfo may change it to the fallback id.
    const std::string& DeviceId() const { return deviceId_; }

    // 1 when a USB writer and a chip were found. An empty device id skips the
    // first query; a failed query with another id is tried once with "32821",
    // which becomes the device id when that finds both.
    int GetDeviceInfo(int& deviceFound, int& chipFound);
    // Erase (with blank check), program, verify `file`: option word "eb", "p", "v".
    int ProcessFile(const std::string& file, bool erase, bool program, bool verify);
    // Raw pass-through; 1 when the program ended with status 0 and printed no error line.
    int RunCommand(const std::string& args);
    int RunCommand(const std::vector<std::string>& args);

    const UsbToolResults& results() const { return results_; }
    const std::string& commandLine() const { return commandLine_; }
    const std::string& rawOutput() const { return rawOutput_; }
    const std::string& lastError() const { return lastError_; }
    // The commands run by the last operation (GetDeviceInfo may run two).
    const std::vector<std::string>& commandHistory() const { return history_; }

    static std::string OptionWord(bool erase, bool program, bool verify);

private:
    void Begin(uint32_t operation);
    int Execute(const std::vector<std::string>& argv);
    void QueryDevice(const std::string& id);
    void HandleLine(const std::string& line);

    std::string toolPath_;
    std::string deviceId_;
    bool toolExists_ = false;
    I_ConsoleOTPWriterMsgHandler* handler_ = nullptr;
    uint32_t limitMs_ = kToolRunLimitMs;
    ToolLineFn echo_;

    uint32_t operation_ = 0;
    std::string commandLine_;
    std::vector<std::string> history_;
    UsbToolResults results_;
    std::string rawOutput_;
    std::string lastError_;
};

}  // namespace bw
