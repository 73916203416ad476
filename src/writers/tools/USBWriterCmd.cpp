/*
 * Drives the USB writer program through the shared driver. Device queries and file processing each
 * start with Begin, build the argument vector directly and run Execute. ParseLine sends each line
 * to the USB parser for the current operation and ignores lines of any other operation.
 */
#include "writers/tools/USBWriterCmd.h"

#include "log/StrFormat.h"
#include "platform/Paths.h"

namespace bw {

CUSBWriterCmd::CUSBWriterCmd(const std::string& programFolder, const std::string& deviceId)
    : CWriterProgramDriver(
          platform::JoinPath(platform::JoinPath(programFolder, "USB_Writer"), "USBWriter"),
          kProgramName, "CUSBWriterCmd::Execute", kOpRaw),
      deviceId_(deviceId) {}

std::string CUSBWriterCmd::OptionWord(bool erase, bool program, bool verify) {
    std::string word;
    // Example: erase and verify give "ebv"; with no step chosen the word is empty and is still
    // passed as "/Option:".
    if (erase)
        word += "eb";
    if (program)
        word += 'p';
    if (verify)
        word += 'v';
    return word;
}

bool CUSBWriterCmd::IsFailLine(const std::string& line) const {
    std::string text;
    return UsbErrorText(line, text);
}

void CUSBWriterCmd::ParseLine(const std::string& line) {
    if (operation() == kOpDeviceInfo)
        ParseUsbDeviceInfoLine(line, results_);
    else if (operation() == kOpProcessFile)
        ParseUsbProcessLine(line, results_, handler_);
}

void CUSBWriterCmd::QueryDevice(const std::string& id) {
    // Clears only the two found flags, so the fallback query starts from nothing. Begin is not
    // called again, so commandHistory() keeps both command lines. Execute's own result is ignored;
    // only the parsed flags count.
    results_.DeviceFound = results_.ChipFound = 0;
    commandLine_ = StrFormat("%s /Console /Device:%s", ToolPath().c_str(), id.c_str());
    Execute({ToolPath(), "/Console", "/Device:" + id});
}

int CUSBWriterCmd::GetDeviceInfo(int& deviceFound, int& chipFound) {
    deviceFound = chipFound = 0;
    if (!ToolExists())
        return 0;
    Begin(kOpDeviceInfo);
    if (!deviceId_.empty())
        QueryDevice(deviceId_);
    // With an empty stored id both flags are still 0 here, so the fallback is queried directly.
    // When the stored id already is the fallback, there is no second try.
    if ((results_.DeviceFound == 0 || results_.ChipFound == 0) && deviceId_ != kFallbackDeviceId) {
        QueryDevice(kFallbackDeviceId);
        if (results_.DeviceFound == 1 && results_.ChipFound == 1)
            deviceId_ = kFallbackDeviceId;
    }
    deviceFound = results_.DeviceFound;
    chipFound = results_.ChipFound;
    return deviceFound == 1 && chipFound == 1 ? 1 : 0;
}

int CUSBWriterCmd::ProcessFile(const std::string& file, bool erase, bool program, bool verify) {
    if (!ToolExists())
        return 0;
    Begin(kOpProcessFile);
    const std::string word = OptionWord(erase, program, verify);
    commandLine_ = StrFormat("%s /Console /Device:%s /ObjBinFile:\"%s\" /Option:%s /Auto",
                             ToolPath().c_str(), deviceId_.c_str(), file.c_str(), word.c_str());
    Execute({ToolPath(), "/Console", "/Device:" + deviceId_, "/ObjBinFile:" + file,
             "/Option:" + word, "/Auto"});
    // A run that ended with status 0 can still fail through an "Error:" line; its text then
    // becomes lastError(). A start, signal or time-limit text that is already set is kept instead.
    if (lastError_.empty() && results_.ErrorSeen)
        lastError_ = results_.LastError;
    // Returns the parsed pass flag, not Execute's value. FailResults zeroes it after a bad end,
    // and it is 1 only when a step line came and no error line came.
    return results_.ProcessPassed;
}

}  // namespace bw
