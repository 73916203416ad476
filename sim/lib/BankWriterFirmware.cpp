#include "BankWriterFirmware.h"

#include "platform/ByteOrder.h"

namespace bw::sim {
namespace {

constexpr uint8_t kAck = 0x06;

CommandStatus Version(CommandContext& ctx, std::vector<uint8_t>& reply) {
    reply.assign(6, 0);
    reply[0] = kAck;
    reply[1] = 0x22;
    StoreBE32(&reply[2], FirmwareVersionOf(ctx.device));
    return CommandStatus::Ok;
}

CommandStatus EraseSector(CommandContext& ctx, std::vector<uint8_t>& reply) {
    reply = {kAck, 0x28, 0x00};
    MemoryFile* flash = ctx.memories.Get("spi1");
    if (!flash) {
        ctx.detail = ctx.memories.error();
        return CommandStatus::MediumError;
    }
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

}  // namespace

BankWriterFirmware::BankWriterFirmware(BankModel model) : model_(model) {
    table_.AddQuery(0x22, Version);
    table_.AddMemoryRead(0x30, "spi1");
    table_.AddMemoryWrite(0x32, "spi1");
    if (model == BankModel::M4)
        table_.AddQuery(0x28, EraseSector);
}

}  // namespace bw::sim
