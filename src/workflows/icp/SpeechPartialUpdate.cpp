// The update of one resource of a UZW speech chip from a partial-update file,
// and the writing of a byte range in pages and backed-up partial pieces that
// it shares with the user data.
//
// The file is a sequence of chunks (4-byte type or signature, 4-byte length,
// body; big-endian): first "UZW " whose body starts with the count K of the
// chunks that follow, then K chunks; a chunk of type 2 longer than 2 bytes
// holds the 16-bit sum of its data, then the data. The last one is used.
#include <algorithm>
#include <cstring>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"
#include "workflows/icp/IcpPageParts.h"
#include "workflows/icp/SpeechFiles.h"
#include "writers/icp/SpeechFrames.h"

namespace bw {

using namespace icp_page;
using platform::Clock;

int CDialogWriterForU812ICPWriter::WriteSpeechArea(uint32_t address, const uint8_t* data,
                                                   uint32_t length, uint32_t firstPieceBytes,
                                                   const SpeechWriteTexts& texts) {
    std::vector<uint8_t> readBack(speech::kPageSize);
    int lastShown = 0;
    const uint32_t total = length;
    uint32_t done = 0;
    // Every text is formatted with the piece's address and size; a text that
    // names neither is shown as it is.
    auto failed = [&](const char* text, uint32_t at, uint32_t n) {
        ShowStatus(StrFormat(text, at, n), false);
        // A user-data text says "Verify data fail" for a page the chip did
        // not take: the command's own words follow it.
        const std::string& own = icp_.speechText();
        if (!own.empty())
            Console(StrFormat("%s %s %s", "Error:", EscapeControls(own).c_str(), "\r\n"));
        return 0;
    };
    auto differs = [&](uint32_t at, uint32_t n) {
        ShowStatus(StrFormat(texts.differs, at, n), false);
        return 0;
    };
    // A piece shorter than a page: the page is backed up first so that its
    // other bytes survive the partial write.
    auto piece = [&](uint32_t n) {
        const uint32_t at = address + done;
        if (icp_.ISPWritePartialBackup(at) != 1)
            return failed(texts.backupFail, at, n);
        if (icp_.ISPWritePartial(at, data + done, n) != 1)
            return failed(texts.partialFail, at, n);
        if (icp_.ISPReadPartial(at, readBack.data(), n) != 1 ||
            std::memcmp(readBack.data(), data + done, n) != 0)
            return differs(at, n);
        done += n;
        SpeechProgress(done, total, lastShown);
        return 1;
    };
    if (firstPieceBytes != 0 && length > 0) {
        if (!piece(std::min(firstPieceBytes, length)))
            return 0;
    }
    while (total - done >= speech::kPageSize) {
        const uint32_t at = address + done;
        if (icp_.ISPWritePage(at, data + done) != 1)
            return failed(texts.pageWriteFail, at, speech::kPageSize);
        if (icp_.ISPReadPage(at, readBack.data()) != 1)
            return failed(texts.pageReadFail, at, speech::kPageSize);
        if (std::memcmp(readBack.data(), data + done, speech::kPageSize) != 0)
            return differs(at, speech::kPageSize);
        done += speech::kPageSize;
        SpeechProgress(done, total, lastShown);
        if (Interrupted()) {
            ShowStatus(kInterruptText, false);
            return 0;
        }
    }
    if (total > done && !piece(total - done))
        return 0;
    return 1;
}

int CDialogWriterForU812ICPWriter::CheckAndRunUZWUpdatePartialResource(const std::string& path,
                                                                       uint32_t index) {
    auto log = GetLogger();
    const std::string fn = Fn("CheckAndRunUZWUpdatePartialResource");
    log->Log("%s: enter", kLogTrace, fn.c_str());
    std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
    if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
        ShowStatus(kBusyText, false);
        return 0;
    }
    const std::string shown = EscapeControls(path);
    if (!platform::FileExists(path)) {
        ShowStatus(StrFormat("File Path is not exist:%s.", shown.c_str()), false);
        return 0;
    }
    std::vector<uint8_t> file;
    if (!LoadSpeechFile(path, false, "Read file fail.", file))
        return 0;

    PartialData found;
    const PartialFileCheck check = FindPartialData(file, found);
    int result = 0;
    if (check != PartialFileCheck::Found)
        ShowStatus(PartialFileText(check), false);
    else
        result = PartialUpdateLocked(found.data.data(), static_cast<uint32_t>(found.data.size()),
                                     index, found.sum);
    lock.unlock();
    log->Log("%s: exit %d", kLogTrace, fn.c_str(), result);
    return result;
}

int CDialogWriterForU812ICPWriter::RunUZWUpdatePartialResource(const uint8_t* data, uint32_t length,
                                                               uint32_t index, uint16_t checksum) {
    std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
    if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
        ShowStatus(kBusyText, false);
        return 0;
    }
    return PartialUpdateLocked(data, length, index, checksum);
}

int CDialogWriterForU812ICPWriter::PartialUpdateLocked(const uint8_t* data, uint32_t length,
                                                       uint32_t index, uint16_t checksum) {
    if (icp_.OpenDevice() != 1) {
        ShowStatus(icp_.deviceBusy() ? kBusyText : "Open Device Fail.", false);
        icp_.CloseDevice();
        return 0;
    }
    auto body = [&]() -> int {
        icp_.ISPWakeUp();
        if (index > 0xFFFF || icp_.ISPReadResourceIndex(static_cast<uint16_t>(index)) != 1) {
            ShowStatus("Call ISP Read resource Index fail.", false);
            return 0;
        }
        CU812OnlineICPCmd::SpeechArea area;
        if (icp_.ISPReadResourceInformation(area) != 1) {
            ShowStatus("Call ISP Read resource information fail.", false);
            return 0;
        }
        ShowStatus(
            StrFormat("Read update resource information success. Index%.3d, Space:%d "
                      "bytes, Address:0x%.7X, FisrtPageData:%d bytes, PageCount:%d, "
                      "LastPageData:%d bytes",
                      index, area.space, area.address, area.firstPageBytes, area.pageCount,
                      area.lastPageBytes));
        if (length > area.space) {
            ShowStatus(StrFormat("Resource space size(0x%X) is small than partial update data "
                                 "Size(0x%X).",
                                 area.space, length),
                       false);
            return 0;
        }
        ShowProgress(0);
        if (icp_.ISPWritePartialStart() != 1) {
            ShowStatus("Call ISP Write Partial Start Fail.", false);
            return 0;
        }
        static const SpeechWriteTexts kTexts{
            "Call ISP Write Partial Backup Fail.",
            "Call ISP Write Partial Fail(Address:0x%X, Size:0x%X).",
            "Call ISP Write Page Fail.",
            "Call ISP Read Page Fail.",
            "Compare current data and ISP write data is different.(address:0x%.7X, size:0x%.3X)",
        };
        if (!WriteSpeechArea(area.address, data, length, area.firstPageBytes, kTexts))
            return 0;
        if (icp_.ISPWriteEnd() != 1) {
            ShowStatus("Call ISP Write End Fail.", false);
            return 0;
        }
        if (icp_.ISPChecksum(static_cast<uint8_t>(checksum >> 8), static_cast<uint8_t>(checksum)) !=
            1)
            return 0;
        ShowStatus("Run UZW ISP check checksum success.");
        return 1;
    };
    const int result = body();
    icp_.CloseDevice();
    return result;
}

}  // namespace bw
