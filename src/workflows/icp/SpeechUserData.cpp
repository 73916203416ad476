// The user data of a UZW speech chip (a small space beside its resources),
// where a resource lives, and raw speech-chip commands for a line's test
// station.
#include <algorithm>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"
#include "workflows/icp/IcpPageParts.h"
#include "writers/icp/SpeechFrames.h"

namespace bw {

using namespace icp_page;

namespace {
// Status text for the three user-data frames when the dongle will not open; the resource and
// command frames pass "Open Device Fail." instead.
constexpr const char* kOpenFail = "Open device fail.";
}  // namespace

// Runs inside SpeechFrame, which takes the device lock and opens and closes the dongle around the
// body. The body asks the chip where its user space is and how large it is, and refuses data
// longer than that space. It then brackets the write with the partial-start and write-end
// commands. Last, the chip checks the 16-bit sum of the bytes.
int CDialogWriterForU812ICPWriter::SaveUserData(const uint8_t* data, uint32_t length) {
    return SpeechFrame("SaveUserData", kOpenFail, [&]() -> int {
        icp_.ISPWakeUp();
        CU812OnlineICPCmd::SpeechArea area;
        if (icp_.ISPGetUserSpaceInformation(area) != 1)
            return SpeechFailed("Run UZW ISP get user space Information fail");
        if (length > area.space) {
            ShowStatus(StrFormat("Save user data size is too large (Space Size: 0x%X, Data Size: "
                                 "0x%X)",
                                 area.space, length),
                       false);
            return 0;
        }
        if (icp_.ISPWritePartialStart() != 1) {
            ShowStatus("Run ISP write partial start fail.", false);
            return 0;
        }
        // All four write and read failures say "Verify data fail" with the piece's address and
        // size. WriteSpeechArea's failure path then adds the chip command's own text as an
        // "Error:" console line. The backup text names only the address.
        static const SpeechWriteTexts kTexts{
            "Call ISP Write Partial Backup Fail (Address: 0x%X)",
            "Verify data fail(Address: 0x%X, Size: 0x%X)",
            "Verify data fail(Address: 0x%X, Size: 0x%X)",
            "Verify data fail(Address: 0x%X, Size: 0x%X)",
            "Verify data fail(Address: 0x%X, Size: 0x%X)",
        };
        // A first-piece size of 0 skips the leading partial piece. Writing therefore starts with
        // whole pages at area.address, and only a tail shorter than a page goes as a backed-up
        // partial piece. With P the page size, 2P+5 bytes are written as two pages and then a
        // 5-byte piece.
        if (!WriteSpeechArea(area.address, data, length, 0, kTexts))
            return 0;
        if (icp_.ISPWriteEnd() != 1) {
            ShowStatus("Run ISP write end fail.", false);
            return 0;
        }
        // The sum is taken over the caller's bytes, not over a read-back. It is sent high byte
        // first. A failing checksum command returns 0 without a status of its own here.
        const uint16_t sum = speech::Sum16(std::span<const uint8_t>(data, length));
        if (icp_.ISPChecksum(static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)) != 1)
            return 0;
        ShowStatus("Run UZW ISP check checksum success.");
        return 1;
    });
}

// `out` is cleared before the frame runs, so every failure leaves it empty. It is replaced only at
// the end of a successful body.
int CDialogWriterForU812ICPWriter::LoadUserData(uint32_t count, std::vector<uint8_t>& out) {
    out.clear();
    return SpeechFrame("LoadUserData", kOpenFail, [&]() -> int {
        icp_.ISPWakeUp();
        CU812OnlineICPCmd::SpeechArea area;
        if (icp_.ISPGetUserSpaceInformation(area) != 1)
            return SpeechFailed("Run UZW ISP get user space Information fail");
        if (area.space == 0) {
            ShowStatus("Space Size is 0", false);
            return 0;
        }
        if (icp_.ISPWritePartialStart() != 1) {
            ShowStatus("Run ISP write partial start fail.", false);
            return 0;
        }
        // The read is capped at the user space. A count of 0 reads nothing, still sends write-end,
        // and succeeds with an empty `out`.
        const uint32_t n = std::min(count, area.space);
        std::vector<uint8_t> bytes(n);
        uint32_t done = 0;
        // Whole pages are read first, then one partial read for the remainder. The reads sit
        // between partial-start and write-end, as the writes do in SaveUserData.
        while (n - done >= speech::kPageSize) {
            if (icp_.ISPReadPage(area.address + done, bytes.data() + done) != 1)
                return SpeechFailed("Run UZW ISP read page fail.");
            done += speech::kPageSize;
        }
        if (n > done &&
            icp_.ISPReadPartial(area.address + done, bytes.data() + done, n - done) != 1)
            return SpeechFailed("Run UZW ISP read partial fail.");
        if (icp_.ISPWriteEnd() != 1) {
            ShowStatus("Run ISP write end fail.", false);
            return 0;
        }
        out = std::move(bytes);
        return 1;
    });
}

