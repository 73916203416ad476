// Upload (read-back) of the ICP writer page: the chip's flash or SPI flash
// (online ICP dongle or ICE library) or the offline writer's two SPI flashes
// into a file. Every block is read twice and must read the same both times.
// A failed or refused upload never leaves a file at the target
// that could pass for a good read-back: the data go to a new file beside the
// target, which is renamed into place only when every block was read and
// written; an existing file at the target stays as it was until then.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <vector>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Paths.h"
#include "platform/PendingFile.h"
#include "platform/StopSignals.h"
#include "platform/SystemError.h"
#include "workflows/ReadTwice.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"
#include "workflows/icp/IcpPageParts.h"

namespace bw {

using namespace icp_page;
using platform::Clock;

namespace {

// Upper bounds of start+size for the offline writer. This one is used for the second SPI flash
// (first choice) and the next for the first SPI flash (second choice).
constexpr uint32_t kOfflineSpi2Limit = 0x400000;
constexpr uint32_t kOfflineSpi1Limit = 0x2000000;
// Shown when bit 0 of the chip's config word reads as 0.
constexpr const char* kLockedText = "Forbidden: The targe chip option setting is locked to access.";

// Opens the dongle of an upload (online ICP or offline commands). A dongle
// another run holds is said as every run says it, with which one in `note`;
// a missing one with what was looked for.
template <typename Commands>
bool OpenDongle(Commands& commands, int& icpInterface, std::string& text, std::string& note) {
    // Cleared first so that a note from an earlier open is never shown for this one.
    note.clear();
    if (commands.OpenDevice() != 1) {
        DongleOpenFailure(commands.link(), "Open Devie Fail!!!", text, note);
        return false;
    }
    // The transport mode is recorded only when the open succeeded.
    icpInterface = static_cast<int>(commands.transportMode());
    return true;
}

}  // namespace

// Only stores the options and queues kCmdUpload under StartLock; the upload itself runs later
// through UploadDispatcher. The extension is compared in lower case: "dump.BIN" is kept as it is,
// while "dump" becomes "dump.bin". A name with any other extension also gets ".bin" appended.
void CDialogWriterForU812ICPWriter::OnUpload(const IcpRunOptions& options) {
    std::lock_guard<std::mutex> lock(StartLock);
    IcpRunOptions o = options;
    // The chosen name gets ".bin" unless it already ends so (in any case).
    std::string extension = platform::ExtensionOf(o.UploadPath);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".bin")
        o.UploadPath += ".bin";
    SetRunOptions(o);
    PendingCommand.store(kCmdUpload);
}

// Read under stateMutex_ because the board is stored from another run. A value of 0 means the size
// is not known.
uint32_t CDialogWriterForU812ICPWriter::boardSize() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return state_.Board.BoardSize;
}

std::string CDialogWriterForU812ICPWriter::UnknownBoardSizeText() const {
    // A board size of 0 is no size: nothing is read against it.
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The recorded board problem is used only while no size is known. Otherwise the generic text
    // is returned.
    if (!state_.Board.BoardSize && !state_.BoardProblem.empty())
        return state_.BoardProblem + " The chip's size is not known.";
    return "No chip board was found, so the chip's size is not known.";
}

// The checks go in a fixed order: dongle held by another run, then no dongle found, then a
// recorded board problem, then a request for /UploadSize. The first that applies decides the text,
// and the dongle cases add the open note as an "Information:" line when there is one.
std::string CDialogWriterForU812ICPWriter::NoBoardSizeLines() const {
    const IcpPageSnapshot s = Snapshot();
    auto line = [](const char* word, const std::string& text) {
        return StrFormat("%s %s %s", word, text.c_str(), "\r\n");
    };
    if (s.DongleHeld)
        return line("Error:", kBusyText) +
               (s.DongleNote.empty() ? std::string() : line("Information:", s.DongleNote));
    if (!s.bFindDongle)
        return line("Error:", "Open Devie Fail!!!") +
               (s.DongleNote.empty() ? std::string() : line("Information:", s.DongleNote));
    if (!s.BoardProblem.empty())
        return line("Error:", s.BoardProblem);
    return line("Error:",
                "No chip board was found, so the size to read is not known: give it with "
                "/UploadSize.");
}

int CDialogWriterForU812ICPWriter::UploadDispatcher() {
    return DispatchLocked([this] {
        // Any mode other than the two online ones runs the offline upload.
        switch (m_ICPMode.load()) {
            case kModeOnlineIce:
                return ProcessOnlineICEUploadThread();
            case kModeOnlineIcp:
                return ProcessOnlineICPUploadThread();
            default:
                return ProcessOfflineICPUploadThread();
        }
    });
}

