// Device detection of the ICP page: which interface answers (online ICP or
// ICE), the board behind it, the periodic device check and the console's
// direct check and free run.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "config/ObjFile.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"
#include "workflows/icp/IcpPageParts.h"

namespace bw {

using namespace icp_page;
using platform::Clock;

// ---- device detection ----

IcpBoardInformation CDialogWriterForU812ICPWriter::ReadIceBoard() {
    // The library is opened for the chip items that cover every board, in
    // turn, until one opening succeeds.
    static const char* const kBoardItems[] = {"U812K404", "U812K403", "U812H233", "U812K714",
                                              "U812L313"};
    std::string fn = Fn("GetBoardInformationFromICEMode");
    bool connected = false;
    // Tries the board items in the listed order and stops at the first Connect that returns 1. If
    // none connects, an empty IcpBoardInformation is returned and nothing else is read.
    for (const char* item : kBoardItems) {
        if (ice_.Connect(item) == 1) {
            connected = true;
            break;
        }
    }
    if (!connected) {
        GetLogger()->Log("%s: the ICE library opens for no board item", kLogError, fn.c_str());
        return {};
    }
    IcpBoardReadings r;
    uint32_t pdid = 0, cfg = 0;
    // The PDID counts as read only when the call returns 1. pdid starts at 0, so a failing call
    // that leaves it untouched logs and stores 0.
    r.PdidRead = ice_.GetChipConnectionID(pdid) == 1;
    r.Pdid = pdid;
    GetLogger()->Log("%s:PDID:0x%.8X", kLogTrace, fn.c_str(), pdid);
    // The library reports no board CID of its own: the board is the one the
    // chip item of this PDID sits on.
    for (const auto& c : *env_.chips) {
        // The first chip entry with the read PDID and a nonzero IceId supplies the CID. When no
        // PDID was read, or no entry matches, CidRead stays false and the resolver works without a
        // CID.
        if (r.PdidRead && c.ChipPID == pdid && c.IceId != 0) {
            r.CidRead = true;
            r.Cid = c.IceId;
            GetLogger()->Log("%s:CID=0x%.8X", kLogTrace, fn.c_str(), r.Cid);
            break;
        }
    }
    // The configuration word is read while the library is still connected. Its success is kept
    // apart from the PDID's, so one reading can fail without the other.
    r.ConfigRead = ice_.ReadConfig(cfg) == 1;
    r.ConfigWord = cfg;
    // Disconnects before the readings are resolved, so the library is released whatever
    // ResolveBoardInformation makes of them.
    ice_.Disconnect();
    return ResolveBoardInformation(r, *env_.chips, BoardFamily(), "UnknowChip");
}

// Reads the CID, the PDID and the 4-byte configuration word at kConfigAddress from an open ICP
// dongle into r, then resolves the board from them. When problem is given, it receives what
// BoardReadingsProblem found, which is empty when every reading succeeded.
IcpBoardInformation CDialogWriterForU812ICPWriter::ReadIcpBoard(IcpBoardReadings& r,
                                                                std::string* problem) {
    r.CidRead = icp_.GetCID(r.Cid) == 1;
    // Keeps the dongle's text from the first failed read only: the CID's text when the CID failed,
    // otherwise the PDID's.
    std::string why = r.CidRead ? std::string() : icp_.lastText();
    r.PdidRead = icp_.GetPDID(r.Pdid) == 1;
    if (why.empty() && !r.PdidRead)
        why = icp_.lastText();
    // The buffer is zero-filled, so a failed upload gives a configuration word of 0. LoadLE32
    // reads the bytes as little-endian, so bytes 78 56 34 12 give 0x12345678.
    uint8_t cfg[4] = {};
    r.ConfigRead = icp_.UploadICP(cfg, 4, CU812OnlineICPCmd::kConfigAddress) == 1;
    r.ConfigWord = LoadLE32(cfg);
    IcpBoardInformation info = ResolveBoardInformation(r, *env_.chips, BoardFamily());
    std::string found = BoardReadingsProblem(r);
    if (!found.empty()) {
        // No size is made up from an answer that is no answer.
        info.BoardSize = 0;
        // The dongle's own text, with control characters escaped, is added only when the problem
        // says a reading did not answer. The message then ends with a period and is logged as an
        // error.
        if (!why.empty() && found.find("did not answer") != std::string::npos)
            found += " (" + EscapeControls(why) + ")";
        found += ".";
        GetLogger()->Log("%s: %s", kLogError, Fn("ReadIcpBoard").c_str(), found.c_str());
    }
    if (problem)
        *problem = found;
    return info;
}

// Decides which online interface is present. CheckDevice compares the result with m_ICPMode and
// stores it there: 0 when the ICE library finds both dongle and board, or when another run holds
// the ICE dongle, and 1 in every other case, including a busy page lock.
int CDialogWriterForU812ICPWriter::CheckUseOnlineMode() {
    std::string fn = Fn("CheckUseOnlineMode");
    auto log = GetLogger();
    std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
    // If the page lock is still busy after kLockWaitMs, the busy text is shown and 1 is returned
    // without probing.
    if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
        ShowStatus(kBusyText, false);
        return 1;
    }
    std::string text;
    uint32_t version = 0;
    int32_t dongle = 0, board = 0;
    uint32_t status = ice_.GetFirmwareVersion(IceChipName(), text, version, &dongle, &board);
    // Every run probes the ICE dongle's port under its lock, whether or not
    // an ICE dongle is attached: a run that finds the lock held by another
    // run's short probe asks again (within the lock's limit) rather than take
    // the other run's probe for an ICE dongle at work.
    const auto deadline = Clock::Now() + Clock::Limit(kLockWaitMs);
    while (status != 1 && ice_.dongleBusy() && Clock::Now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = ice_.GetFirmwareVersion(IceChipName(), text, version, &dongle, &board);
    }
    log->Log("%s, status:%d, bFindDongle:%d,bFindBoard:%d,dwCurrentVersion:0x%X", kLogTrace,
             fn.c_str(), status, dongle, board, version);
    // Dongle and board both found through the ICE library means ICE mode.
    if (status == 1 && dongle && board)
        return 0;
    if (ice_.dongleBusy())
        return 0;  // another run has the ICE dongle: the run reports it busy

