// The Bank writer boards' replies (version echo at open, version and flash
// identification queries, erase and power-switch answers, bulk reads and
// writes) into the four Bank writer command classes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzDevices.h"
#include "writers/bank/BankWriterM4Cmd.h"
#include "writers/bank/BankWriterOTPCmd.h"
#include "writers/bank/BankWriterProtocol.h"
#include "writers/bank/BankWriterU812Cmd.h"
#include "writers/bank/BankWriterU8EECmd.h"

namespace {

using namespace bw;
using bw::fuzz::Require;
using bw::fuzz::TransferLength;

// The limit handed to TransferLength when sizing the buffer of each board-specific step, so one
// step's buffer is drawn against 0x9000 (36864) bytes.
constexpr uint32_t kMaxTransfer = 0x9000;

// The plain result values that Run accepts from any board's own operation; the two Bank reply
// codes are allowed beside these in Run itself.
bool IsCode(int r) {
    return r == 1 || r == 5 || r == 7 || r == 8;
}

// One bulk operation of a board: `read` says whether it brings data to the
// host, so that a success can be checked against the device's counts.
struct Bulk {
    // True for operations that bring data into the host buffer; only these get the short-read
    // check after a success.
    bool read;
    // The command's return value, checked in Run against IsCode and the two Bank reply codes.
    int result;
};

// Runs the steps common to every board (open, close); `own` runs the board's
// own operation for the other values.
template <typename Cmd, typename Own>
void Run(fuzz::DeviceScript& script, Cmd& cmd, Own own) {
    // Op choices, buffer lengths and addresses are all drawn from the script's own provider.
    FuzzedDataProvider& in = script.in;
    std::vector<uint8_t> buffer;
    // At most 48 steps per input, ending early once the input bytes run out.
    for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) {
        // Values 0 and 1 are shared by every board; 2 to 9 go to the board's lambda, which sends
        // any value it has no case for to its default.
        const int op = in.ConsumeIntegralInRange(0, 9);
        if (op == 0) {
            // OpenDevice's result must match IsOpen: 1 when the device ends up open, 0 when it
            // does not.
            Require(cmd.OpenDevice() == (cmd.IsOpen() ? 1 : 0));
            continue;
        }
        if (op == 1) {
            // Close can come at any step, even with nothing open; later steps then run on a closed
            // device.
            cmd.CloseDevice();
            continue;
        }
        // The buffer is resized on every step and filled with the op value, so each op writes its
        // own pattern; for example, op 4 on the M4 board writes bytes of 4.
        buffer.assign(TransferLength(in, kMaxTransfer), static_cast<uint8_t>(op));
        // Any 32-bit address, neither aligned nor bounded, is passed on to the operation.
        const uint32_t address = in.ConsumeIntegral<uint32_t>();
        // Cleared before the call, so a short read flagged afterwards belongs to this step alone.
        script.shortRead = false;
        Bulk b = own(op, buffer, address);
        // Every board operation must give an IsCode value or one of the two Bank reply codes; any
        // other value fails the run.
        Require(IsCode(b.result) || b.result == kBankEraseReplyWrong ||
                b.result == kBankPowerReplyWrong);
        // A read that returned 1 must have received every byte it asked for.
        if (b.read && b.result == 1)
            Require(!script.shortRead);
    }
}

}  // namespace

