// The dongle firmware check of the ICP writer page: a dongle attached over
// HID is compared with the firmware file that comes with the program, and on
// the operator's word updated (written, read back, compared, finished). A
// dongle over mass storage is never offered an update; for it, and when no
// dongle answers, the ICE library checks its own dongle.
#include <vector>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"
#include "workflows/icp/IcpPageParts.h"

namespace bw {

using namespace icp_page;
using platform::Clock;

// Runs the whole check under DeviceLock and returns 1 only when it ended well: the HID dongle
// already had the bundled firmware or was updated, or the ICE library's check returned 1. Every
// path first stores its outcome in lastFirmwareCheck_.
int CDialogWriterForU812ICPWriter::CheckFirmwareOnlyThread() {
    auto log = GetLogger();
    const std::string fn = Fn("CheckFirmwareOnlyThread");
    const std::string& diagIni = env_.settings->Paths.diagIni;
    log->Log("%s: enter", kLogTrace, fn.c_str());
    // The value 2 is what CompareAndUpdateFirmware writes when an update is declined outside
    // console mode, so the check is skipped while the flag stays 2.
    if (platform::FileExists(diagIni) &&
        platform::PrivateProfile::GetInt("U812", "UpgradeFWFlag", 0, diagIni) == 2) {
        log->Log("%s:Skip check firmware because UpgradeFWFlag is 2", kLogTrace, fn.c_str());
        lastFirmwareCheck_.store(FirmwareCheck::Skipped);
        return 0;
    }
    std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
    // Waits at most kLockWaitMs for the device; on timeout no device is opened, and 0 is returned
    // with Busy.
    if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
        ShowStatus(kBusyText, false);
        HideProgress();
        log->Log("%s: %s", kLogError, fn.c_str(), kBusyText);
        lastFirmwareCheck_.store(FirmwareCheck::Busy);
        return 0;
    }
    int result = 0;
    // Visible as NotHid only while the comparison runs; each path below stores a final outcome
    // over it.
    lastFirmwareCheck_.store(FirmwareCheck::NotHid);
    // `result` becomes 1 only when a device opened and speaks HID; otherwise it stays 0.
    CompareAndUpdateFirmware(result);
    int done = 0;
    // Either the open failed or the dongle uses another transport, so ice_ checks its own dongle
    // for the current chip's name.
    if (result != 1) {
        log->Log("%s: no dongle over HID, the ICE library checks its own", kLogTrace, fn.c_str());
        uint32_t ice = ice_.CheckFirmware(chip().ChipName);
        lastFirmwareCheck_.store(ice == 1 ? FirmwareCheck::CheckedByIce
                                          : FirmwareCheck::IceCheckFailed);
        done = ice == 1 ? 1 : 0;
    } else {
        const FirmwareCheck outcome = lastFirmwareCheck_.load();
        // Differs, Unknown and UpdateFailed all give 0.
        done = outcome == FirmwareCheck::Same || outcome == FirmwareCheck::Updated ? 1 : 0;
    }
    lock.unlock();
    log->Log("%s: exit %d", kLogTrace, fn.c_str(), done);
    return done;
}

// Every path that opens the dongle closes it again before returning, and every HID path stores an
// outcome.
void CDialogWriterForU812ICPWriter::CompareAndUpdateFirmware(int& result) {
    const std::string fn = Fn("CompareAndUpdateFirmware");
    auto log = GetLogger();
    if (icp_.OpenDevice() != 1)
        return;
    // A mass-storage dongle is closed with `result` left at 0, so the caller falls back to the ICE
    // library.
    if (icp_.transportMode() != kIcpTransportHid) {
        icp_.CloseDevice();
        return;
    }
    result = 1;
    uint32_t offset = 0, fileVersion = 0, dongleVersion = 0;
    std::string versionText;
    // Both reads run even when the first fails, so the log line shows both results.
    const bool fileRead = icp_.LoadFirmwareFile(offset, fileVersion) == 1;
    const bool dongleRead = icp_.GetFirmwareVersion(versionText, dongleVersion) == 1;
    log->Log("%s: file %d 0x%X, dongle %d 0x%X", kLogTrace, fn.c_str(), fileRead, fileVersion,
             dongleRead, dongleVersion);
    // Only one cause is named; an unreadable file is reported even when the dongle also failed.
    if (!fileRead || !dongleRead) {
        lastFirmwareCheck_.store(FirmwareCheck::Unknown);
        Console(StrFormat("%s The firmware cannot be compared: %s. %s", "Error:",
                          !fileRead ? "the firmware file named by UsbHIDFwPath cannot be read"
                                    : "the dongle does not tell its firmware version",
                          "\r\n"));
    } else if (fileVersion == dongleVersion) {
        lastFirmwareCheck_.store(FirmwareCheck::Same);
        Console(StrFormat("%s The dongle's firmware %X is the bundled one. %s",
                          "Information:", dongleVersion, "\r\n"));
    } else {
        const std::string question = StrFormat(
            "F/W Version is different.\nUpdate F/W with the bundled F/W file?\n\nF/W of USB: "
            "%X.\nF/W of ICPWriter: %X.",
            fileVersion, dongleVersion);
        // Without a prompt object the answer is no, and the prompt's default is no as well.
        const bool yes = env_.prompt && env_.prompt->AskYesNo(question, false);
        if (yes) {
            // Write, read back into a buffer of the same size, compare, then finish; the first
            // failing step sets `text`, and the steps after it are not run.
            const std::vector<uint8_t> file = icp_.firmwareFile();
            const uint32_t size = static_cast<uint32_t>(file.size());
            std::vector<uint8_t> back(size);
            std::string text;
            if (icp_.WriteFirmware(file.data(), size) != 1) {
                text = "Download Firmware File Fail";
            } else if (icp_.ReadFirmware(back.data(), size) != 1) {
                text = "Upload Firmware File Fail";
            } else if (back != file) {
                text = "Compare Firmware File Fail";
            } else if (icp_.FinishFirmwareUpdate() != 1) {
                // The dongle did not take the new firmware: not an update.
                text = "Download Firmware File Fail";
            }
            if (text.empty()) {
                lastFirmwareCheck_.store(FirmwareCheck::Updated);
                Console(StrFormat("%s The dongle's firmware was updated from %X to %X. %s",
                                  "Information:", dongleVersion, fileVersion, "\r\n"));
            } else {
                lastFirmwareCheck_.store(FirmwareCheck::UpdateFailed);
                // A failed update goes to the status line, not to the console.
                ShowStatus(text, false);
            }
        } else {
            lastFirmwareCheck_.store(FirmwareCheck::Differs);
            if (env_.consoleMode) {
                // No operator declined: the question got its safe answer, so
                // the next start asks again.
                Console(
                    StrFormat("%s The dongle's firmware %X differs from the bundled firmware "
                              "%X; it was not updated. %s",
                              "Warning:", dongleVersion, fileVersion, "\r\n"));
            } else if (platform::FileExists(env_.settings->Paths.diagIni)) {
                platform::PrivateProfile::WriteString("U812", "UpgradeFWFlag", "2",
                                                      env_.settings->Paths.diagIni);
            }
        }
    }
    icp_.CloseDevice();
}

}  // namespace bw