    // Detection does not wait for a dongle another run holds: a held dongle
    // is an ICP dongle, and the run that follows waits for it and reports it.
    uint32_t opened = icp_.OpenDevice(false);
    log->Log("%s:status:%d", kLogTrace, fn.c_str(), opened);
    // No ICP dongle opened either, so the result stays 1.
    if (opened != 1)
        return 1;
    IcpInterface = static_cast<int>(icp_.transportMode());
    int answer = 1;
    uint32_t cid = 0;
    if (icp_.GetCID(cid) == 1) {
        log->Log("%s, dwCID = 0x%X", kLogTrace, fn.c_str(), cid);
        // A board CID, or transport mode 2, selects 1. A CID of 0xFFFF selects 0. Any other CID,
        // or a failed GetCID, keeps 1.
        if (IsIcpBoardCid(cid) || IcpInterface == 2) {
            log->Log("%s: Is Mode_OnlineICPMode", kLogTrace, fn.c_str());
            answer = 1;
        } else if (cid == 0xFFFF) {
            log->Log("%s: Is Mode_OnlineICEMode", kLogTrace, fn.c_str());
            answer = 0;
        }
    }
    // The ICP device is closed before returning, so the following check or run can open it again.
    icp_.CloseDevice();
    return answer;
}

// Runs on each poll of the worker. In the online modes it first lets CheckUseOnlineMode pick ICE
// or ICP; on a change it stores the new mode and clears the found flags without reading a board,
// leaving that to the next poll. Otherwise it reads the dongle, the firmware and the board under
// the page lock and publishes them in state_. Returns 1 only when both dongle and board were
// found. A busy lock returns 0 early, without telling the observer.
int CDialogWriterForU812ICPWriter::CheckDevice() {
    std::string fn = Fn("CheckDevice");
    auto log = GetLogger();
    int mode = m_ICPMode.load();
    int dongle = 0, board = 0;
    if (mode == kModeOnlineIce || mode == kModeOnlineIcp) {
        int detected = CheckUseOnlineMode();
        if (detected != mode) {
            m_ICPMode.store(detected);
            log->Log("%s:CheckDevice Online Mode Change", kLogTrace, fn.c_str());
            std::lock_guard<std::mutex> l(stateMutex_);
            state_.bFindDongle = state_.bFindBoard = 0;
        } else {
            std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
            if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
                ShowStatus(kBusyText, false);
                HideProgress();
                return 0;
            }
            IcpBoardInformation info;
            std::string versionText;
            bool held = false;
            std::string dongleNote;
            std::string boardProblem;
            if (mode == kModeOnlineIce) {
                uint32_t version = 0;
                int32_t d = 0, b = 0;
                // The call's status is ignored here: only the dongle and board flags decide, and
                // the board is read only when both are set.
                ice_.GetFirmwareVersion(IceChipName(), versionText, version, &d, &b);
                dongle = d ? 1 : 0;
                board = b ? 1 : 0;
                log->Log("%s:bFindDongle:%d,bFindBoard:%d,dwCurrentVersion:0x%X", kLogTrace,
                         fn.c_str(), dongle, board, version);
                if (dongle && board)
                    info = ReadIceBoard();
                // held marks a dongle that did not answer because another run holds it, so the
                // page can say so instead of reporting it missing.
                held = !dongle && ice_.dongleBusy();
            } else {
                uint32_t status = icp_.OpenDevice();
                if (status == 1) {
                    IcpInterface = static_cast<int>(icp_.transportMode());
                    dongle = 1;
                    uint32_t version = 0;
                    icp_.GetFirmwareVersion(versionText, version);
                    IcpBoardReadings r;
                    // board counts as found only when a CID was read and it is an ICP board CID. A
                    // part number resolved from other readings does not make board 1.
                    info = ReadIcpBoard(r, &boardProblem);
                    board = r.CidRead && IsIcpBoardCid(r.Cid) ? 1 : 0;
                    icp_.CloseDevice();
                } else {
                    held = icp_.deviceBusy();
                    // A held dongle gets the link's held text; an absent one gets the not-found
                    // text.
                    dongleNote = held ? icp_.link().HeldText() : icp_.notFoundText();
                }
                log->Log("%s:status=%d", kLogTrace, fn.c_str(), status);
            }
            // BoardPartNumber feeds MakeCheck and the ICE open message. It is set here, outside
            // stateMutex_.
            BoardPartNumber = info.BoardPartNumber;
            std::lock_guard<std::mutex> l(stateMutex_);
            state_.Board = info;
            state_.FirmwareVersion = versionText;
            state_.bFindDongle = dongle;
            state_.bFindBoard = board;
            state_.DongleHeld = held ? 1 : 0;
            state_.DongleNote = dongleNote;
            state_.BoardProblem = boardProblem;
            // Clears a busy text left by an earlier pass, since this pass did get the lock.
            if (state_.StatusText == kBusyText)
                state_.StatusText.clear();
        }
    } else if (mode == kModeOffline) {
        // The offline writer needs no board: the dongle is what is found.
        std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
        if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
            ShowStatus(kBusyText, false);
            HideProgress();
            return 0;
        }
        uint32_t status = offline_.OpenDevice();
        std::string versionText;
        if (status == 1) {
            dongle = 1;
            uint32_t version = 0;
            // The firmware version is asked over HID or over mass storage, matching the transport
            // the offline writer opened with.
            if (offline_.transportMode() == kIcpTransportHid)
                offline_.HidGetFirmwareVersion(versionText, version);
            else
                offline_.MassGetFirmwareVersion(versionText, version);
            offline_.CloseDevice();
        }
        log->Log("%s:status=%d", kLogTrace, fn.c_str(), status);
        std::lock_guard<std::mutex> l(stateMutex_);
        state_.Board = {};
        state_.FirmwareVersion = versionText;
        state_.bFindDongle = dongle;
        // The offline writer reports its board as found whenever the dongle opened, so this pass
        // returns 1 on the dongle alone.
        state_.bFindBoard = board = dongle;
        if (state_.StatusText == kBusyText)
            state_.StatusText.clear();
    } else {
        // Any other mode reads nothing and clears both found flags, so the page shows no device.
        log->Log("%s: m_ICPMode = %d", kLogTrace, fn.c_str(), mode);
        std::lock_guard<std::mutex> l(stateMutex_);
        state_.bFindDongle = state_.bFindBoard = 0;
    }
    if (env_.observer)
        env_.observer->OnDeviceStateChanged();
    return dongle == 1 && board == 1 ? 1 : 0;
}

