#include "writers/tools/USBWriterCmd.h"

#include <unistd.h>

#include "log/StrFormat.h"
#include "platform/ChildProcess.h"
#include "platform/Paths.h"

namespace bw {
namespace {

bool IsExecutableFile(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0 && platform::FileExists(path);
}

}  // namespace

CUSBWriterCmd::CUSBWriterCmd(const std::string& programFolder, const std::string& deviceId)
    : toolPath_(platform::JoinPath(platform::JoinPath(programFolder, "USB_Writer"), "USBWriter")),
      deviceId_(deviceId),
      toolExists_(IsExecutableFile(toolPath_)) {}

std::string CUSBWriterCmd::OptionWord(bool erase, bool program, bool verify) {
    std::string word;
    if (erase)
        word += "eb";
    if (program)
        word += 'p';
    if (verify)
        word += 'v';
    return word;
}

void CUSBWriterCmd::Begin(uint32_t operation) {
    results_ = UsbToolResults{};
    rawOutput_.clear();
    lastError_.clear();
    history_.clear();
    operation_ = operation;
}

void CUSBWriterCmd::HandleLine(const std::string& line) {
    if (operation_ == kOpRaw) {
        rawOutput_ += line;
        rawOutput_ += '\n';
        std::string text;
        if (UsbErrorText(line, text)) {
            results_.ErrorSeen = true;
            results_.LastError = text;
        }
        if (echo_)
            echo_(line);
        return;
    }
    if (line.empty())
        return;
    if (operation_ == kOpDeviceInfo)
        ParseUsbDeviceInfoLine(line, results_);
    else if (operation_ == kOpProcessFile)
        ParseUsbProcessLine(line, results_, handler_);
}

int CUSBWriterCmd::Execute(const std::vector<std::string>& argv) {
    history_.push_back(commandLine_);
    ToolRunOutcome outcome = RunToolProgram(
        argv, commandLine_, limitMs_, [this](const std::string& line) { HandleLine(line); },
        kProgramName, "CUSBWriterCmd::Execute");
    lastError_ = outcome.error;
    if (!outcome.endedWell()) {
        results_.ProcessPassed = 0;
        return 0;
    }
    if (operation_ == kOpRaw && results_.ErrorSeen)
        return 0;
    return 1;
}

void CUSBWriterCmd::QueryDevice(const std::string& id) {
    results_.DeviceFound = results_.ChipFound = 0;
    commandLine_ = StrFormat("%s /Console /Device:%s", toolPath_.c_str(), id.c_str());
    Execute(platform::SplitCommandLine(commandLine_));
}

int CUSBWriterCmd::GetDeviceInfo(int& deviceFound, int& chipFound) {
    deviceFound = chipFound = 0;
    if (!toolExists_)
        return 0;
    Begin(kOpDeviceInfo);
    if (!deviceId_.empty())
        QueryDevice(deviceId_);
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
    if (!toolExists_)
        return 0;
    Begin(kOpProcessFile);
    commandLine_ =
        StrFormat("%s /Console /Device:%s /ObjBinFile:\"%s\" /Option:%s /Auto", toolPath_.c_str(),
                  deviceId_.c_str(), file.c_str(), OptionWord(erase, program, verify).c_str());
    Execute(platform::SplitCommandLine(commandLine_));
    if (lastError_.empty() && results_.ErrorSeen)
        lastError_ = results_.LastError;
    return results_.ProcessPassed;
}

int CUSBWriterCmd::RunCommand(const std::string& args) {
    if (!toolExists_)
        return 0;
    Begin(kOpRaw);
    commandLine_ = StrFormat("%s %s", toolPath_.c_str(), args.c_str());
    return Execute(platform::SplitCommandLine(commandLine_));
}

int CUSBWriterCmd::RunCommand(const std::vector<std::string>& args) {
    if (!toolExists_)
        return 0;
    Begin(kOpRaw);
    std::vector<std::string> argv{toolPath_};
    argv.insert(argv.end(), args.begin(), args.end());
    commandLine_ = toolPath_;
    for (const std::string& a : args)
        commandLine_ += " " + a;
    return Execute(argv);
}

}  // namespace bw
