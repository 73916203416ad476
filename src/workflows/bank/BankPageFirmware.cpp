// The firmware check and update of the Bank writer pages whose writer has
// firmware of its own (the first page, the U812 and OTP pages): a ".bin"
// file of the program folder that holds the firmware marker and another
// version than the writer's is offered to the operator; the update writes
// the file up to its marker into the writer, reads it back when asked and
// resets the writer so that it starts the new firmware, then asks the writer
// its version: only the new one makes the update a success.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "log/StrFormat.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "workflows/bank/BankFileAccess.h"
#include "workflows/bank/BankFlashTransfer.h"
#include "workflows/bank/BankPageFrame.h"
#include "writers/bank/BankFirmwareFile.h"
#include "writers/bank/BankWriterProtocol.h"

namespace bw {
namespace {

// A firmware image larger than this is no firmware file of these writers.
constexpr uint64_t kMaxFirmwareFile = 0x1000000;
constexpr const char* kFirmwareMiddleFile = "Temp_FirmwareUpdate.bin";

// The whole file, or none when it cannot be read (or is implausibly large).
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    FileHandle file = BankFileAccess::DefaultOpen(path, "rb");
    const auto size = FileSizeOf(file.get());
    if (!file || !size || *size > kMaxFirmwareFile)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(*size));
    bool failed = false;
    if (ReadFully(file.get(), bytes.data(), bytes.size(), &failed) != bytes.size())
        return std::nullopt;
    return bytes;
}

// The ".bin" files of a folder (names containing ".bin"), in name order.
std::vector<std::string> FirmwareCandidates(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".bin") != std::string::npos && it->is_regular_file(ec))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::string CBankPageFrame::FirmwarePromptText(uint32_t current, uint32_t found) {
    auto b = [](uint32_t v, int shift) { return (v >> shift) & 0xFF; };
    return StrFormat(
        "Current F/W Version is %.2X.%.2X.%.2X.%.2X\nHave F/W Version is "
        "%.2X.%.2X.%.2X.%.2X\nDo you want to update F/W now ?\n",
        b(current, 24), b(current, 16), b(current, 8), b(current, 0), b(found, 24), b(found, 16),
        b(found, 8), b(found, 0));
}

bool CBankPageFrame::CheckFirmwareFile(const std::string& path) {
    static const char* kFn = "CheckFirmwareFile";
    const auto bytes = ReadWholeFile(path);
    if (!bytes) {
        log_->Log("%s:Read total file to buffer fail", kLogError, path.c_str());
        return false;
    }
    const auto mark = FindBankFirmwareMark(*bytes);
    if (!mark) {
        log_->Log("%s:F/W file corrupted", kLogError, path.c_str());
        return false;
    }
    if (mark->version == firmwareVersion()) {
        log_->Log("%s::%s:%s holds the writer's version", kLogInfo, className_, kFn, path.c_str());
        return false;
    }
    std::lock_guard<std::mutex> hold(statusMutex_);
    pendingFirmware_ = path;
    pendingFirmwareVersion_ = mark->version;
    return true;
}

std::string CBankPageFrame::pendingFirmware() const {
    std::lock_guard<std::mutex> hold(statusMutex_);
    return pendingFirmware_;
}

uint32_t CBankPageFrame::pendingFirmwareVersion() const {
    std::lock_guard<std::mutex> hold(statusMutex_);
    return pendingFirmwareVersion_;
}

int CBankPageFrame::CheckFirmwareProcess() {
    startBusy_.store(true);
    auto hold = LockPage();
    if (!hold.owns_lock()) {
        startBusy_.store(false);
        return 0;
    }
    {
        std::lock_guard<std::mutex> statusHold(statusMutex_);
        pendingFirmware_.clear();
        pendingFirmwareVersion_ = 0;
    }
    if (CheckConnectionLocked() != 1) {
        log_->Log("%s:Device is not exist", kLogError, "CheckFirmwareProcess");
        startBusy_.store(false);
        return 0;
    }
    for (const std::string& path : FirmwareCandidates(env_.settings->Paths.exeFolder)) {
        if (CheckFirmwareFile(path)) {
            // The start stays busy until the operator answers.
            env_.observer->FirmwarePrompt(firmwareVersion(), pendingFirmwareVersion());
            lastResult_.store(1);
            return 1;
        }
    }
    startBusy_.store(false);
    lastResult_.store(0);
    return 0;
}

void CBankPageFrame::AnswerFirmwarePrompt(bool update) {
    if (!update) {
        startBusy_.store(false);
        return;
    }
    StoreCheckBoxes();
    QueueCommand(kFirmwareUpdate);
}