// libFuzzer calls this once, before the first input, so NoPauses holds for every run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bw::fuzz::NoPauses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::DeviceScript script(in);
    // The product identities of the four command classes under the Bank writer vendor, plus one
    // literal vendor and product pair.
    script.drives = {{kBankWriterVendor, CBankWriterM4Cmd::kProduct},
                     {kBankWriterVendor, CBankWriterU812Cmd::kProduct},
                     {kBankWriterVendor, CBankWriterU8EECmd::kProduct},
                     {kBankWriterVendor, CBankWriterOTPCmd::kProduct},
                     {"korvane inc", "m4 bankwriter1.0 rev b"}};
    // Only the SCSI bus is given; the buses get no HID bus.
    fuzz::InputScsiBus scsi(script);
    DeviceBuses buses{&scsi, nullptr, {}, {}};
    // text is shared by every version and device-info query in the run.
    std::string text;
    // Buffer length as the uint32_t that the command methods take.
    auto n = [](const std::vector<uint8_t>& b) { return static_cast<uint32_t>(b.size()); };

    // One choice picks the board for the whole input: 0 is M4, 1 is U812, 2 is U8EE and anything
    // else is OTP.
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            CBankWriterM4Cmd cmd(buses);
            Run(script, cmd, [&](int op, std::vector<uint8_t>& b, uint32_t a) -> Bulk {
                uint32_t version = 0;
                switch (op) {
                    case 2:
                        // version is local and never checked; only the result code is.
                        return {false, cmd.GetFirmwareVersion(text, &version)};
                    case 3:
                        return {false, cmd.EraseSPIFlash4K(a)};
                    case 4:
                        return {false, cmd.WriteSPIFlash(b.data(), n(b), a)};
                    default:
                        // Ops 5 to 9 all read on this board, so half of its own steps are reads.
                        return {true, cmd.ReadSPIFlash(b.data(), n(b), a)};
                }
            });
            break;
        }
        case 1: {
            CBankWriterU812Cmd cmd(buses);
            Run(script, cmd, [&](int op, std::vector<uint8_t>& b, uint32_t a) -> Bulk {
                switch (op) {
                    case 2:
                        return {false, cmd.GetFirmwareVersion(text)};
                    case 3:
                        // The low bit of the address picks flash 1 or flash 2; the write and read
                        // cases below still pass the full address.
                        return {false, a & 1 ? cmd.GetSPIFlash1DeviceInfo(text)
                                             : cmd.GetSPIFlash2DeviceInfo(text)};
                    case 4:
                        return {false, a & 1 ? cmd.EraseSPIFlash1() : cmd.EraseSPIFlash2()};
                    case 5:
                        return {false, a & 1 ? cmd.WriteSPIFlash1(b.data(), n(b), a)
                                             : cmd.WriteSPIFlash2(b.data(), n(b), a)};
                    case 6:
                        return {true, a & 1 ? cmd.ReadSPIFlash1(b.data(), n(b), a)
                                            : cmd.ReadSPIFlash2(b.data(), n(b), a)};
                    case 7:
                        return {false, cmd.WriteFirmware(b.data(), n(b), a)};
                    case 8:
                        return {true, cmd.ReadFirmware(b.data(), n(b), a)};
                    default:
                        // Op 9 resets the chip.
                        return {false, cmd.ChipReset()};
                }
            });
            break;
        }
        case 2: {
            CBankWriterU8EECmd cmd(buses);
            Run(script, cmd, [&](int op, std::vector<uint8_t>& b, uint32_t a) -> Bulk {
                switch (op) {
                    case 2:
                        return {false, cmd.GetFirmwareVersion(text)};
                    case 3:
                        return {false, cmd.GetSPIFlash1DeviceInfo(text)};
                    case 4:
                        return {false, a & 1 ? cmd.WriteSPIFlash1(b.data(), n(b), a)
                                             : cmd.WriteSPIFlash2(b.data(), n(b), a)};
                    case 5:
                        return {true, a & 1 ? cmd.ReadSPIFlash1(b.data(), n(b), a)
                                            : cmd.ReadSPIFlash2(b.data(), n(b), a)};
                    case 6:
                        return {false, cmd.WriteFirmware(b.data(), n(b), a)};
                    case 7:
                        return {true, cmd.ReadFirmware(b.data(), n(b), a)};
                    // Ops 8 and 9 both reset the chip.
                    default:
                        return {false, cmd.ChipReset()};
                }
            });
            break;
        }
        default: {
            CBankWriterOTPCmd cmd(buses);
            Run(script, cmd, [&](int op, std::vector<uint8_t>& b, uint32_t a) -> Bulk {
                switch (op) {
                    case 2:
                        return {false, cmd.GetFirmwareVersion(text)};
                    case 3:
                        return {false, cmd.GetSPIFlashDeviceID(text)};
                    case 4:
                        return {false, cmd.WriteSPIFlash(b.data(), n(b), a)};
                    case 5:
                        return {true, cmd.ReadSPIFlash(b.data(), n(b), a)};
                    case 6:
                        return {false, cmd.WriteFirmware(b.data(), n(b), a)};
                    case 7:
                        return {true, cmd.ReadFirmware(b.data(), n(b), a)};
                    case 8:
                        // Every action, and values outside the list.
                        return {false, cmd.RunPowerAction(static_cast<int>(a % 16) - 2)};
                    default:
                        // Op 9 resets the chip.
                        return {false, cmd.ChipReset()};
                }
            });
            break;
        }
    }
    return 0;
}
