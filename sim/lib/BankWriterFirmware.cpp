/*
 * Builds the command table of a simulated bank-writer board, choosing the sub-commands by
 * BankModel in the constructor and binding each to a handler. A handler gets a CommandContext
 * carrying the parsed arguments, the device's memories and its record. It fills the reply, puts
 * any failure text in ctx.detail and sets ctx.changed when it alters the record. A missing memory
 * or a failed memory operation gives MediumError, and a refused argument gives BadArgument. The
 * replies built here start with the 0x06 acknowledge byte and the sub-command, except the power
 * switches, which start with kPowerAck.
 */
#include "BankWriterFirmware.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "FaultState.h"
#include "IcpDongleFirmware.h"
#include "platform/ByteOrder.h"

namespace bw::sim {
namespace {

constexpr uint8_t kAck = 0x06;

// The version goes most significant byte first: 0x01020304 gives the reply 06 22 01 02 03 04.
CommandStatus Version(CommandContext& ctx, std::vector<uint8_t>& reply) {
    reply.assign(6, 0);
    reply[0] = kAck;
    reply[1] = 0x22;
    StoreBE32(&reply[2], FirmwareVersionOf(ctx.device));
    return CommandStatus::Ok;
}

CommandStatus EraseSector(CommandContext& ctx, std::vector<uint8_t>& reply) {
    // The reply is set before the checks, so an address beyond the flash still answers with status
    // Ok once byte 2 becomes 01.
    reply = {kAck, 0x28, 0x00};
    MemoryFile* flash = ctx.memories.Get("spi1");
    if (!flash) {
        ctx.detail = ctx.memories.error();
        return CommandStatus::MediumError;
    }
    // Rounds down to the start of the sector: 0x12345 becomes 0x12000.
    const uint32_t sector = ctx.args.address & ~(BankWriterFirmware::kSectorSize - 1);
    if (!flash->InRange(sector, BankWriterFirmware::kSectorSize)) {
        // The command itself arrived; the board says it could not erase.
        reply[2] = 0x01;
        return CommandStatus::Ok;
    }
    if (!flash->Erase(sector, BankWriterFirmware::kSectorSize, &ctx.detail))
        return CommandStatus::MediumError;
    return CommandStatus::Ok;
}

// The capacity byte of a flash: the largest n with 2^n <= size.
uint8_t CapacityByte(uint32_t size) {
    // Examples: 0x800000 (8 MiB) gives 23, 0x900000 also gives 23, and sizes 0 and 1 give 0; n
    // never exceeds 31.
    uint8_t n = 0;
    while (n < 31 && (uint64_t{1} << (n + 1)) <= size)
        ++n;
    return n;
}

QueryHandler Identify(uint8_t code, std::string memory) {
    // Code and memory name are captured by value, so the handler keeps working after Identify
    // returns; the reply is 06, code, EF, 40, the capacity byte, 00.
    return [code, memory](CommandContext& ctx, std::vector<uint8_t>& reply) {
        MemoryFile* flash = ctx.memories.Get(memory);
        if (!flash) {
            ctx.detail = ctx.memories.error();
            return CommandStatus::MediumError;
        }
        reply = {kAck,
                 code,
                 BankWriterFirmware::kSpiManufacturer,
                 BankWriterFirmware::kSpiMemoryType,
                 CapacityByte(flash->size()),
                 0x00};
        return CommandStatus::Ok;
    };
}

QueryHandler EraseWhole(uint8_t code, std::string memory) {
    return [code, memory](CommandContext& ctx, std::vector<uint8_t>& reply) {
        MemoryFile* flash = ctx.memories.Get(memory);
        if (!flash) {
            ctx.detail = ctx.memories.error();
            return CommandStatus::MediumError;
        }
        // The reply is filled only after the whole memory has been erased, so a failed erase
        // leaves it untouched.
        if (!flash->EraseAll(&ctx.detail))
            return CommandStatus::MediumError;
        reply = {kAck, code, 0x00};
        return CommandStatus::Ok;
    };
}

CommandStatus WriteFirmwareImage(CommandContext& ctx, uint32_t address, const uint8_t* data,
                                 uint32_t length) {
    // The range is checked first, and a zero length returns there without erasing anything.
    CommandStatus s = CheckMemoryRange(ctx, "firmware", address, length);
    if (s != CommandStatus::Ok || length == 0)
        return s;
    MemoryFile* file = ctx.memories.Get("firmware");
    const uint32_t mask = BankWriterFirmware::kSectorSize - 1;
    const uint64_t first = address & ~mask;
    // The erase spans every sector the write touches, computed in 64 bits and clipped to the
    // store: address 0x1800 with length 0x2000 erases 0x1000 up to 0x4000, and only then is the
    // image programmed.
    uint64_t last = (uint64_t{address} + length + mask) & ~uint64_t{mask};
    if (last > file->size())
        last = file->size();
    if (!file->Erase(static_cast<uint32_t>(first), static_cast<uint32_t>(last - first),
                     &ctx.detail))
        return CommandStatus::MediumError;
    return ProgramMemory(ctx, "firmware", address, data, length);
}

// The board starts what its firmware store holds: a store with a firmware
// image (version in the four bytes before the marker) makes that version the
// one the board reports from now on; anything else leaves the version as it
// was.
CommandStatus ChipReset(CommandContext& ctx, std::vector<uint8_t>& reply) {
    static constexpr uint8_t kMarker[] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};
    // The fault is checked before anything else, so a refused reset neither changes the version
    // nor counts a reset.
    if (FaultHit(ctx.device, FaultKind::Reset, &ctx.changed)) {
        // The board does not restart: it goes on with the firmware it runs.
        ctx.detail = "the chip reset is refused (fault)";
        return CommandStatus::BadArgument;
    }
    // Without a firmware store the version stays as it was and the reset is still counted; only
    // the first occurrence of kMarker counts.
    if (MemoryFile* store = ctx.memories.Get("firmware")) {
        std::vector<uint8_t> image(store->size());
        if (!store->Read(0, image.data(), store->size(), &ctx.detail))
            return CommandStatus::MediumError;
        const auto it =
            std::search(image.begin(), image.end(), std::begin(kMarker), std::end(kMarker));
        const size_t at = static_cast<size_t>(it - image.begin());
        // A marker found within the first four bytes has no version before it and is ignored.
        if (it != image.end() && at >= 4) {
            // Example: the bytes 01 02 03 04 just before the marker set the version to 0x01020304,
            // stored as eight hex digits.
            ctx.device.SetHex("version", LoadBE32(image.data() + at - 4), 8);
            ctx.changed = true;
        }
    }
    // A missing count starts from 0; GetU32 reads decimal or 0x hex, and the new count is written
    // back in decimal.
    const uint32_t resets = ctx.device.GetU32("resets").value_or(0);
    ctx.device.Set("resets", std::to_string(resets + 1));
    ctx.changed = true;
    reply = {kAck, 0x38, 0x00};
    return CommandStatus::Ok;
}

struct PowerSwitch {
    uint8_t code;
    const char* name;
};
// Codes 0x3A..0x3F in order; both PowerSwitchName and AddPowerSwitches read this one table.
constexpr PowerSwitch kPowerSwitches[] = {
    {0x3A, "VA"}, {0x3B, "VPPA"}, {0x3C, "VDDA"}, {0x3D, "VB"}, {0x3E, "VPPB"}, {0x3F, "VDDB"},
};

}  // namespace

