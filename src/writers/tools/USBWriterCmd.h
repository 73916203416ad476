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

class CUSBWriterCmd : public CWriterProgramDriver {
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

    // The device id in use; GetDeviceInfo may change it to the fallback id.
    const std::string& DeviceId() const { return deviceId_; }

    // 1 when a USB writer and a chip were found. An empty device id skips the
    // first query; a failed query with another id is tried once with "32821",
    // which becomes the device id when that finds both.
    int GetDeviceInfo(int& deviceFound, int& chipFound);
    // Erase (with blank check), program, verify `file`: option word "eb", "p", "v".
    int ProcessFile(const std::string& file, bool erase, bool program, bool verify);

    const UsbToolResults& results() const { return results_; }

    static std::string OptionWord(bool erase, bool program, bool verify);

private:
    void ClearResults() override { results_ = UsbToolResults{}; }
    void FailResults() override { results_.ProcessPassed = 0; }
    void ParseLine(const std::string& line) override;
    bool IsFailLine(const std::string& line) const override;
    void QueryDevice(const std::string& id);

    std::string deviceId_;
    UsbToolResults results_;
};

}  // namespace bw
