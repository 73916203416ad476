// The ICP dongle's replies, over mass storage (short queries, bulk reads and
// writes) or HID (feature responses, input and output reports), into both ICP
// command classes, the page accessor above them and the speech-chip relay.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzDevices.h"
#include "writers/icp/U812OfflineICPCmd.h"
#include "writers/icp/U812OnlineICPCmd.h"

namespace {

using namespace bw;
using bw::fuzz::Require;
using bw::fuzz::TransferLength;

// The limit handed to TransferLength for firmware and SPI flash buffers; page transfers use 0x400
// and speech pieces 0 to 600 bytes.
constexpr uint32_t kMaxTransfer = 0x9000;

// Result codes allowed for an operation over mass storage.
bool IsMassCode(uint32_t r) {
    return r == kTransportOk || r == kTransportBadArgument || r == kTransportCallFailed ||
           r == kTransportOverrun;
}
// Result codes allowed for an operation over HID.
bool IsHidCode(uint32_t r) {
    return r == kTransportOk || r == kHidRequestNotSent || r == kHidResponseMismatch ||
           r == kHidReadFailed || r == kHidWriteFailed;
}
// The speech-chip codes beside the transport ones.
bool IsSpeechCode(uint32_t mode, uint32_t r) {
    using C = CU812OnlineICPCmd;
    // Any of the speech-chip codes is accepted whatever the mode.
    for (uint32_t code :
         {C::kSpeechEchoWrong, C::kSpeechNotAccepted, C::kSpeechReadParameter,
          C::kSpeechStatusCheck, C::kSpeechBusy, C::kSpeechNotReady, C::kSpeechDataCheck,
          C::kSpeechChecksum, C::kSpeechInformation, C::kSpeechEchoQuery, C::kSpeechUserSpace})
        if (r == code)
            return true;
    // Besides the speech codes, 0, kTransportBadArgument and every mass-storage and HID code are
    // accepted, whatever the mode.
    return r == 0 || r == kTransportBadArgument || IsMassCode(r) || IsHidCode(r) ||
           (mode == kIcpTransportNone && r == 0);
}

// The codes an operation of the chosen transport may give (0: nothing open).
bool IsCode(uint32_t mode, uint32_t r) {
    // mode is the transport the command reported at the start of the step.
    if (mode == kIcpTransportMass)
        return IsMassCode(r);
    if (mode == kIcpTransportHid)
        return IsHidCode(r);
    // With no transport open, an operation must give 0.
    return r == 0;
}

// A bulk read that succeeded got every byte it asked for.
void CheckRead(fuzz::DeviceScript& script, uint32_t mode, uint32_t result) {
    // Only mass-storage successes are checked; HID reads and failed reads pass without the
    // short-read test.
    if (mode == kIcpTransportMass && result == kTransportOk)
        Require(!script.shortRead);
}

// Drives the online command through up to 48 steps chosen by the input: open, close, queries, bulk
// transfers, speech-chip relay, and page upload and download.
void RunOnline(fuzz::DeviceScript& script, CU812OnlineICPCmd& cmd, RecordingPrompt& prompt) {
    FuzzedDataProvider& in = script.in;
    std::string text;
    uint32_t value = 0;
    std::vector<uint8_t> buffer;
    for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) {
        // Read before each step; an open or close in an earlier step changes it for the steps that
        // follow.
        const uint32_t mode = cmd.transportMode();
        // Value 12 uploads and value 13 falls to the default, which downloads.
        switch (in.ConsumeIntegralInRange(0, 17)) {
            case 0:
                // OpenDevice must give 0 or 1.
                Require(cmd.OpenDevice() <= 1);
                break;
            case 1:
                cmd.CloseDevice();
                break;
            case 2:
                Require(IsCode(mode, cmd.GetFirmwareVersion(text, value)));
                break;
            case 3:
                Require(IsCode(mode, cmd.GetCID(value)));
                break;
            case 4:
                Require(IsCode(mode, cmd.GetPDID(value)));
                break;
            case 5: {
                uint32_t r = cmd.EraseWholeChip();
                // Erase may also report that its request was not sent.
                Require(IsCode(mode, r) || r == CU812OnlineICPCmd::kEraseRequestNotSent);
                break;
            }
            case 6:
                // Any 32-bit value; the result must be 0 or 1.
                Require(cmd.QueryStatus(in.ConsumeIntegral<uint32_t>()) <= 1);
                break;
            case 7:
            // Ops 7 and 8 do the same read, so memory reads come up twice as often as any single
            // other op.
            case 8: {
                buffer.assign(TransferLength(in, kMaxTransfer), 0);
                const uint32_t address = in.ConsumeIntegral<uint32_t>();
                script.shortRead = false;
                uint32_t r =
                    cmd.ReadMemory(buffer.data(), static_cast<uint32_t>(buffer.size()), address);
                // ReadMemory gives 0 or 1, not a transport code; 1 is mapped to kTransportOk so
                // that CheckRead applies its short-read rule.
                Require(r <= 1);
                CheckRead(script, mode, r == 1 ? kTransportOk : 0);
                // Half the time, the bytes just read are written back to the same address, and
                // that write must also give 0 or 1.
                if (in.ConsumeBool())
                    Require(cmd.WriteMemory(buffer.data(), static_cast<uint32_t>(buffer.size()),
                                            address) <= 1);
                break;
            }
            case 9: {
                buffer.assign(TransferLength(in, kMaxTransfer), 0);
                // Cleared so that only this firmware read can set it.
                script.shortRead = false;
                uint32_t r = cmd.ReadFirmware(buffer.data(), static_cast<uint32_t>(buffer.size()));
                Require(IsCode(mode, r));
                CheckRead(script, mode, r);
                break;
            }
            case 10:
                // TransferLength sizes the firmware write, with the buffer filled with 0x5A.
                buffer.assign(TransferLength(in, kMaxTransfer), 0x5A);
                Require(IsCode(
                    mode, cmd.WriteFirmware(buffer.data(), static_cast<uint32_t>(buffer.size()))));
                break;
            case 11:
                Require(IsCode(mode, cmd.FinishFirmwareUpdate()));
                break;
            case 14: {
                uint8_t status = 0;
                Require(IsSpeechCode(mode, cmd.ISPReadStatus(status)));
                Require(cmd.ISPWaitNotBusy() <= 1);
                // Wake-up must give 1 whatever the dongle replied.
                Require(cmd.ISPWakeUp() == 1);
                break;
            }
            case 15: {
                // A page or a partial piece; a read that passed its check
                // byte holds bytes that add up with it.
                const uint32_t n = in.ConsumeBool() ? 512 : in.ConsumeIntegralInRange(0, 600);
                buffer.assign(n, 0);
                const uint32_t address = in.ConsumeIntegral<uint32_t>();
                // The page read takes no length, so it always gets the 512-byte buffer.
                uint32_t r = n == 512 ? cmd.ISPReadPage(address, buffer.data())
                                      : cmd.ISPReadPartial(address, buffer.data(), n);
                Require(IsSpeechCode(mode, r));
                // A success needs a length from 1 to 512; for example, n of 0 or 513 must not
                // return 1.
                Require(r != 1 || (n > 0 && n <= 512));
                break;
            }
            case 16: {
                CU812OnlineICPCmd::SpeechArea area;
                // Either query fills the same area struct.
                uint32_t r = in.ConsumeBool() ? cmd.ISPReadResourceInformation(area)
                                              : cmd.ISPGetUserSpaceInformation(area);
                Require(r == 1 || r == CU812OnlineICPCmd::kSpeechInformation ||
                        r == CU812OnlineICPCmd::kSpeechUserSpace);
                // Both fields must stay within 24 bits, whatever the dongle replied.
                Require(area.space <= 0xFFFFFF && area.address <= 0xFFFFFF);
                break;
            }
            case 17: {
                const uint32_t n = in.ConsumeIntegralInRange(0, 600);
                buffer.assign(n, 0x5A);
                const uint32_t address = in.ConsumeIntegral<uint32_t>();
                uint8_t reply[16] = {};
                uint32_t r = 0;
                // Relay lengths are capped per command: 20 bytes two-wire, 40 multiplay and 16
                // one-wire.
                switch (in.ConsumeIntegralInRange(0, 4)) {
                    case 0:
                        // Exactly 512 bytes goes to the page write; any other length goes to the
                        // partial write.
                        r = n == 512 ? cmd.ISPWritePage(address, buffer.data())
                                     : cmd.ISPWritePartial(address, buffer.data(), n);
                        break;
                    case 1:
                        r = cmd.RunUZWCmdTwoWire(buffer.data(), std::min<uint32_t>(n, 20), reply,
                                                 in.ConsumeIntegralInRange(0, 17));
                        break;
                    case 2:
                        // Both checksum bytes come from the input, whether or not they match
                        // anything written.
                        r = cmd.ISPChecksum(in.ConsumeIntegral<uint8_t>(),
                                            in.ConsumeIntegral<uint8_t>());
                        break;
                    case 3:
                        r = cmd.RunUZWCmdMultiplay(buffer.data(), std::min<uint32_t>(n, 40));
                        break;
                    default:
                        r = cmd.RunUZWCmdOneWire(1, buffer.data(), std::min<uint32_t>(n, 16));
                        break;
                }
                Require(IsSpeechCode(mode, r));
                break;
            }
            case 12: {
                buffer.assign(TransferLength(in, 0x400), 0);
                // Page upload of a buffer sized by TransferLength with 0x400 as its limit, at any
                // 32-bit value; its result is not checked.
                cmd.UploadICP(buffer.data(), static_cast<uint32_t>(buffer.size()),
                              in.ConsumeIntegral<uint32_t>());
                break;
            }
            default: {
                buffer.assign(TransferLength(in, 0x400), 0xA5);
                // Read-back is toggled on each call, so downloads run through the page accessor
                // both with and without it.
                cmd.pageAccessor().SetReadBack(in.ConsumeBool());
                // The address comes before the length here, unlike in UploadICP.
                cmd.DownloadICP(buffer.data(), in.ConsumeIntegral<uint32_t>(),
                                static_cast<uint32_t>(buffer.size()));
                break;
            }
        }
    }
    // Recorded prompts are dropped before returning.
    prompt.entries.clear();
}