const char* BankWriterFirmware::PowerSwitchName(uint8_t code) {
    for (const auto& s : kPowerSwitches)
        if (s.code == code)
            return s.name;
    return nullptr;
}

// model_ is set in the initializer list before the body runs, which matters because
// AddStorageWrite and AddStorageCommands read it. Every board gets the version and SPI flash 1
// read and write; M4 adds only the sector erase, the other boards add the storage and firmware
// commands, and OTP adds the power switches.
BankWriterFirmware::BankWriterFirmware(BankModel model) : model_(model) {
    table_.AddQuery(0x22, Version);
    table_.AddMemoryRead(0x30, "spi1");
    AddStorageWrite(0x32, "spi1");
    if (model == BankModel::M4)
        table_.AddQuery(0x28, EraseSector);
    else
        AddStorageCommands();
    if (model != BankModel::M4)
        AddFirmwareCommands();
    if (model == BankModel::Otp)
        AddPowerSwitches();
}

// The M4 and U812 boards program their storages as they are (bits only
// clear; the pages erase first). The M0 and OTP boards have no erase
// command: they erase each 4 KiB sector whose first byte a write reaches.
void BankWriterFirmware::AddStorageWrite(uint8_t code, const std::string& memory) {
    if (model_ == BankModel::M4 || model_ == BankModel::U812) {
        table_.AddMemoryWrite(code, memory);
        return;
    }
    // The second callable checks the range alone through CheckMemoryRange, separately from the
    // write itself.
    table_.AddWrite(
        code,
        [memory](CommandContext& ctx, uint32_t address, const uint8_t* data, uint32_t length) {
            return WriteManagedFlash(ctx, memory, address, data, length);
        },
        [memory](CommandContext& ctx, uint32_t address, uint32_t length) {
            return CheckMemoryRange(ctx, memory, address, length);
        });
}

// Every non-M4 board gets the SPI flash 1 identification; OTP stops here, and only U812 and M0 go
// on to the SPI flash 2 commands and the whole-flash erases.
void BankWriterFirmware::AddStorageCommands() {
    table_.AddQuery(0x23, Identify(0x23, "spi1"));
    if (model_ != BankModel::U812 && model_ != BankModel::M0)
        return;
    table_.AddQuery(0x40, Identify(0x40, "spi2"));
    table_.AddMemoryRead(0x42, "spi2");
    AddStorageWrite(0x43, "spi2");
    table_.AddQuery(0x27, EraseWhole(0x27, "spi1"));
    table_.AddQuery(0x41, EraseWhole(0x41, "spi2"));
}

void BankWriterFirmware::AddFirmwareCommands() {
    // Firmware writes go through WriteFirmwareImage, so on every board that has them they erase
    // the sectors they touch themselves.
    table_.AddWrite(0x36, WriteFirmwareImage,
                    [](CommandContext& ctx, uint32_t address, uint32_t length) {
                        return CheckMemoryRange(ctx, "firmware", address, length);
                    });
    table_.AddMemoryRead(0x37, "firmware");
    table_.AddQuery(0x38, ChipReset);
}

void BankWriterFirmware::AddPowerSwitches() {
    for (const auto& s : kPowerSwitches) {
        const uint8_t code = s.code;
        const std::string key = std::string("power.") + s.name;
        // Example: code 0x3C with CDB byte 2 equal to 1 stores power.VDDA=1 and replies 4A 3C 01;
        // values 2 to 255 give BadArgument and leave the record unchanged.
        table_.AddQuery(code, [code, key](CommandContext& ctx, std::vector<uint8_t>& reply) {
            const uint8_t state = ctx.args.arg;
            if (state > 1) {
                ctx.detail = "switch state " + std::to_string(state) + " is neither 0 nor 1";
                return CommandStatus::BadArgument;
            }
            ctx.device.Set(key, state ? "1" : "0");
            ctx.changed = true;
            reply = {kPowerAck, code, state};
            return CommandStatus::Ok;
        });
    }
}

}  // namespace bw::sim
