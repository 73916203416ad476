/*
 * Runs the OTP page's commands on the shared Bank page frame: download and verify of a packed file
 * set, power actions and writer labels. For a download, the OTP tool packs the APROM image; each
 * resulting file is read into memory, then each is programmed at its start address and compared
 * against those same in-memory bytes. Operator inputs (the lock box and the chosen power action)
 * live under fieldsMutex_ and are copied before use. Only the power action is handled in
 * RunCommand; every other command goes to the frame.
 */
#include "workflows/bank/DialogWriterForBankWriterOTP.h"

#include <cstring>

#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "workflows/bank/BankFileAccess.h"
#include "workflows/bank/BankFlashTransfer.h"

namespace bw {
namespace {

constexpr const char* kClass = "CDialogWriterForBankWriterOTP";
// A file of the set larger than the writer's storage cannot be one of it.
constexpr uint64_t kMaxSetFile = 0x10000000;

}  // namespace

// The tool gets the settings' exe folder and an OTP_Writer folder under the temp folder.
CDialogWriterForBankWriterOTP::CDialogWriterForBankWriterOTP(BankPageEnvironment environment)
    : CBankPageFrame(std::move(environment), kClass),
      writer_(env_.buses, log_),
      tool_(env_.settings->Paths.exeFolder,
            platform::JoinPath(env_.settings->Paths.tempFolder, "OTP_Writer")) {}

CDialogWriterForBankWriterOTP::~CDialogWriterForBankWriterOTP() {
    // Stops the worker in the body, before writer_ and tool_ are destroyed, so a running command
    // never uses destroyed members.
    StopWorker();
}

void CDialogWriterForBankWriterOTP::SetEnableLock(bool checked) {
    // The operator is asked only when ticking, and before fieldsMutex_ is taken, so the lock is
    // not held while the question waits. A No answer leaves the box cleared.
    const bool keep = !checked || env_.prompt->AskYesNo(kLockQuestion, false);
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    enableLock_ = checked && keep;
}

bool CDialogWriterForBankWriterOTP::enableLock() const {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    return enableLock_;
}

void CDialogWriterForBankWriterOTP::OnRunPowerAction(int action) {
    {
        std::lock_guard<std::mutex> hold(fieldsMutex_);
        powerAction_ = action;
    }
    QueueCommand(kPowerAction);
}

bool CDialogWriterForBankWriterOTP::RunCommand(uint32_t command) {
    if (command != kPowerAction)
        return CBankPageFrame::RunCommand(command);
    PowerActionProcess();
    return true;
}

void CDialogWriterForBankWriterOTP::ReadWriterLabels(BankWriterProbe& probe) {
    ReadVersionLabel(writer_, probe);
    AddLabel(probe, "SPIFlash ID: ", [this](std::string& text) {
        return writer_.GetSPIFlashDeviceID(text);
    });
}

// ------------------------------------------------------------- download

int CDialogWriterForBankWriterOTP::DoDownloadProcess() {
    return RunDownloadProcess([this] {
        const CheckBoxes boxes = checkBoxes();
        if (boxes.download || boxes.verify) {
            std::vector<PackedFile> files;
            // A result other than 1, or an empty set, fails the step. The tool's last error, if
            // any, is first shown to the operator as a note.
            if (tool_.PackFiles(enableLock(), env_.settings->ImagePath[kSlotFlash], files) != 1 ||
                files.empty()) {
                if (!tool_.lastError().empty())
                    env_.observer->Note(tool_.lastError());
                return EndStep("PackFiles", false, "pack file fail", false);
            }
            // Every file of the set is read (and checked) before the first
            // is written; then every file is written, then every file is
            // compared.
            std::vector<std::vector<uint8_t>> contents(files.size());
            // Reading every file first means a missing or bad file ends the run before the writer
            // is touched.
            for (size_t i = 0; i < files.size(); ++i)
                if (!ReadSetFile(files[i], contents[i]))
                    return false;
            for (size_t i = 0; i < files.size(); ++i)
                ReportImage("OTP Set", files[i].path, contents[i]);
            // The download loop programs without verifying and the verify loop verifies without
            // programming. With both boxes ticked, every file is written before any is read back.
            for (size_t i = 0; boxes.download && i < files.size(); ++i)
                if (!ProgramFile(files[i], contents[i], false, true))
                    return false;
            for (size_t i = 0; boxes.verify && i < files.size(); ++i)
                if (!ProgramFile(files[i], contents[i], true, false))
                    return false;
        }
        // With neither box ticked nothing is packed, and the run still reports success.
        SetStatus("All Process Success!!!", kStatusColourOk);
        return true;
    });
}

bool CDialogWriterForBankWriterOTP::ReadSetFile(const PackedFile& file,
                                                std::vector<uint8_t>& bytes) {
    const std::string name = EscapeControls(platform::FileNameOf(file.path));
    auto fail = [this](const std::string& text) { return EndStep("ReadFile", false, text, false); };
    if (!platform::FileExists(file.path))
        return fail(StrFormat("%s file is not exist.", name.c_str()));
    FileHandle handle = BankFileAccess::DefaultOpen(file.path, "rb");
    if (!handle)
        return fail(StrFormat("%s file open fail.", name.c_str()));
    const auto size = FileSizeOf(handle.get());
    if (!size || *size == 0)
        return fail(StrFormat("%s file size is 0.", name.c_str()));
    // A file too large for the storage is reported with the same text as a short read.
    if (*size > kMaxSetFile)
        return fail("read file size is not match");
    bytes.assign(static_cast<size_t>(*size), 0);
    bool failed = false;
    const size_t got = ReadFully(handle.get(), bytes.data(), bytes.size(), &failed);
    // `failed` tells a read error apart from a file that ended early; the early end gets the
    // size-mismatch text.
    if (failed)
        return fail("read file fail");
    if (got != bytes.size())
        return fail("read file size is not match");
    return true;
}

bool CDialogWriterForBankWriterOTP::ProgramFile(const PackedFile& file,
                                                const std::vector<uint8_t>& bytes, bool verify,
                                                bool program) {
    const std::string name = EscapeControls(platform::FileNameOf(file.path));
    auto fail = [this](const std::string& text) {
        return EndStep("ProgramFile", false, text, false);
    };
    SetStatus(StrFormat(program ? "program %s" : "verify %s", name.c_str()), kStatusColourOk);
    const BankFlashOps ops{
        [this](const uint8_t* b, uint32_t n, uint32_t a) { return writer_.WriteSPIFlash(b, n, a); },
        [this](uint8_t* b, uint32_t n, uint32_t a) { return writer_.ReadSPIFlash(b, n, a); }};
    BankTransferFault fault;
    // On failure the pieces call fills `fault`, whose address and size name the failing piece in
    // the status text.
    if (program && !WriteFlashPieces(ops, bytes, file.startAddress, *this, {}, &fault))
        return fail(
            StrFormat("program flash fail, address:0x%X, size:0x%X", fault.address, fault.size));
    // readFailed picks between a read from the writer that failed and data that read back
    // different.
    if (verify && !VerifyFlashPieces(ops, bytes, file.startAddress, *this, {}, &fault))
        return fail(StrFormat(fault.readFailed ? "read flash data fail, address:0x%X, size:0x%X"
                                               : "verify flash data fail, address:0x%X, size:0x%X",
                              fault.address, fault.size));
    return EndStep("ProgramFile", true, StrFormat("%s success", name.c_str()), false);
}

// ------------------------------------------------------------- power actions

int CDialogWriterForBankWriterOTP::PowerActionProcess() {
    int action = 0;
    {
        std::lock_guard<std::mutex> fields(fieldsMutex_);
        // Copied under the mutex, so a Run pressed while this runs does not change the action
        // under way.
        action = powerAction_;
    }
    return RunWriterProcess("PowerActionProcess", [this, action] {
        const char* name = OtpPowerActionName(action);
        // When OtpPowerActionName gives an empty name, the action is shown by its number, for
        // example "power action 7 fail".
        const std::string shown = *name ? name : StrFormat("power action %d", action);
        const bool ok = writer_.RunPowerAction(action) == 1;
        return EndStep("RunPowerAction", ok,
                       StrFormat(ok ? "%s success" : "%s fail", shown.c_str()), false);
    });
}

}  // namespace bw
