/*
 * Builds the ICP dongle's command table and supplies helpers the ICE dongle also uses. The
 * constructor maps flash and config into chipMap_, registers query, read and write handlers by
 * command byte, and lets the speech chip add its relay commands last. ChipLocked reads the first
 * configuration byte. WriteManagedFlash erases the sectors a write starts in and then programs,
 * and DongleFirmwareImageVersion finds the version inside an image. Handlers that alter the device
 * record set ctx.changed so the caller saves it.
 */
#include "IcpDongleFirmware.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/ByteOrder.h"

namespace bw::sim {

namespace {

constexpr std::array<uint8_t, 6> kFirmwareMarker{0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kResetEcho = 0xBE;

// Pairs a memory read code with a write code whose handler erases sectors before programming; the
// write's range check is CheckMemoryRange on the same memory.
void AddManagedFlash(CommandTable& table, uint8_t readCode, uint8_t writeCode,
                     const std::string& memory) {
    table.AddMemoryRead(readCode, memory);
    table.AddWrite(
        writeCode,
        [memory](CommandContext& ctx, uint32_t address, const uint8_t* data, uint32_t length) {
            return WriteManagedFlash(ctx, memory, address, data, length);
        },
        [memory](CommandContext& ctx, uint32_t address, uint32_t length) {
            return CheckMemoryRange(ctx, memory, address, length);
        });
}

}  // namespace

bool ChipLocked(CommandContext& ctx) {
    uint8_t config0 = 0xFF;
    // A config byte that cannot be read counts as unlocked; 0xFE reads as locked, 0xFF as not.
    if (ReadMemory(ctx, "config", 0, &config0, 1) != CommandStatus::Ok)
        return false;
    return (config0 & 0x01) == 0;
}

CommandStatus WriteManagedFlash(CommandContext& ctx, const std::string& memory, uint32_t offset,
                                const uint8_t* data, uint32_t length) {
    // The range check comes first, so the file exists and offset + length lies inside it; that
    // keeps file->size() - sector from going below zero.
    CommandStatus s = CheckMemoryRange(ctx, memory, offset, length);
    if (s != CommandStatus::Ok)
        return s;
    MemoryFile* file = ctx.memories.Get(memory);
    // 64-bit arithmetic, so offset + length cannot wrap near 4 GiB.
    const uint64_t end = static_cast<uint64_t>(offset) + length;
    // Rounds offset up to a sector start: offset 0x1800 with length 0x2000 gives end 0x3800 and
    // erases sectors 0x2000 and 0x3000, while bytes 0x1800..0x1FFF are programmed over whatever
    // they held.
    uint64_t sector = (static_cast<uint64_t>(offset) + IcpDongleFirmware::kSectorSize - 1) /
                      IcpDongleFirmware::kSectorSize * IcpDongleFirmware::kSectorSize;
    for (; sector < end; sector += IcpDongleFirmware::kSectorSize) {
        // Clamps the last erase to the file's end when the store's size is not a multiple of the
        // sector size.
        uint32_t n = static_cast<uint32_t>(
            std::min<uint64_t>(IcpDongleFirmware::kSectorSize, file->size() - sector));
        if (!file->Erase(static_cast<uint32_t>(sector), n, &ctx.detail))
            return CommandStatus::MediumError;
    }
    return ProgramMemory(ctx, memory, offset, data, length);
}

std::optional<uint32_t> DongleFirmwareImageVersion(std::span<const uint8_t> image) {
    constexpr size_t kLead = 6;
    // The size check keeps begin() + 6 valid, and searching from offset 6 keeps the version six
    // bytes before the marker inside the image; a marker at 0x20 gives the big-endian word at
    // 0x1A..0x1D.
    if (image.size() < kLead + kFirmwareMarker.size())
        return std::nullopt;
    auto it = std::search(image.begin() + kLead, image.end(), kFirmwareMarker.begin(),
                          kFirmwareMarker.end());
    if (it == image.end())
        return std::nullopt;
    const size_t p = static_cast<size_t>(it - image.begin());
    return LoadBE32(image.data() + p - kLead);
}

IcpDongleFirmware::IcpDongleFirmware() {
    chipMap_.Add(0, "flash");
    chipMap_.Add(kIcpConfigAddress, "config");

    table_.AddQuery(0xAA, [](CommandContext& ctx, std::vector<uint8_t>& reply) {
        reply.assign(4, 0);
        // Version as four bytes, most significant first.
        StoreBE32(reply.data(), FirmwareVersionOf(ctx.device));
        return CommandStatus::Ok;
    });
    table_.AddQuery(0xAE, [](CommandContext& ctx, std::vector<uint8_t>& reply) {
        const uint8_t level = ctx.args.arg;
        // Only levels 0 and 1 are accepted; any other level fails without changing the record.
        if (level > 1) {
            ctx.detail = "reset level " + FormatHex(level);
            return CommandStatus::BadArgument;
        }
        ctx.device.Set("reset", level == 0 ? "0" : "1");
        ctx.changed = true;
        reply = {kResetEcho, kAck};
        return CommandStatus::Ok;
    });
    AddManagedFlash(table_, 0x41, 0x42, "spi1");
    AddManagedFlash(table_, 0x44, 0x45, "spi2");
    // For the firmware store the write code is 0xE0 and the read code 0xE1.
    AddManagedFlash(table_, 0xE1, 0xE0, "firmware");
    table_.AddQuery(
        0xE2,
        [](CommandContext& ctx, std::vector<uint8_t>& reply) {
            // Reads the whole store into memory and takes the first marker; on success the
            // record's "version" becomes that value as eight hex digits, which 0xAA then reports.
            MemoryFile* file = ctx.memories.Get("firmware");
            if (!file) {
                ctx.detail = ctx.memories.error();
                return CommandStatus::MediumError;
            }
            std::vector<uint8_t> image(file->size());
            if (!file->Read(0, image.data(), file->size(), &ctx.detail))
                return CommandStatus::MediumError;
            auto version = DongleFirmwareImageVersion(image);
            if (!version) {
                ctx.detail = "the firmware store holds no firmware image";
                return CommandStatus::BadArgument;
            }
            ctx.device.SetHex("version", *version, 8);
            ctx.changed = true;
            reply.assign(16, 0);
            reply[0] = kAck;
            return CommandStatus::Ok;
        },
        kFinishBusyPolls);
    table_.AddQuery(0xE4, [](CommandContext& ctx, std::vector<uint8_t>& reply) {
        reply.assign(2, 0);
        // The CID is cut to its low 16 bits and sent least significant first.
        StoreLE16(reply.data(),
                  static_cast<uint16_t>(ctx.device.GetU32("cid").value_or(kDefaultCid)));
        return CommandStatus::Ok;
    });
    table_.AddQuery(0xE5, [](CommandContext& ctx, std::vector<uint8_t>& reply) {
        reply.assign(4, 0);
        uint32_t pdid = ctx.device.GetU32("pdid").value_or(kDefaultPdid);
        StoreLE32(reply.data(), ChipLocked(ctx) ? 0xFFFFFFFFu : pdid);
        return CommandStatus::Ok;
    });

    // The handlers keep a pointer to this object's chipMap_, so they are valid only while this
    // object lives at the same address.
    const AddressMap* map = &chipMap_;
    // Serves as the range check for 0xE6 and 0xE7; it resolves and then discards the file and
    // offset.
    auto check = [map](CommandContext& ctx, uint32_t address, uint32_t length) {
        MemoryFile* file = nullptr;
        uint32_t offset = 0;
        return map->Resolve(ctx, address, length, &file, &offset);
    };
    table_.AddWrite(
        0xE6,
        [map](CommandContext& ctx, uint32_t address, const uint8_t* data, uint32_t length) {
            MemoryFile* file = nullptr;
            uint32_t offset = 0;
            CommandStatus s = map->Resolve(ctx, address, length, &file, &offset);
            if (s != CommandStatus::Ok)
                return s;
            // Programs without erasing first, unlike the managed flashes.
            return file->Program(offset, data, length, &ctx.detail) ? CommandStatus::Ok
                                                                    : CommandStatus::MediumError;
        },
        check);
    table_.AddRead(
        0xE7,
        [map](CommandContext& ctx, uint32_t address, uint8_t* out, uint32_t length) {
            MemoryFile* file = nullptr;
            uint32_t offset = 0;
            CommandStatus s = map->Resolve(ctx, address, length, &file, &offset);
            if (s != CommandStatus::Ok)
                return s;
            return file->Read(offset, out, length, &ctx.detail) ? CommandStatus::Ok
                                                                : CommandStatus::MediumError;
        },
        check);
    table_.AddQuery(
        0xE8,
        [](CommandContext& ctx, std::vector<uint8_t>& reply) {
            // Echoes only the low byte of the 32-bit argument: 0x12345678 gives the reply 06 78.
            reply = {kAck, static_cast<uint8_t>(ctx.args.address & 0xFF)};
            return CommandStatus::Ok;
        },
        kStatusBusyPolls);
    table_.AddQuery(
        0xE9,
        [](CommandContext& ctx, std::vector<uint8_t>& reply) {
            // Erases flash, then config, and stops at the first failure, so flash stays erased if
            // only config fails.
            for (const char* name : {"flash", "config"}) {
                MemoryFile* file = ctx.memories.Get(name);
                if (!file) {
                    ctx.detail = ctx.memories.error();
                    return CommandStatus::MediumError;
                }
                if (!file->EraseAll(&ctx.detail))
                    return CommandStatus::MediumError;
            }
            reply.assign(16, 0);
            reply[0] = kAck;
            return CommandStatus::Ok;
        },
        kEraseBusyPolls);
    // Registered after all of the dongle's own codes.
    speech_.Register(table_);
}

}  // namespace bw::sim
