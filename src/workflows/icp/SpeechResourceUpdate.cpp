// The whole-resource update of a UZW speech chip from an update-resource file,
// and the frame that every speech-chip operation of the page runs in.
//
// The file: file data, then the 16-bit sum of the data (big-endian). The data
// begins with the 18-byte header ("UZWI", 8 bytes not used, the segment count
// N, the file offset of the table of N segment offsets); each segment is its
// ISP address, its size S, the 16-bit sum of its S bytes and the bytes, whose
// first 8 are the image's Project ID and Chip PDID. All big-endian.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>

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

namespace {

// An update file fills at most a speech chip's flash; far larger is not one
// (and is not read into memory).
constexpr uint64_t kMaxUpdateFile = 64ull * 1024 * 1024;

}  // namespace

int CDialogWriterForU812ICPWriter::SpeechFrame(const char* function, const char* openFailText,
                                               const std::function<int()>& body) {
    auto log = GetLogger();
    const std::string fn = Fn(function);
    log->Log("%s: enter", kLogTrace, fn.c_str());
    std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
    if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
        ShowStatus(kBusyText, false);
        log->Log("%s: %s", kLogError, fn.c_str(), kBusyText);
        return 0;
    }
    int result = 0;
    if (icp_.OpenDevice() != 1) {
        if (icp_.deviceBusy()) {
            ShowStatus(kBusyText, false);
        } else {
            ShowStatus(openFailText, false);
            Console(StrFormat("%s %s %s", "Information:", icp_.notFoundText().c_str(), "\r\n"));
        }
    } else {
        result = body();
    }
    icp_.CloseDevice();
    lock.unlock();
    log->Log("%s: exit %d", kLogTrace, fn.c_str(), result);
    return result;
}

int CDialogWriterForU812ICPWriter::LoadSpeechFile(const std::string& path, bool emptyRefused,
                                                  const char* readFail,
                                                  std::vector<uint8_t>& file) {
    const std::string shown = EscapeControls(path);
    uint64_t length = 0;
    if (!RegularFileSize(path, length) || (emptyRefused && length == 0) ||
        length > kMaxUpdateFile) {
        ShowStatus(StrFormat("Unknown file size. File Path:%s.", shown.c_str()), false);
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ShowStatus(StrFormat("Open file fail. File Path:%s.", shown.c_str()), false);
        return 0;
    }
    file.assign(static_cast<size_t>(length), 0);
    if (!in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(length))) {
        ShowStatus(readFail, false);
        return 0;
    }
    return 1;
}

int CDialogWriterForU812ICPWriter::SpeechFailed(const char* fallback) {
    const std::string& own = icp_.speechText();
    ShowStatus(own.empty() ? fallback : own, false);
    return 0;
}

void CDialogWriterForU812ICPWriter::SpeechProgress(uint64_t done, uint64_t total, int& lastShown) {
    const int percent =
        total == 0 ? 100 : static_cast<int>(std::min<uint64_t>(done, total) * 100 / total);
    if (percent == 0 || percent == 100 || percent >= lastShown + 5) {
        if (percent != lastShown)
            ShowProgress(percent);
        lastShown = percent;
    }
}