// `close` runs whether or not `open` succeeded. The controls are marked busy for the whole frame
// and released at the end, and the colour is reset to the result. The status shows the text from
// `open` on failure, otherwise the text the body left.
int CDialogWriterForU812ICPWriter::UploadFrame(const char* function,
                                               const std::function<bool(std::string&)>& open,
                                               const std::function<void()>& close,
                                               const std::function<int(std::string&)>& body) {
    auto log = GetLogger();
    const std::string fn = Fn(function);
    log->Log("%s: enter", kLogTrace, fn.c_str());
    if (env_.observer)
        env_.observer->OnControlsBusy(true);
    SetColour(kStatusColourOk);
    std::string text;
    int result = 0;
    // Cleared before `open` because OpenDongle writes the note here; a note from an earlier run
    // would otherwise show.
    openNote_.clear();
    if (!open(text)) {
        ShowStatus(text, false);
        if (!openNote_.empty())
            Console(StrFormat("%s %s %s", "Information:", openNote_.c_str(), "\r\n"));
    } else {
        // Any body result other than 1 counts as failure.
        result = body(text) == 1 ? 1 : 0;
        HideProgress();
        ShowStatus(text, result == 1);
    }
    close();
    HideProgress();
    SetColour(result == 1 ? kStatusColourOk : kStatusColourFail);
    if (env_.observer)
        env_.observer->OnControlsBusy(false);
    log->Log("%s: exit %d", kLogTrace, fn.c_str(), result);
    return result;
}

std::string CDialogWriterForU812ICPWriter::UploadRangeRefusal(uint32_t limit) const {
    // The end is computed in 64 bits so that start+size cannot wrap past 32 bits. An end equal to
    // the limit is allowed. With start 0x3FF000, size 0x2000 and limit 0x400000, the end is
    // 0x401000, which is refused, and the text shows 0x00401000. An end above 32 bits is shown as
    // 0xFFFFFFFF.
    const uint64_t end = uint64_t(options_.UploadStart) + options_.UploadSize;
    if (end <= limit)
        return {};
    return StrFormat(
        "Forbidden: You are access from targe chip size [0x%08X], but the chip real size "
        "[0x%08X]",
        static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFull)), limit);
}

int CDialogWriterForU812ICPWriter::UploadToFile(
    const std::function<bool(uint8_t*, uint32_t, uint32_t)>& read, const char* readFailed,
    std::string& text) {
    const std::string& path = options_.UploadPath;
    // Data go to a pending file beside the target. Every early return below skips Commit, so the
    // target is left as it was.
    platform::PendingFile file(path);
    if (!file.open()) {
        GetLogger()->Log("%s: %s: %s", kLogError, Fn("UploadToFile").c_str(), path.c_str(),
                         platform::LastSystemErrorText().c_str());
        text = StrFormat("Create File to %s Fail!!!", path.c_str());
        return 0;
    }
    ShowStatus("Upload data to file");
    ShowProgress(0);
    const uint32_t total = options_.UploadSize;
    std::vector<uint8_t> block(kBlockSize);
    std::vector<uint8_t> again(kBlockSize);
    for (uint32_t done = 0; done < total;) {
        // The last block may be shorter: 2.5 blocks are read as two full blocks and one half
        // block.
        const uint32_t n = std::min(kBlockSize, total - done);
        const uint32_t address = options_.UploadStart + done;
        // ReadTwice reads the range into `block` and again into `again`. Only Same lets the bytes
        // be written, and a Differ result is also logged and echoed to the console.
        const TwiceRead got = ReadTwice(read, block.data(), again, n, address);
        if (got != TwiceRead::Same) {
            if (got == TwiceRead::Differ) {
                const std::string why = ReadsDifferText(n, address);
                Console(StrFormat("%s %s %s", "Error:", why.c_str(), "\r\n"));
                GetLogger()->Log("%s: %s", kLogError, Fn("UploadToFile").c_str(), why.c_str());
            }
            text = readFailed;
            return 0;
        }
        if (!file.Write(block.data(), n)) {
            text = "Flash Write Middle File Fail!!!";
            return 0;
        }
        done += n;
        // Computed in 64 bits because done*100 overflows 32 bits for sizes above about 42 MB.
        // Division by total happens only inside the loop, so a size of 0 never divides.
        ShowProgress(static_cast<int>(uint64_t(done) * 100 / total));
        // Uploads do not listen to the external interrupt, but a stop signal
        // to the process ends them like a run (and leaves no file).
        if (platform::StopSignals::Received() != 0) {
            text = kInterruptText;
            return 0;
        }
    }
    // Commit is the single point where the new file takes the target's place. A size of 0 reaches
    // it with no block read.
    if (!file.Commit()) {
        GetLogger()->Log("%s: %s: %s", kLogError, Fn("UploadToFile").c_str(), path.c_str(),
                         platform::LastSystemErrorText().c_str());
        text = StrFormat("Create File to %s Fail!!!", path.c_str());
        return 0;
    }
    text = StrFormat("Store File to %s Success!!!", path.c_str());
    return 1;
}

int CDialogWriterForU812ICPWriter::UploadWithin(
    uint32_t limit, const std::function<bool(uint8_t*, uint32_t, uint32_t)>& read,
    const char* readFailed, std::string& text) {
    // The range is refused before the file is created, so a refusal leaves nothing behind.
    text = UploadRangeRefusal(limit);
    if (!text.empty())
        return 0;
    Clock::Sleep(1000);
    return UploadToFile(read, readFailed, text);
}

