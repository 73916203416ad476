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

CDialogWriterForBankWriterOTP::CDialogWriterForBankWriterOTP(BankPageEnvironment environment)
    : CBankPageFrame(std::move(environment), kClass),
      writer_(env_.buses, log_),
      tool_(env_.settings->Paths.exeFolder,
            platform::JoinPath(env_.settings->Paths.tempFolder, "OTP_Writer")) {}

CDialogWriterForBankWriterOTP::~CDialogWriterForBankWriterOTP() {
    StopWorker();
}

void CDialogWriterForBankWriterOTP::SetEnableLock(bool checked) {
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
    switch (command) {
        case kDownload:
            DoDownloadProcess();
            return true;
        case kCheckConnection:
            CheckConnection();
            return true;
        case kFirmwareUpdate:
            FirmwareUpdateProcess();
            return true;
        case kFirmwareCheck:
            CheckFirmwareProcess();
            return true;
        case kPowerAction:
            PowerActionProcess();
            return true;
        default:
            return false;
    }
}

BankWriterProbe CDialogWriterForBankWriterOTP::ProbeWriter() {
    BankWriterProbe probe;
    probe.found = writer_.OpenDevice() == 1;
    probe.busy = !probe.found && writer_.deviceBusy();
    if (!probe.found) {
        if (!probe.busy)
            probe.note = writer_.notFoundText();
        return probe;
    }
    std::string text;
    uint32_t value = 0;
    std::string labels;
    if (writer_.GetFirmwareVersion(text, &value) == 1) {
        probe.version = value;
        labels = "Firmware Version: " + EscapeControls(text);
    }
    if (writer_.GetSPIFlashDeviceID(text) == 1)
        labels += "\nSPIFlash ID: " + EscapeControls(text);
    probe.labels = labels;
    writer_.CloseDevice();
    return probe;
}

std::optional<BankFirmwareOps> CDialogWriterForBankWriterOTP::FirmwareOps() {
    BankFirmwareOps ops;
    ops.open = [this] { return writer_.OpenDevice(); };
    ops.close = [this] { writer_.CloseDevice(); };
    ops.busy = [this] { return writer_.deviceBusy(); };
    ops.writeFirmware = [this](const uint8_t* b, uint32_t n, uint32_t a) {
        return writer_.WriteFirmware(b, n, a);
    };
    ops.readFirmware = [this](uint8_t* b, uint32_t n, uint32_t a) {
        return writer_.ReadFirmware(b, n, a);
    };
    ops.chipReset = [this] { return writer_.ChipReset(); };
    return ops;
}

// ------------------------------------------------------------- download

int CDialogWriterForBankWriterOTP::DoDownloadProcess() {
    auto hold = LockPage();
    if (!hold.owns_lock())
        return 0;
    BeginProcess("DoDownloadProcess");
    bool ok = OpenForProcess(writer_.OpenDevice(), writer_.deviceBusy(), writer_.notFoundText());
    if (ok) {
        const CheckBoxes boxes = checkBoxes();
        if (boxes.download || boxes.verify) {
            std::vector<PackedFile> files;
            if (tool_.PackFiles(enableLock(), env_.settings->ImagePath[kSlotFlash], files) != 1 ||
                files.empty()) {
                SetStatus("pack file fail", kStatusColourFail);
                if (!tool_.lastError().empty())
                    env_.observer->Note(tool_.lastError());
                ok = false;
            }
            // Every file is written first, then every file is compared.
            for (size_t i = 0; ok && boxes.download && i < files.size(); ++i)
                ok = ProgramFile(files[i], false, true);
            for (size_t i = 0; ok && boxes.verify && i < files.size(); ++i)
                ok = ProgramFile(files[i], true, false);
        }
        if (ok)
            SetStatus("All Process Success!!!", kStatusColourOk);
        writer_.CloseDevice();
    }
    return EndProcess("DoDownloadProcess", ok);
}

bool CDialogWriterForBankWriterOTP::ProgramFile(const PackedFile& file, bool verify, bool program) {
    const std::string name = EscapeControls(platform::FileNameOf(file.path));
    auto fail = [this](const std::string& text) {
        Step("ProgramFile", false);
        SetStatus(text, kStatusColourFail);
        return false;
    };
    SetStatus(StrFormat(program ? "program %s" : "verify %s", name.c_str()), kStatusColourOk);
    if (!platform::FileExists(file.path))
        return fail(StrFormat("%s file is not exist.", name.c_str()));
    FileHandle handle = BankFileAccess::DefaultOpen(file.path, "rb");
    if (!handle)
        return fail(StrFormat("%s file open fail.", name.c_str()));
    const auto size = FileSizeOf(handle.get());
    if (!size || *size == 0)
        return fail(StrFormat("%s file size is 0.", name.c_str()));
    if (*size > kMaxSetFile)
        return fail("read file size is not match");
    std::vector<uint8_t> bytes(static_cast<size_t>(*size));
    bool failed = false;
    const size_t got = ReadFully(handle.get(), bytes.data(), bytes.size(), &failed);
    if (failed)
        return fail("read file fail");
    if (got != bytes.size())
        return fail("read file size is not match");

    const BankFlashOps ops{
        [this](const uint8_t* b, uint32_t n, uint32_t a) { return writer_.WriteSPIFlash(b, n, a); },
        [this](uint8_t* b, uint32_t n, uint32_t a) { return writer_.ReadSPIFlash(b, n, a); }};
    BankTransferFault fault;
    if (program && !WriteFlashPieces(ops, bytes, file.startAddress, *this, {}, &fault))
        return fail(
            StrFormat("program flash fail, address:0x%X, size:0x%X", fault.address, fault.size));
    if (verify && !VerifyFlashPieces(ops, bytes, file.startAddress, *this, {}, &fault))
        return fail(StrFormat(fault.readFailed ? "read flash data fail, address:0x%X, size:0x%X"
                                               : "verify flash data fail, address:0x%X, size:0x%X",
                              fault.address, fault.size));
    Step("ProgramFile", true);
    SetStatus(StrFormat("%s success", name.c_str()), kStatusColourOk);
    return true;
}

// ------------------------------------------------------------- power actions

int CDialogWriterForBankWriterOTP::PowerActionProcess() {
    auto hold = LockPage();
    if (!hold.owns_lock())
        return 0;
    int action = 0;
    {
        std::lock_guard<std::mutex> fields(fieldsMutex_);
        action = powerAction_;
    }
    BeginProcess("PowerActionProcess");
    const char* name = OtpPowerActionName(action);
    bool ok = OpenForProcess(writer_.OpenDevice(), writer_.deviceBusy(), writer_.notFoundText());
    if (ok) {
        ok = Step("RunPowerAction", writer_.RunPowerAction(action) == 1);
        const std::string shown = *name ? name : StrFormat("power action %d", action);
        SetStatus(StrFormat(ok ? "%s success" : "%s fail", shown.c_str()),
                  ok ? kStatusColourOk : kStatusColourFail);
        writer_.CloseDevice();
    }
    return EndProcess("PowerActionProcess", ok);
}

}  // namespace bw