int CDialogWriterForU812ICPWriter::RunUZWUpdateResource(const std::string& path, uint32_t projectId,
                                                        uint32_t chipPdid) {
    return SpeechFrame("RunUZWUpdateResource", "Open Device Fail.", [&]() -> int {
        IcpBoardReadings readings;
        const IcpBoardInformation board = ReadIcpBoard(readings);
        {
            std::lock_guard<std::mutex> guard(stateMutex_);
            state_.Board = board;
        }
        std::vector<uint8_t> file;
        if (!LoadSpeechFile(path, true, "Can't read file data.", file))
            return 0;
        std::vector<uint64_t> offsets;
        const ResourceFileCheck check = CheckResourceFile(file, offsets);
        if (check == ResourceFileCheck::ChecksumMissing ||
            check == ResourceFileCheck::ChecksumWrong) {
            ShowStatus(ResourceFileText(check), false);
            return 0;
        }
        ShowStatus("Check file data checksum success.");
        if (check != ResourceFileCheck::Ok) {
            ShowStatus(ResourceFileText(check), false);
            return 0;
        }
        // Every segment is checked before the first is written, so a damaged
        // segment never leaves the chip with only the ones before it.
        // No board answered: its size is not known, so no segment is held
        // against it (the chip refuses what does not fit).
        const uint32_t boardSize = board.BoardSize;
        bool skipped = false;
        std::vector<SpeechSegment> segments;
        for (size_t s = 0; s < offsets.size(); ++s) {
            SpeechSegment segment;
            if (!ReadSegmentHeader(file, offsets[s], segment)) {
                ShowStatus("Read ISP segment data header size no match.", false);
                return 0;
            }
            if (boardSize != 0 && segment.size > boardSize) {
                // Not in the file's own texts, but the operator must know that
                // a segment of the file was left out.
                Console(
                    StrFormat("%s Segment %u (ISPAddress:0x%X, Size:0x%X) is larger than the "
                              "board (0x%X bytes) and is not written. %s",
                              "Error:", static_cast<unsigned>(s), segment.address, segment.size,
                              boardSize, "\r\n"));
                skipped = true;
                continue;
            }
            if (!SegmentDataInFile(file, segment)) {
                ShowStatus("Read ISP segment data size no match.", false);
                return 0;
            }
            const auto data = std::span<const uint8_t>(file).subspan(
                static_cast<size_t>(segment.dataOffset), segment.size);
            if (speech::Sum16(data) != segment.sum) {
                ShowStatus("ISP segment data check checksum fail.", false);
                return 0;
            }
            ShowStatus("ISP segment data check checksum success.");
            if (segment.size == 0) {
                // Nothing to write: the chip keeps what it holds there.
                ShowStatus(StrFormat("Segment %u (ISPAddress:0x%X) is empty: nothing is written.",
                                     static_cast<unsigned>(s), segment.address));
                continue;
            }
            segments.push_back(segment);
        }
        for (const SpeechSegment& segment : segments) {
            const uint32_t address = segment.address;
            const uint32_t size = segment.size;
            const uint16_t segmentSum = segment.sum;
            // Whole pages; the bytes past the segment's end are erased ones.
            const uint32_t pages = (size + speech::kPageSize - 1) / speech::kPageSize;
            std::vector<uint8_t> image(static_cast<size_t>(pages) * speech::kPageSize, 0xFF);
            std::memcpy(image.data(), &file[segment.dataOffset], size);
            const uint32_t imageProject = LoadBE32(&image[0]);
            const uint32_t imagePdid = LoadBE32(&image[4]);
            if (imageProject == projectId && imagePdid == chipPdid)
                ShowStatus(StrFormat("read binary file Project ID(0x%.8X) and Chip PDID(0x%.8X).",
                                     imageProject, imagePdid));
            else
                ShowStatus(
                    "read binary file Project ID and Chip PDID is no match with current project, "
                    "maybe update resource fail");
            ShowStatus(
                StrFormat("Read update resource information success(ISPAddress:0x%X, "
                          "Size:0x%X).",
                          address, size));
            icp_.ISPWakeUp();
            ShowStatus("Wake up UZW chip.");
            if (icp_.ISPWriteStart(imageProject, imagePdid) != 1) {
                ShowStatus(StrFormat("Run UZW ISP write start fail.(Project ID:%.8X, Chip "
                                     "PDID:%.8X)",
                                     imageProject, imagePdid),
                           false);
                return 0;
            }
            int lastShown = -1;
            SpeechProgress(0, size, lastShown);
            std::vector<uint8_t> readBack(speech::kPageSize);
            for (uint32_t p = 0; p < pages; ++p) {
                const uint32_t offset = p * speech::kPageSize;
                const uint8_t* page = image.data() + offset;
                if (icp_.ISPWritePage(address + offset, page) != 1)
                    return SpeechFailed("Run UZW ISP write page fail.");
                if (icp_.ISPReadPage(address + offset, readBack.data()) != 1)
                    return SpeechFailed("Run UZW ISP read page fail.");
                if (std::memcmp(page, readBack.data(), speech::kPageSize) != 0) {
                    ShowStatus(
                        "Run UZW ISP read page fail, file buffer is not equal to read "
                        "buffer.",
                        false);
                    return 0;
                }
                SpeechProgress(static_cast<uint64_t>(offset) + speech::kPageSize, size, lastShown);
                if (Interrupted()) {
                    ShowStatus(kInterruptText, false);
                    return 0;
                }
            }
            ShowStatus("Run UZW ISP update resource all page success.");
            if (icp_.ISPWriteEnd() != 1) {
                ShowStatus("Run UZW ISP write end fail.", false);
                return 0;
            }
            ShowStatus("Run UZW ISP write end success.");
            if (icp_.ISPChecksum(static_cast<uint8_t>(segmentSum >> 8),
                                 static_cast<uint8_t>(segmentSum)) != 1)
                return 0;
            ShowStatus("Run UZW ISP check checksum command success.");
        }
        return skipped ? 0 : 1;
    });
}

}  // namespace bw