// `address` and `size` are assigned only after the chip has answered, so on failure they keep the
// caller's values.
int CDialogWriterForU812ICPWriter::GetUserDataInformation(uint32_t& address, uint32_t& size) {
    return SpeechFrame("GetUserDataInformation", kOpenFail, [&]() -> int {
        ShowStatus("Start to get user data information");
        icp_.ISPWakeUp();
        CU812OnlineICPCmd::SpeechArea area;
        if (icp_.ISPGetUserSpaceInformation(area) != 1)
            return SpeechFailed("Run UZW ISP get user space Information fail");
        address = area.address;
        size = area.space;
        ShowStatus(StrFormat("Address:0x%X,Size:0x%X", address, size));
        return 1;
    });
}

// The index travels as 16 bits, so a larger one is refused before any command is sent. The three
// possible failures share one status text.
int CDialogWriterForU812ICPWriter::GetResourceDataInformation(uint32_t index, uint32_t& address,
                                                              uint32_t& space) {
    return SpeechFrame("GetResourceDataInformation", "Open Device Fail.", [&]() -> int {
        icp_.ISPWakeUp();
        CU812OnlineICPCmd::SpeechArea area;
        if (index > 0xFFFF || icp_.ISPReadResourceIndex(static_cast<uint16_t>(index)) != 1 ||
            icp_.ISPReadResourceInformation(area) != 1) {
            ShowStatus("Call ISP Read Resource Index Fail.", false);
            return 0;
        }
        address = area.address;
        space = area.space;
        ShowStatus(StrFormat("Resource Index %d: ISP Address:0x%X, Space Size:0x%X", index, address,
                             space));
        return 1;
    });
}

// Frames whose first byte is a multi-play opcode go to the multi-play command, which returns no
// reply bytes. For those, reply[0] is set to kAccepted on success when the caller gave room for
// it. Every other frame, including an empty one, goes to the two-wire command, which fills
// `reply`. Only a command result of exactly 1 counts as success.
int CDialogWriterForU812ICPWriter::RunUZWCmdTwoWire(const uint8_t* frame, uint32_t length,
                                                    uint8_t* reply, uint32_t replyLength) {
    return SpeechFrame("RunUZWCmdTwoWire", "Open Device Fail.", [&]() -> int {
        uint32_t r = 0;
        if (length > 0 && (frame[0] == speech::kMultiPlay || frame[0] == speech::kMultiPlay2B)) {
            r = icp_.RunUZWCmdMultiplay(frame, length);
            if (r == 1 && replyLength > 0)
                reply[0] = speech::kAccepted;
        } else {
            r = icp_.RunUZWCmdTwoWire(frame, length, reply, replyLength);
        }
        GetLogger()->Log("%s: result 0x%X", kLogTrace, Fn("RunUZWCmdTwoWire").c_str(), r);
        return r == 1 ? 1 : 0;
    });
}

int CDialogWriterForU812ICPWriter::RunUZWCmdOneWire(uint8_t pullLevel, const uint8_t* frame,
                                                    uint32_t length) {
    return SpeechFrame("RunUZWCmdOneWire", "Open Device Fail.", [&]() -> int {
        uint32_t r = icp_.RunUZWCmdOneWire(pullLevel, frame, length);
        GetLogger()->Log("%s: result 0x%X", kLogTrace, Fn("RunUZWCmdOneWire").c_str(), r);
        return r == 1 ? 1 : 0;
    });
}

int CDialogWriterForU812ICPWriter::RunUZWCmdOneWireMultiplay(uint8_t pullLevel,
                                                             const uint8_t* frame,
                                                             uint32_t length) {
    return SpeechFrame("RunUZWCmdOneWireMultiplay", "Open Device Fail.", [&]() -> int {
        uint32_t r = icp_.RunUZWCmdOneWireMultiplay(pullLevel, frame, length);
        GetLogger()->Log("%s: result 0x%X", kLogTrace, Fn("RunUZWCmdOneWireMultiplay").c_str(), r);
        return r == 1 ? 1 : 0;
    });
}

}  // namespace bw
