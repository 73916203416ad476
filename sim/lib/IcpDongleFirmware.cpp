#include "IcpDongleFirmware.h"

#include "platform/ByteOrder.h"

namespace bw::sim {

bool ChipLocked(CommandContext& ctx) {
    uint8_t config0 = 0xFF;
    if (ReadMemory(ctx, "config", 0, &config0, 1) != CommandStatus::Ok)
        return false;
    return (config0 & 0x01) == 0;
}

IcpDongleFirmware::IcpDongleFirmware() {
    chipMap_.Add(0, "flash");
    chipMap_.Add(kIcpConfigAddress, "config");

    table_.AddQuery(0xAA, [](CommandContext& ctx, std::vector<uint8_t>& reply) {
        reply.assign(4, 0);
        StoreBE32(reply.data(), FirmwareVersionOf(ctx.device));
        return CommandStatus::Ok;
    });
    table_.AddQuery(0xE4, [](CommandContext& ctx, std::vector<uint8_t>& reply) {
        reply.assign(2, 0);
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

    const AddressMap* map = &chipMap_;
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
        0xE9,
        [](CommandContext& ctx, std::vector<uint8_t>& reply) {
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
            reply[0] = 0x06;
            return CommandStatus::Ok;
        },
        kEraseBusyPolls);
}

}  // namespace bw::sim
