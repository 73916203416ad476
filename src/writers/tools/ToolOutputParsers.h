#pragma once
// The line parsers of the two external writer programs' output. Each is a
// function of one output line (without its break) that updates a result block
// and reports to a message handler; the handler may be null (the parsers then
// only update the results). The regular expressions (ECMAScript) are compiled
// once per process, on first use, and shared by every driver; the patterns are
// those of the programs' documented output, used exactly as written, so for
// example "[DEVICE]" is a character class matching one letter of that word.
//
// Thread-safe: no state besides the shared, immutable patterns.
#include <cstdint>
#include <string>

#include "writers/tools/ToolMsgHandler.h"

namespace bw {

// What the OTP writer program reported during one operation.
struct OtpToolResults {
    int DongleConnected = 0;
    int ChipPresent = 0;
    long long OfflineLock = 0;
    int OtpResult = 0;
    int SpiResult = 0;
    int PackResult = 0;
    int SpiLockDone = 0;
    std::string Version;
    std::string ChipName;
};

// "(O)..." → a green result line; "(X)..." → a red result line and the OTP,
// SPI and pack results all 0.
void ParseOtpResultLine(const std::string& line, OtpToolResults& results,
                        I_ConsoleOTPWriterMsgHandler* handler);
// True for a fail line "(X)...".
bool IsOtpFailLine(const std::string& line);
// Device information: dongle, chip, offline lock, version (first match wins).
void ParseOtpDeviceInfoLine(const std::string& line, OtpToolResults& results);
// "[OTP]" lines of an OTP operation: step names, percent, other lines.
void ParseOtpOperationLine(const std::string& line, I_ConsoleOTPWriterMsgHandler* handler);
// "[SPI]" lines of an SPI flash operation or a packing.
void ParseSpiOperationLine(const std::string& line, OtpToolResults& results,
                           I_ConsoleOTPWriterMsgHandler* handler);

// What the USB writer program reported during one operation.
struct UsbToolResults {
    int DeviceFound = 0;
    int ChipFound = 0;
    int ProcessPassed = 0;
    // An error line came: the run stays failed even when a later step line
    // would set the process result again.
    bool ErrorSeen = false;
    std::string LastError;  // the text of the last error line
};

// The text of an "Information:" line (the whole line must match); false otherwise.
bool UsbInformationText(const std::string& line, std::string& text);
// The text of an "Error:" found in the line; false when there is none.
bool UsbErrorText(const std::string& line, std::string& text);
// Device information: "USB Writer device found." and "Chip found.".
void ParseUsbDeviceInfoLine(const std::string& line, UsbToolResults& results);
// A processing run: ready, step, progress, warning and error lines.
void ParseUsbProcessLine(const std::string& line, UsbToolResults& results,
                         I_ConsoleOTPWriterMsgHandler* handler);

// Blanks (spaces, tabs) removed at both ends.
std::string TrimBlanks(const std::string& text);
// The leading decimal integer of a trimmed text (optional sign); false when
// the text does not start with one.
bool LeadingInteger(const std::string& text, long long& value);

}  // namespace bw