int CDialogWriterForU812ICPWriter::ProcessOnlineICPUploadThread() {
    auto open = [this](std::string& text) {
        return OpenDongle(icp_, IcpInterface, text, openNote_);
    };
    auto body = [this](std::string& text) {
        // The online ICP path uploads only the chip's flash (first choice). Any other choice ends
        // with the create-fail text.
        if (options_.UploadFirstChoice != 1) {
            text = StrFormat("Create File to %s Fail!!!", options_.UploadPath.c_str());
            return 0;
        }
        uint8_t config[4];
        // Bit 0 of the config word, read little-endian at kConfigAddress, clear means locked. If
        // the config read itself fails, the lock check is skipped and the upload goes on.
        if (icp_.UploadICP(config, 4, CU812OnlineICPCmd::kConfigAddress) == 1 &&
            (LoadLE32(config) & 1) == 0) {
            text = kLockedText;
            return 0;
        }
        // Without a known board size there is no limit to check the range against, so nothing is
        // read.
        if (boardSize() == 0) {
            text = UnknownBoardSizeText();
            return 0;
        }
        return UploadWithin(
            boardSize(),
            [this](uint8_t* d, uint32_t n, uint32_t a) { return icp_.UploadICP(d, n, a) == 1; },
            "Flash Read Fail!!!", text);
    };
    return UploadFrame(
        "ProcessOnlineICPUploadThread", open, [this] { icp_.CloseDevice(); }, body);
}

int CDialogWriterForU812ICPWriter::ProcessOnlineICEUploadThread() {
    auto open = [this](std::string& text) {
        // The boards that carry a chip of another item open with that item.
        struct Row {
            const char* a;
            const char* b;
            const char* item;
        };
        // Boards whose part number matches column a or b connect as the item in the third column;
        // all others use the selected chip's name.
        static const Row kItems[] = {{"U812H333", "UZW333H", "U812H533"},
                                     {"U812H334", "UZW334H", "U812H233"},
                                     {"U812K334", "UZW334K", "U812K404"}};
        std::string item = chip().ChipName;
        for (const Row& r : kItems)
            if (BoardPartNumber == r.a || BoardPartNumber == r.b)
                item = r.item;
        if (ice_.Connect(item) != 1) {
            text = "Open Devie Fail!!!";
            return false;
        }
        return true;
    };
    auto body = [this](std::string& text) {
        if (options_.UploadFirstChoice == 1) {
            uint32_t config = 0;
            if (ice_.ReadConfig(config) == 1 && (config & 1) == 0) {
                text = kLockedText;
                return 0;
            }
            if (boardSize() == 0) {
                text = UnknownBoardSizeText();
                return 0;
            }
            return UploadWithin(
                boardSize(),
                [this](uint8_t* d, uint32_t n, uint32_t a) { return ice_.ReadFlash(d, n, a) == 1; },
                "Flash Read Fail!!!", text);
        }
        // The SPI flash read goes straight to UploadToFile, with no range limit checked.
        if (options_.UploadSecondChoice == 1) {
            return UploadToFile([this](uint8_t* d, uint32_t n,
                                       uint32_t a) { return ice_.ReadSPIFlash(d, n, a) == 1; },
                                "SPIFlash Read Fail!!!", text);
        }
        text = StrFormat("Create File to %s Fail!!!", options_.UploadPath.c_str());
        return 0;
    };
    return UploadFrame(
        "ProcessOnlineICEUploadThread", open, [this] { ice_.Disconnect(); }, body);
}

int CDialogWriterForU812ICPWriter::ProcessOfflineICPUploadThread() {
    auto open = [this](std::string& text) {
        return OpenDongle(offline_, IcpInterface, text, openNote_);
    };
    auto body = [this](std::string& text) {
        // The transport is decided once, before reading. The first SPI flash is then read with the
        // HID or the mass-storage command for every block.
        const bool hid = offline_.transportMode() == kIcpTransportHid;
        // Neither offline choice checks a lock bit or the board size; only the fixed limits bound
        // the range.
        if (options_.UploadFirstChoice == 1) {
            return UploadWithin(
                kOfflineSpi2Limit,
                [this](uint8_t* d, uint32_t n, uint32_t a) { return ReadOfflineSpi2(d, n, a); },
                "Second SPIFlash Read Fail!!!", text);
        }
        if (options_.UploadSecondChoice == 1) {
            return UploadWithin(
                kOfflineSpi1Limit,
                [this, hid](uint8_t* d, uint32_t n, uint32_t a) {
                    return (hid ? offline_.HidReadSPIFlash1(d, n, a)
                                : offline_.MassReadSPIFlash1(d, n, a)) == 1;
                },
                "First SPIFlash Read Fail!!!", text);
        }
        text = StrFormat("Create File to %s Fail!!!", options_.UploadPath.c_str());
        return 0;
    };
    return UploadFrame(
        "ProcessOfflineICPUploadThread", open, [this] { offline_.CloseDevice(); }, body);
}

}  // namespace bw
