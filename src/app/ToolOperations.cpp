/*
 * Runs the console tools that drive external writer programs. RunExternalWriter hands the
 * pass-through arguments to the USB or OTP writer program, checks that object files exist, and
 * reports the run to ctx.witness through ExternalRunRecord. RunTestScript runs each line of a
 * script as a child of this program, with a nesting depth carried in the environment.
 * CreateFileNtp packs an OTP-series object file with the OTP tool. It then builds a factory file
 * from the object's header, the packed OTP data and a recomputed trailer, and writes it
 * atomically. Each operation writes Error lines and returns 0 on failure, 1 on success.
 */
#include "app/ToolOperations.h"

#include <cctype>
#include <cerrno>
#include <fstream>

#include "config/CipherFiles.h"
#include "config/ObjFile.h"
#include "config/job/UserProfile.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/ChildProcess.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "platform/SystemError.h"
#include "workflows/icp/ObjFileInfo.h"
#include "workflows/tools/DialogWriterForOTPWriter.h"
#include "writers/tools/OTPWriterCmd.h"
#include "writers/tools/USBWriterCmd.h"

namespace bw {
namespace {

using CT = ConsoleText;

// The series value an object file must carry for CreateFileNtp to accept it.
constexpr uint32_t kOtpSeries = 0x00900006;
// Chunk size for the block reads of ReadWhole and the block writes of CreateFileNtp.
constexpr size_t kBlock = 16 * 1024;
// ReadWhole refuses an OTPData.bin larger than 64 MiB.
constexpr uint64_t kMaxOtpData = 64ull * 1024 * 1024;
// Script lines may start this program with a script again; deeper nesting
// than this is refused instead of starting processes without end.
constexpr int kMaxScriptDepth = 8;
// The environment variable that carries the nesting depth from a script run to its children.
constexpr const char* kScriptDepthVariable = "BURNWRIGHT_SCRIPT_DEPTH";

// ASCII uppercase for case-insensitive option matching. The unsigned char cast keeps toupper
// defined for bytes above 0x7F.
std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Empty when there is no private temporary folder (packing then refuses).
std::string WorkFolder(const AppContext& ctx) {
    const std::string& temp = ctx.paths().tempFolder;
    // Plain concatenation: no separator is added between tempFolder and the folder name.
    return temp.empty() ? std::string() : temp + "OTP_Writer";
}

// Writes the missing-program line and returns 0, so callers can return its value directly.
int MissingProgram(AppContext& ctx, const char* program, const std::string& path) {
    ctx.Write(StrFormat("%s The %s is missing: it was looked for at %s %s", CT::Error, program,
                        path.c_str(), CT::NewLine));
    return 0;
}

// Reads a whole file of at most `limit` bytes in blocks; the failure lines
// name the byte count and the path.
bool ReadWhole(AppContext& ctx, const std::string& path, uint64_t limit, std::string& out) {
    cipher_io::InputFile in;
    if (!in.Open(path)) {
        ctx.Write(StrFormat("%s Open the file fail: %s %s", CT::Error, path.c_str(), CT::NewLine));
        return false;
    }
    // The size is checked before the buffer is allocated, so an oversized file is never loaded.
    if (in.size() > limit) {
        ctx.Write(StrFormat("%s The file %s is larger than %llu bytes. %s", CT::Error, path.c_str(),
                            static_cast<unsigned long long>(limit), CT::NewLine));
        return false;
    }
    out.assign(static_cast<size_t>(in.size()), '\0');
    // A 40 KiB file is read as 16, 16 and 8 KiB. An empty file skips the loop and gives an empty
    // `out` with true.
    for (size_t at = 0; at < out.size(); at += kBlock) {
        size_t n = std::min(kBlock, out.size() - at);
        if (!in.Read(reinterpret_cast<uint8_t*>(&out[at]), n)) {
            ctx.Write(StrFormat("%s read file %d bytes from %s fail(size not match) %s", CT::Error,
                                static_cast<int>(n), path.c_str(), CT::NewLine));
            return false;
        }
    }
    return true;
}

// The bytes in [from, to) are summed, with `to` clamped to the size, and the low 16 bits are kept.
// E.g. bytes 0xFF and 0x02 sum to 0x0101. A `from` at or past `to` gives 0.
uint16_t Sum16(const std::string& bytes, size_t from = 0, size_t to = std::string::npos) {
    uint32_t sum = 0;
    to = std::min(to, bytes.size());
    for (size_t i = from; i < to; ++i)
        sum += static_cast<uint8_t>(bytes[i]);
    return static_cast<uint16_t>(sum & 0xFFFF);
}

// A run of an external writer program with a job file, told to the
// records (ctx.witness): the program, its arguments and the object file.
class ExternalRunRecord {
public:
    // An argument starting with /OBJBINFILE: (any case) sets file_ to the text after its first
    // colon, so a later one replaces an earlier one. Every other argument is joined into
    // operations_ with single spaces.
    ExternalRunRecord(AppContext& ctx, const std::vector<std::string>& args)
        : ctx_(ctx), args_(args) {
        for (const std::string& arg : args_) {
            if (Upper(arg).rfind("/OBJBINFILE:", 0) == 0)
                file_ = arg.substr(arg.find(':') + 1);
            else
                operations_ += (operations_.empty() ? "" : " ") + arg;
        }
    }
    // A run is recorded only when a witness is set and an object file argument was given.
    bool recorded() const { return ctx_.witness && !file_.empty(); }
    // The /Device: value of the arguments, else `stored`.
    std::string DeviceOption(const std::string& stored) const {
        for (const std::string& arg : args_)
            if (Upper(arg).rfind("/DEVICE:", 0) == 0)
                return arg.substr(arg.find(':') + 1);
        return stored;
    }
    // The run begins with the writer named (an Information line); false
    // with an Error line when it cannot be recorded (the program is not run).
    bool Begin(const char* kind, const WriterIdentity& writer) {
        // Unrecorded runs go ahead with no record at all.
        if (!recorded())
            return true;
        std::string error;
        // The request carries the kind, the current chip's name, the operations text and a job
        // made of the one object file.
        if (!ctx_.witness->RunBegins(
                {kind, ctx_.settings.CurrentChip.ChipName, operations_, JobOfFiles({file_})},
                &error)) {
            ctx_.Write(
                StrFormat("%s %s %s", CT::Error, EscapeControls(error).c_str(), CT::NewLine));
            return false;
        }
        begun_ = true;
        ctx_.Write(
            StrFormat("%s %s %s", CT::Information, WriterLineText(writer).c_str(), CT::NewLine));
        ctx_.witness->WriterOpened(writer);
        uint64_t size = 0;
        uint32_t crc = 0;
        // When the object file's CRC cannot be computed, no image is reported, but the run still
        // goes on.
        if (FileCrc32(file_, &size, &crc))
            ctx_.witness->ImageWritten("Object File", file_, size, crc);
        return true;
    }
    void End(bool passed, const std::string& error) {
        // Without a successful Begin there is no run for the witness to end.
        if (!begun_)
            return;
        std::string ignored;  // the console's record is written after the run
        // The run counts as stopped when any stop signal has arrived. The failing step is the
        // error text only for a failed run.
        ctx_.witness->RunEnds(passed, platform::StopSignals::Received() != 0,
                              passed ? std::string() : error, &ignored);
    }

private:
    AppContext& ctx_;
    // Only a reference is kept, so the argument vector must outlive this object; in
    // RunExternalWriter both are locals of the same scope.
    const std::vector<std::string>& args_;
    std::string file_;
    std::string operations_;
    bool begun_ = false;
};

}  // namespace

void EchoChildLine(AppContext& ctx, const std::string& line) {
    // A program's bytes, not ours: an escape sequence or a bell must reach
    // the operator's terminal as text.
    ctx.Write(EscapeControls(line) + CT::NewLine);
}

int RunExternalWriter(AppContext& ctx) {
    const ConsoleRequest& r = ctx.request;
    std::vector<std::string> args;
    std::string commandLine;
    for (const std::string& arg : r.PassThroughArgs) {
        // The match is anywhere in the argument, split at its first colon. E.g.
        // "/ObjBinFile:C:\a.bin" gives name "/ObjBinFile" and path "C:\a.bin".
        if (Upper(arg).find("/OBJBINFILE:") != std::string::npos) {
            size_t colon = arg.find(':');
            std::string name = arg.substr(0, colon);
            std::string path = arg.substr(colon + 1);
            if (!platform::FileExists(path)) {
                ctx.Write(StrFormat("%s File is not exist on %s. %s", CT::Error, path.c_str(),
                                    CT::NewLine));
                return 0;
            }
            args.push_back(name + ":" + path);
            // The quotes are only in the logged command line; `args` carries the path unquoted.
            commandLine += StrFormat("%s:\"%s\" ", name.c_str(), path.c_str());
        } else {
            args.push_back(arg);
            commandLine += arg + " ";
        }
    }
    GetLogger()->Log("%s, arguments: %s", kLogInfo, "RunExternalWriter", commandLine.c_str());
    auto echo = [&ctx](const std::string& line) { EchoChildLine(ctx, line); };
    int result = 0;
    std::string error;
    // The record is built from the rebuilt `args`, so it sees the checked object paths.
    ExternalRunRecord record(ctx, args);
    if (r.UsbWriterCmd) {
        CUSBWriterCmd usb(ctx.paths().exeFolder, UserProfile().UsbWriterDeviceId());
        if (!usb.ToolExists())
            return MissingProgram(ctx, CUSBWriterCmd::kProgramName, usb.ToolPath());
        // The writer is identified by the /Device: argument if one is given, else by the driver's
        // device id taken from the user profile.
        if (!record.Begin("USB",
                          {"USB writer", "device " + record.DeviceOption(usb.DeviceId()), ""}))
            return 0;
        usb.SetLineEcho(echo);
        result = usb.RunCommand(args);
        error = usb.lastError();
        // The device id the driver holds after the run is stored back. A failure to store it is
        // only logged.
        if (!UserProfile().SetUsbWriterDeviceId(usb.DeviceId()))
            GetLogger()->Log("%s, can't store the USB writer device id in %s", kLogError,
                             "RunExternalWriter", UserProfile::DefaultPath().c_str());
    } else {
        COTPWriterCmd otp(ctx.paths().exeFolder, WorkFolder(ctx));
        if (!otp.ToolExists())
            return MissingProgram(ctx, COTPWriterCmd::kProgramName, otp.ToolPath());
        WriterIdentity writer{"OTP writer", "OTPWriter", ""};
        // The dongle is asked only for a recorded run, since Begin ignores the writer identity
        // otherwise.
        if (record.recorded()) {
            // The firmware the dongle reports, asked before the run.
            int dongle = 0, chip = 0;
            long long offlineLock = 0;
            std::string chipName;
            otp.GetDeviceInfo(dongle, chip, writer.firmware, chipName, offlineLock);
            // A dongle value other than 1 leaves the firmware empty in the record.
            if (dongle != 1)
                writer.firmware.clear();
        }
        if (!record.Begin("OTP", writer))
            return 0;
        otp.SetLineEcho(echo);
        result = otp.RunCommand(args);
        error = otp.lastError();
    }
    // The driver's last error is printed whether or not the run succeeded.
    if (!error.empty())
        ctx.Write(StrFormat("%s %s %s", CT::Error, error.c_str(), CT::NewLine));
    // The run is recorded as passed only when the driver returned exactly 1.
    record.End(result == 1, error);
    return result == 1 ? 1 : 0;
}

int RunTestScript(AppContext& ctx) {
    const std::string& script = ctx.request.InputFile;
    std::ifstream in(script);
    if (!in) {
        ctx.Write(StrFormat("%s %s %s", CT::Error, platform::SystemErrorText(errno).c_str(),
                            CT::NewLine));
        return 0;
    }
    // A missing variable gives depth 0, and so does text atoi cannot read.
    const char* depthText = std::getenv(kScriptDepthVariable);
    const int depth = depthText ? std::atoi(depthText) : 0;
    // At depth 7, children start with depth 8 and refuse any script they are given.
    if (depth >= kMaxScriptDepth) {
        ctx.Write(StrFormat("%s Test scripts nest deeper than %d levels; %s is not run. %s",
                            CT::Error, kMaxScriptDepth, EscapeControls(script).c_str(),
                            CT::NewLine));
        return 0;
    }
    // Each child gets the depth one higher as an extra environment entry.
    const std::string childDepth = StrFormat("%s=%d", kScriptDepthVariable, depth + 1);
    int result = 1;
    std::string line;
    while (std::getline(in, line)) {
        // Trailing CR and LF are stripped, so files with CRLF line ends split the same way.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        std::vector<std::string> argv = platform::SplitCommandLine(line);
        // A line without arguments would open the main window: nothing to run.
        if (argv.empty())
            continue;
        // Each script line holds arguments for this program; its own path becomes argv[0].
        argv.insert(argv.begin(), ctx.paths().exePath);
        platform::ChildProcess child;
        std::string why;
        // A child that cannot be started ends the whole script with 0, and later lines are not
        // run.
        if (!child.Start(argv, &why, {childDepth})) {
            ctx.Write(StrFormat("%s %s %s", CT::Error, why.c_str(), CT::NewLine));
            return 0;
        }
        GetLogger()->Log("%s, Command:%s %s", kLogInfo, "RunTestScript",
                         ctx.paths().exePath.c_str(), line.c_str());
        // One deadline per line, kToolRunLimitMs from its start, covers both the reading and the
        // wait.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolRunLimitMs);
        std::string out;
        auto stop = [] { return platform::StopSignals::Received() != 0; };
        platform::ChildProcess::ReadResult read;
        while ((read = child.ReadLine(out, deadline, stop)) ==
               platform::ChildProcess::ReadResult::Line) {
            if (!out.empty())
                EchoChildLine(ctx, out);
        }
        // A stop signal returns at once, without waiting for the child.
        if (read == platform::ChildProcess::ReadResult::Stopped)
            return 0;  // the caller reports the stop signal
        int status = child.Wait(deadline);
        if (child.timedOut()) {
            ctx.Write(StrFormat("%s The script line \"%s\" did not end in time and was stopped. %s",
                                CT::Error, EscapeControls(line).c_str(), CT::NewLine));
        }
        // A failing line marks the script as failed but the next lines still run.
        if (status != 0)
            result = 0;
    }
    return result;
}

// The result is the object's first headerLength bytes, then otpData, then up to 32 bytes of the
// object's tail. The trailer's bytes 30–31 are set to the low 16 bits of sum(otpData) plus
// sum(trailer[0,30)), little-endian. Last comes a 2-byte little-endian Sum16 of everything before
// it. An empty result means the object is shorter than header plus tail.
std::string BuildFactoryFile(const std::string& object, uint32_t headerLength,
                             const std::string& otpData) {
    if (object.size() < static_cast<uint64_t>(headerLength) + kObjTailLength)
        return {};
    std::string out = object.substr(0, headerLength);
    if (headerLength == kObjHeaderLength)
        StoreLE32(reinterpret_cast<uint8_t*>(&out[0xC0]),
                  static_cast<uint32_t>(otpData.size() + 0x1E));
    out += otpData;
    std::string trailer = object.substr(object.size() - kObjTailLength, 32);
    uint16_t check = static_cast<uint16_t>((Sum16(otpData) + Sum16(trailer, 0, 30)) & 0xFFFF);
    StoreLE16(reinterpret_cast<uint8_t*>(&trailer[30]), check);
    out += trailer;
    uint8_t sum[2];
    StoreLE16(sum, Sum16(out));
    out.append(reinterpret_cast<char*>(sum), 2);
    return out;
}

int CreateFileNtp(AppContext& ctx) {
    const std::string& input = ctx.request.InputFile;
    const std::string& output = ctx.request.OutputPath;
    ObjFileInfo info;
    // Only a return of exactly 1 means the header was read.
    if (ReadObjFileInformation(input, info, ctx.chips) != 1) {
        ctx.Write(StrFormat("%s The object file format is invalid:%s %s", CT::Error, input.c_str(),
                            CT::NewLine));
        return 0;
    }
    if (info.SeriesEnum != kOtpSeries) {
        ctx.Write(
            StrFormat("%s The object file is not UZW OTP series. %s", CT::Error, CT::NewLine));
        return 0;
    }
    // The output is checked before the OTP tool is run, so a missing path never starts packing.
    if (output.empty()) {
        ctx.Write(StrFormat("%s Give the factory file to create with /OutputPath:<file>. %s",
                            CT::Error, CT::NewLine));
        return 0;
    }
    COTPWriterCmd otp(ctx.paths().exeFolder, WorkFolder(ctx));
    if (!otp.ToolExists())
        return MissingProgram(ctx, COTPWriterCmd::kProgramName, otp.ToolPath());
    std::vector<PackedFile> files;
    // Packing empties the work folder first, so no earlier OTP data is taken.
    if (otp.PackFiles(false, input, files) != 1) {
        ctx.Write(StrFormat("%s Run command fail: %s %s", CT::Error, otp.commandLine().c_str(),
                            CT::NewLine));
        if (!otp.lastError().empty())
            ctx.Write(StrFormat("%s %s %s", CT::Error, otp.lastError().c_str(), CT::NewLine));
        return 0;
    }
    // The tool's packed OTP data is expected under this fixed name in its work folder.
    const std::string otpPath = platform::JoinPath(otp.WorkFolder(), "OTPData.bin");
    if (!platform::FileExists(otpPath)) {
        ctx.Write(
            StrFormat("%s Can't find file path: %s %s", CT::Error, otpPath.c_str(), CT::NewLine));
        return 0;
    }
    std::string object, otpData;
    // The object is limited by kObjMaximumFileLength and the OTP data by kMaxOtpData; ReadWhole
    // writes the failure line.
    if (!ReadWhole(ctx, input, kObjMaximumFileLength, object) ||
        !ReadWhole(ctx, otpPath, kMaxOtpData, otpData))
        return 0;
    if (object.size() < info.HeaderLength) {
        ctx.Write(StrFormat("%s file size(%d) is smaller than header size(%d) %s", CT::Error,
                            static_cast<int>(object.size()), static_cast<int>(info.HeaderLength),
                            CT::NewLine));
        return 0;
    }
    std::string factory = BuildFactoryFile(object, info.HeaderLength, otpData);
    // BuildFactoryFile returns empty when the object cannot hold both header and tail.
    if (factory.empty()) {
        ctx.Write(StrFormat("%s The object file %s ends before its trailer. %s", CT::Error,
                            input.c_str(), CT::NewLine));
        return 0;
    }
    // A fresh file beside the destination, renamed into place only when
    // whole: a failure never leaves half a factory file.
    cipher_io::AtomicOutputFile out(output);
    if (!out.ok()) {
        ctx.Write(
            StrFormat("%s Create the file fail: %s %s", CT::Error, output.c_str(), CT::NewLine));
        return 0;
    }
    // The factory file is written in kBlock chunks. A failing chunk returns before Commit, so the
    // destination is not replaced.
    for (size_t at = 0; at < factory.size(); at += kBlock) {
        size_t n = std::min(kBlock, factory.size() - at);
        if (!out.Write(reinterpret_cast<const uint8_t*>(factory.data() + at), n)) {
            ctx.Write(StrFormat("%s write file %d bytes from %s fail(WriteFile fail) %s", CT::Error,
                                static_cast<int>(n), output.c_str(), CT::NewLine));
            return 0;
        }
    }
    if (!out.Commit()) {
        ctx.Write(StrFormat("%s write file %d bytes from %s fail(WriteFile fail) %s", CT::Error,
                            static_cast<int>(factory.size()), output.c_str(), CT::NewLine));
        return 0;
    }
    ctx.Write(StrFormat("%s Created the factory file %s (%d bytes). %s", CT::Information,
                        output.c_str(), static_cast<int>(factory.size()), CT::NewLine));
    return 1;
}

int CheckOtpConnection(AppContext& ctx) {
    // The OTP page gets this program's folders, the stored USB device id, the settings, the prompt
    // and a console callback that writes through ctx.console.
    OtpPageEnvironment env;
    env.programFolder = ctx.paths().exeFolder;
    env.workFolder = WorkFolder(ctx);
    env.usbDeviceId = UserProfile().UsbWriterDeviceId();
    env.settings = &ctx.settings;
    env.prompt = ctx.prompt;
    IConsoleSink* sink = ctx.console;
    env.console = [sink](const std::string& text) { sink->WriteConsoleText(text); };
    CDialogWriterForOTPWriter page(std::move(env));
    // When both tools are missing, both lines are written, but DeviceCheck still runs and its
    // result is returned.
    if (!page.otpDriver().ToolExists() && !page.usbDriver().ToolExists()) {
        MissingProgram(ctx, COTPWriterCmd::kProgramName, page.otpDriver().ToolPath());
        MissingProgram(ctx, CUSBWriterCmd::kProgramName, page.usbDriver().ToolPath());
    }
    const int result = page.DeviceCheck();
    // The USB device id the page's driver holds after the check is stored. A failure to store it
    // is only logged.
    if (!UserProfile().SetUsbWriterDeviceId(page.usbDriver().DeviceId()))
        GetLogger()->Log("%s, can't store the USB writer device id", kLogError,
                         "CheckOtpConnection");
    return result;
}

}  // namespace bw
