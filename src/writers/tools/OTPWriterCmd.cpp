/*
 * Drives an external OTP writer program through the CWriterProgramDriver base. Each public
 * operation checks that the tool exists, calls Begin with its operation kind, and validates its
 * inputs. It then keeps a quoted command line in commandLine_ and runs the program with a separate
 * argument vector. ParseLine dispatches each output line on operation() into results_, which the
 * operation reads back afterwards. PackFiles also renews a work folder and reads the information
 * file the program writes there.
 */
#include "writers/tools/OTPWriterCmd.h"

#include <filesystem>
#include <system_error>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ChildProcess.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"

namespace bw {
namespace {

// Empties the work folder and makes it anew (a link in its place is removed,
// never followed).
bool RenewFolder(const std::string& folder) {
    // Returns false if removal or creation fails, and true once the folder exists again. The
    // permission step restricts it to owner read, write and execute.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec)
        return false;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return false;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    return true;
}

}  // namespace

// The tool path is programFolder/OTP_Writer/OTPWriter; workFolder_ is used only as the packing
// output folder.
COTPWriterCmd::COTPWriterCmd(const std::string& programFolder, const std::string& workFolder)
    : CWriterProgramDriver(
          platform::JoinPath(platform::JoinPath(programFolder, "OTP_Writer"), "OTPWriter"),
          kProgramName, "COTPWriterCmd::Execute", kOpRaw),
      workFolder_(workFolder) {}

std::string COTPWriterCmd::InfoFilePath() const {
    return platform::JoinPath(workFolder_, kInfoFileName);
}

// Letters are appended in a fixed order, so blankCheck with verify gives "bv". No options give an
// empty word, which callers refuse.
std::string COTPWriterCmd::OtpOptionWord(bool blankCheck, bool program, bool verify, bool lock) {
    std::string word;
    if (blankCheck)
        word += 'b';
    if (program)
        word += 'p';
    if (verify)
        word += 'v';
    if (lock)
        word += 'l';
    return word;
}

std::string COTPWriterCmd::SpiOptionWord(bool download, bool verify, bool lock) {
    std::string word;
    if (download)
        word += 'd';
    if (verify)
        word += 'v';
    if (lock)
        word += 'l';
    return word;
}

// OTP lines go to the result and OTP-operation parsers; SPI and pack lines share the result and
// SPI-operation parsers. Lines of other operations are ignored.
void COTPWriterCmd::ParseLine(const std::string& line) {
    switch (operation()) {
        case kOpDeviceInfo:
            ParseOtpDeviceInfoLine(line, results_);
            break;
        case kOpOtp:
            ParseOtpResultLine(line, results_, handler_);
            ParseOtpOperationLine(line, handler_);
            break;
        case kOpSpi:
        case kOpPack:
            ParseOtpResultLine(line, results_, handler_);
            ParseSpiOperationLine(line, results_, handler_);
            break;
        default:
            break;
    }
}

// Sets only the current operation's result to 1; FailResults below clears all three.
void COTPWriterCmd::PresetResults() {
    switch (operation()) {
        case kOpOtp:
            results_.OtpResult = 1;
            break;
        case kOpSpi:
            results_.SpiResult = 1;
            break;
        case kOpPack:
            results_.PackResult = 1;
            break;
        default:
            break;
    }
}

void COTPWriterCmd::FailResults() {
    results_.OtpResult = results_.SpiResult = results_.PackResult = 0;
}

// The outputs are copied whatever the run gave. The return is 1 only when both the dongle and chip
// flags equal 1.
int COTPWriterCmd::GetDeviceInfo(int& dongleConnected, int& chipPresent, std::string& version,
                                 std::string& chipName, long long& offlineLock) {
    if (!ToolExists())
        return 0;
    Begin(kOpDeviceInfo);
    commandLine_ = StrFormat("%s /DeviceOption:c /INFO", ToolPath().c_str());
    // The argument vector passes each option as one element without quotes; only commandLine_
    // holds the display form.
    Execute({ToolPath(), "/DeviceOption:c", "/INFO"});
    dongleConnected = results_.DongleConnected;
    chipPresent = results_.ChipPresent;
    version = results_.Version;
    chipName = results_.ChipName;
    offlineLock = results_.OfflineLock;
    return results_.DongleConnected == 1 && results_.ChipPresent == 1 ? 1 : 0;
}

int COTPWriterCmd::RunOTPOperation(bool blankCheck, bool program, bool verify, bool lock,
                                   const std::string& objFile, std::string& errorText) {
    if (!ToolExists())
        return 0;
    Begin(kOpOtp);
    // The file is required only for program or verify. A blank check or lock alone may run without
    // it, and /ObjBinFile is passed only when the file exists.
    const bool exists = platform::FileExists(objFile);
    if ((program || verify) && !exists) {
        errorText = StrFormat("File is not exist. %s\n", objFile.c_str());
        return 0;
    }
    const std::string word = OtpOptionWord(blankCheck, program, verify, lock);
    if (word.empty()) {
        errorText = "no select any work option\n";
        return 0;
    }
    if (exists) {
        commandLine_ = StrFormat("%s /OTPOption:%s /ObjBinFile:\"%s\" /OTP", ToolPath().c_str(),
                                 word.c_str(), objFile.c_str());
        Execute({ToolPath(), "/OTPOption:" + word, "/ObjBinFile:" + objFile, "/OTP"});
    } else {
        commandLine_ = StrFormat("%s /OTPOption:%s /OTP", ToolPath().c_str(), word.c_str());
        Execute({ToolPath(), "/OTPOption:" + word, "/OTP"});
    }
    // errorText is overwritten only when the run left an error text.
    if (!lastError_.empty())
        errorText = lastError_;
    return results_.OtpResult;
}

int COTPWriterCmd::RunSPIOperation(bool download, bool verify, bool lock,
                                   const std::string& objFile, std::string& errorText) {
    if (!ToolExists())
        return 0;
    Begin(kOpSpi);
    if (!platform::FileExists(objFile)) {
        errorText = StrFormat("File is not exist. %s\n", objFile.c_str());
        return 0;
    }
    const std::string word = SpiOptionWord(download, verify, lock);
    if (word.empty()) {
        errorText = "no select any work option\n";
        return 0;
    }
    commandLine_ = StrFormat("%s /SPIOption:%s /ObjBinFile:\"%s\" /SPI", ToolPath().c_str(),
                             word.c_str(), objFile.c_str());
    Execute({ToolPath(), "/SPIOption:" + word, "/ObjBinFile:" + objFile, "/SPI"});
    if (!lastError_.empty())
        errorText = lastError_;
    return results_.SpiResult;
}

int COTPWriterCmd::PackFiles(bool lock, const std::string& objFile,
                             std::vector<PackedFile>& files) {
    files.clear();
    if (!ToolExists())
        return 0;
    Begin(kOpPack);
    // The work folder is emptied: only a folder of its own in the private
    // temporary folder may be, never a relative path that could name the
    // station's own folders.
    if (workFolder_.empty() || workFolder_.front() != '/') {
        lastError_ = "No private temporary folder for the packing work folder";
        GetLogger()->Log("%s, %s", kLogError, "COTPWriterCmd::PackFiles", lastError_.c_str());
        return 0;
    }
    // Any files left from an earlier pack are removed here, so the information file read below
    // comes from this run.
    if (!RenewFolder(workFolder_)) {
        lastError_ = StrFormat("Can't empty the work folder %s", workFolder_.c_str());
        GetLogger()->Log("%s, %s", kLogError, "COTPWriterCmd::PackFiles", lastError_.c_str());
        return 0;
    }
    // A lock adds 'l' in front of the packing word.
    const std::string word = lock ? "lgp" : "gp";
    commandLine_ =
        StrFormat("%s /SPIOption:%s /ObjBinFile:\"%s\" /OutputPath:\"%s\" /SPI", ToolPath().c_str(),
                  word.c_str(), objFile.c_str(), workFolder_.c_str());
    Execute({ToolPath(), "/SPIOption:" + word, "/ObjBinFile:" + objFile,
             "/OutputPath:" + workFolder_, "/SPI"});
    const std::string info = InfoFilePath();
    if (!platform::FileExists(info))
        return 0;
    const auto doc = platform::ProfileDocument::FromFile(info);
    // The count is bounded to 0..kMaxPackedFiles before any entry is read. Entries File0 to
    // File(count-1) that are empty or name no existing file are skipped, so files may hold fewer
    // entries than count.
    long long count = doc.GetInt("FileInfo", "FileCount", 0);
    if (count < 0 || count > kMaxPackedFiles) {
        lastError_ = StrFormat("The information file lists %lld files", count);
        return 0;
    }
    for (long long i = 0; i < count; ++i) {
        std::string path = doc.GetString("FileInfo", StrFormat("File%lld", i), "");
        // Paths longer than 780 characters are cut to 780 before the existence check.
        if (path.size() > 780)
            path.resize(780);
        if (path.empty() || !platform::FileExists(path))
            continue;
        long long start = doc.GetInt("FileInfo", StrFormat("File%lldStartAddr", i), 0);
        // The start address is narrowed to 32 bits; a missing entry gives 0.
        files.push_back(PackedFile{path, static_cast<uint32_t>(start)});
    }
    // Returns the pack result even when no listed file was kept.
    return results_.PackResult;
}

}  // namespace bw