// Console check that tries the ICE library first, asking it to reset the target when setReset is
// true, and falls back to the ICP dongle. It prints Valid or Invalid together with the dongle and
// board state. Returns 1 through ICE when dongle and board both answer, and through ICP only when
// the board's CID equals the current chip's IceId.
int CDialogWriterForU812ICPWriter::DirectCheckDevice(bool setReset) {
    std::string fn = Fn("DirectCheckDevice");
    auto log = GetLogger();
    std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
    if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
        Console(StrFormat("%s %s. %s", "Error:", kBusyText, "\r\n"));
        return 0;
    }
    int result = 0;
    bool dongle = false, board = false;
    std::string boardText;
    std::string versionText;
    uint32_t version = 0;
    int32_t d = 0, b = 0;
    // The library's device probe takes the reset request in its third flag:
    // 1 resets the target while the dongle is asked for.
    int32_t reset = setReset ? 1 : 0;
    uint32_t status = ice_.GetFirmwareVersion(IceChipName(), versionText, version, &d, &b, &reset);
    log->Log("%s: bFindDongle:%d, bFindBoard:%d", kLogTrace, fn.c_str(), d, b);
    if (status == 1 && d && b) {
        dongle = board = true;
        IcpBoardInformation info = ReadIceBoard();
        boardText = StrFormat(" Board:%s. ", EscapeControls(info.BoardPartNumber).c_str());
        result = 1;
    } else {
        bool opened = icp_.OpenDevice() == 1;
        log->Log(opened ? "%s:open device success" : "%s:open device fail", kLogTrace, fn.c_str());
        // A failed open while either dongle is held by another run prints only the busy error and
        // returns 0, so the Valid and Invalid lines are skipped.
        if (!opened && (icp_.deviceBusy() || ice_.dongleBusy())) {
            Console(StrFormat("%s %s. %s", "Error:", kBusyText, "\r\n"));
            return 0;
        }
        if (!opened)
            Console(StrFormat("%s %s %s", "Information:", icp_.notFoundText().c_str(), "\r\n"));
        if (opened) {
            dongle = true;
            IcpBoardReadings r;
            IcpBoardInformation info = ReadIcpBoard(r);
            // A nonempty part number counts as a board for the printed state, even when the result
            // below is 0.
            board = !info.BoardPartNumber.empty();
            if (board)
                boardText = StrFormat(" Board:%s. ", EscapeControls(info.BoardPartNumber).c_str());
            result = r.CidRead && r.Cid == chip().IceId ? 1 : 0;
            if (result == 0 && r.CidRead) {
                // Another chip's board answered: say which, not only "Invalid".
                std::string part = info.BoardPartNumber.empty() ? std::string()
                                                                : " (" + info.BoardPartNumber + ")";
                // For example, a board with CID 0x0123 under a chip that needs 0x0456 prints both
                // numbers, plus the board's part number when one was resolved.
                Console(StrFormat("%s The chip board reports CID 0x%04X%s; %s needs 0x%04X. %s",
                                  "Information:", r.Cid, part.c_str(), chip().ChipName.c_str(),
                                  chip().IceId, "\r\n"));
            }
            icp_.CloseDevice();
        }
    }
    // The prefix follows the result, so a found dongle and board under a mismatched CID still
    // prints as an Error.
    const char* prefix = result == 1 ? "Information:" : "Error:";
    Console(StrFormat("%s Device %s. %s", prefix, result == 1 ? "Valid" : "Invalid", "\r\n"));
    Console(StrFormat("%s Dongle %s. ChipBoard %s.%s%s", prefix, dongle ? "Connect" : "Disconnect",
                      board ? "Connect" : "Disconnect", boardText.c_str(), "\r\n"));
    return result;
}

// Console free run. It needs the page lock and an ICE dongle that answers GetFirmwareVersion; the
// board flag is not required. It then calls FreeRun with 1, printing Information when that returns
// 1 and Error otherwise.
int CDialogWriterForU812ICPWriter::FreeRun() {
    std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
    if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
        Console(StrFormat("%s %s. %s", "Error:", kBusyText, "\r\n"));
        return 0;
    }
    // A free run needs the ICE dongle: without an answer from it there is
    // nothing to run the chip with.
    std::string versionText;
    uint32_t version = 0;
    int32_t d = 0, b = 0;
    if (ice_.GetFirmwareVersion(IceChipName(), versionText, version, &d, &b) != 1 || !d) {
        Console(StrFormat("%s FreeRun %s", "Error:", "\r\n"));
        return 0;
    }
    bool ok = ice_.FreeRun(IceChipName(), 1) == 1;
    Console(StrFormat("%s FreeRun %s", ok ? "Information:" : "Error:", "\r\n"));
    return ok ? 1 : 0;
}

}  // namespace bw