int CBankPageFrame::FirmwareUpdateProcess() {
    auto hold = LockPage();
    if (!hold.owns_lock()) {
        startBusy_.store(false);
        return 0;
    }
    auto ops = FirmwareOps();
    BeginProcess("FirmwareUpdateProcess");
    bool ok = ops.has_value() && CheckConnectionLocked() == 1;
    env_.observer->ControlsEnabled(false);
    const std::string path = pendingFirmware();
    if (ok && path.empty()) {
        // Nothing to do: no check found an update.
        SetStatus("No firmware update is pending; run the firmware check first.",
                  kStatusColourFail);
        ok = false;
    }
    std::optional<std::vector<uint8_t>> bytes;
    std::optional<BankFirmwareMark> mark;
    if (ok) {
        bytes = ReadWholeFile(path);
        mark = bytes ? FindBankFirmwareMark(*bytes) : std::nullopt;
        if (!mark) {
            // A file without the marker is never written.
            SetStatus("F/W file corrupted.", kStatusColourFail);
            ok = false;
        }
    }
    if (ok)
        ok = OpenForProcess();
    if (ok) {
        const CheckBoxes boxes = checkBoxes();
        const uint32_t length = mark->writeLength;
        SetStatus("Write Firmware Block", kStatusColourOk);
        if (boxes.download && ops->writeFirmware(bytes->data(), length, 0) != 1) {
            SetStatus("Write Firmware Block Fail!!!", kStatusColourFail);
            ok = false;
        }
        if (ok && boxes.storeMiddleData &&
            !WriteBankMiddleFile(env_.settings->Paths.tempFolder, kFirmwareMiddleFile,
                                 std::span<const uint8_t>(bytes->data(), length))) {
            SetStatus("Write Firmware File Fail!!!", kStatusColourFail);
            ok = false;
        }
        Step("WriteFirmwareBlock", ok);
        if (ok) {
            StepPause();
            if (boxes.verify && boxes.download) {
                SetStatus("Firmware Block Verify", kStatusColourOk);
                std::vector<uint8_t> back(length);
                if (ops->readFirmware(back.data(), length, 0) != 1) {
                    SetStatus("Read Firmware Block Fail!!!", kStatusColourFail);
                    ok = false;
                } else if (std::memcmp(back.data(), bytes->data(), length) != 0) {
                    SetStatus("Firmware Block Verify Fail!!!", kStatusColourFail);
                    ok = false;
                } else {
                    SetStatus("Firmware Block Verify Success!!!", kStatusColourOk);
                }
                Step("FirmwareBlockVerify", ok);
                if (ok)
                    StepPause();
            }
        }
        if (ok && boxes.download) {
            // The writer starts the new firmware. Whether it runs it is told
            // by the writer alone: it is asked its version once it is back.
            if (ops->chipReset() != 1)
                log_->Log("%s::FirmwareUpdateProcess:ChipReset Fail", kLogError, className_);
            CloseWriter();
            ok = Step("FirmwareVersionAfterReset", RunsFirmware(mark->version));
            if (ok) {
                std::lock_guard<std::mutex> statusHold(statusMutex_);
                pendingFirmware_.clear();
                pendingFirmwareVersion_ = 0;
            }
        } else {
            CloseWriter();
        }
        if (ok)
            SetStatus("Firmware Update Process Success.", kStatusColourOk);
    }
    startBusy_.store(false);
    return EndProcess("FirmwareUpdateProcess", ok);
}

bool CBankPageFrame::RunsFirmware(uint32_t expected) {
    // A writer restarting after its reset may leave the bus for a moment:
    // it is asked again until it answers, within a limit.
    using platform::Clock;
    const auto until = Clock::Now() + Clock::Limit(kRestartLimitMs);
    BankWriterProbe probe;
    for (;;) {
        probe = ProbeWriter();
        if (probe.found && probe.version)
            break;
        if (Clock::Now() >= until)
            break;
        Clock::Sleep(kRestartPollMs);
    }
    if (!probe.version) {
        SetStatus(StrFormat("The writer did not answer after its reset, so it is not known to run "
                            "F/W Version %s.",
                            BankVersionText(expected).c_str()),
                  kStatusColourFail);
        return false;
    }
    SetFirmwareVersion(*probe.version);
    if (*probe.version != expected) {
        SetStatus(
            StrFormat("The writer reports F/W Version %s after its reset, not %s: the new "
                      "firmware does not run.",
                      BankVersionText(*probe.version).c_str(), BankVersionText(expected).c_str()),
            kStatusColourFail);
        return false;
    }
    return true;
}

}  // namespace bw