// Drives the offline command for up to 48 steps; each step picks the mass-storage or HID form of
// its call from the transport mode at that moment.
void RunOffline(fuzz::DeviceScript& script, CU812OfflineICPCmd& cmd) {
    FuzzedDataProvider& in = script.in;
    std::string text;
    uint32_t value = 0;
    std::vector<uint8_t> buffer;
    for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) {
        const bool mass = cmd.transportMode() == kIcpTransportMass;
        const int op = in.ConsumeIntegralInRange(0, 7);
        // The address is taken on every step, even by ops that do not use it, so each step's
        // leading bytes are laid out the same way.
        const uint32_t address = in.ConsumeIntegral<uint32_t>();
        switch (op) {
            case 0:
                Require(cmd.OpenDevice() <= 1);
                break;
            case 1: {
                uint32_t r = mass ? cmd.MassGetFirmwareVersion(text, value)
                                  : cmd.HidGetFirmwareVersion(text, value);
                Require(mass ? IsMassCode(r) : IsHidCode(r));
                break;
            }
            case 2: {
                const uint8_t level = in.ConsumeIntegral<uint8_t>();
                uint32_t r = mass ? cmd.MassSetResetLevel(level) : cmd.HidSetResetLevel(level);
                // Over mass storage, a refused reset level is also allowed; the HID form has no
                // such code.
                Require(mass ? IsMassCode(r) || r == CU812OfflineICPCmd::kResetLevelRefused
                             : IsHidCode(r));
                break;
            }
            case 3:
            case 4: {
                buffer.assign(TransferLength(in, kMaxTransfer), 0);
                const auto n = static_cast<uint32_t>(buffer.size());
                script.shortRead = false;
                uint32_t r = op == 3 ? (mass ? cmd.MassReadSPIFlash1(buffer.data(), n, address)
                                             : cmd.HidReadSPIFlash1(buffer.data(), n, address))
                                     : (mass ? cmd.MassReadSPIFlash2(buffer.data(), n, address)
                                             : cmd.HidReadSPIFlash2(buffer.data(), n, address));
                Require(mass ? IsMassCode(r) : IsHidCode(r));
                // A mass-storage read that succeeded must not have come up short.
                if (mass && r == kTransportOk)
                    Require(!script.shortRead);
                break;
            }
            case 5:
            case 6: {
                buffer.assign(TransferLength(in, kMaxTransfer), 0x3C);
                const auto n = static_cast<uint32_t>(buffer.size());
                uint32_t r = op == 5 ? (mass ? cmd.MassWriteSPIFlash1(buffer.data(), n, address)
                                             : cmd.HidWriteSPIFlash1(buffer.data(), n, address))
                                     : (mass ? cmd.MassWriteSPIFlash2(buffer.data(), n, address)
                                             : cmd.HidWriteSPIFlash2(buffer.data(), n, address));
                Require(mass ? IsMassCode(r) : IsHidCode(r));
                break;
            }
            default:
                // Op 7 closes the device; later steps still choose their calls by transportMode,
                // taking the HID forms unless it reports mass storage.
                cmd.CloseDevice();
                break;
        }
    }
}

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bw::fuzz::NoPauses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::DeviceScript script(in);
    // The dongle's own identity plus two literal vendor and product pairs.
    script.drives = {{CIcpDongleLink::kVendor, CIcpDongleLink::kProduct},
                     {"KORVANE", "USB-ICE V1.1 /B5 extra"},
                     {"Korvane", "M4 BankWriter1.0"}};
    fuzz::InputScsiBus scsi(script);
    // Both buses read from the same script, so replies on either one come from the same input.
    fuzz::InputHidBus hid(script, CIcpDongleLink::kHidVendorId, CIcpDongleLink::kHidProductId);
    DeviceBuses buses{&scsi, &hid, {}, {}};
    std::string console;
    // Console lines from the command are appended to one string for the run.
    auto write = [&console](const std::string& line) { console += line; };

    // One input bit picks the online or the offline command.
    if (in.ConsumeBool()) {
        RecordingPrompt prompt;
        CU812OnlineICPCmd cmd(buses, true, write, "", "", &prompt);
        const uint32_t opened = cmd.OpenDevice();
        // Opening must give 1 exactly when a transport was chosen, and 0 when the mode stays none.
        Require(opened == (cmd.transportMode() != kIcpTransportNone ? 1u : 0u));
        RunOnline(script, cmd, prompt);
    } else {
        CU812OfflineICPCmd cmd(buses, true, write);
        // The offline open's result is not checked; the steps then run in whatever mode the open
        // left.
        cmd.OpenDevice();
        RunOffline(script, cmd);
    }
    return 0;
}
