/*
 * Gives device firmware a CommandTable keyed by command code, where each entry is a query, a read
 * or a write, with an optional range check. AddMemoryRead and AddMemoryWrite bind one memory name
 * to ReadMemory or ProgramMemory and CheckMemoryRange. AddressMap turns an address in a chip's
 * address space into a memory file and offset, window by window. The memory helpers share Open,
 * which fetches the file from the MemoryBank and checks the range, leaving failure text in
 * ctx.detail.
 */
#include "Firmware.h"

namespace bw::sim {

void CommandTable::AddQuery(uint8_t code, QueryHandler handler, uint8_t hidBusyPolls) {
    CommandEntry e;
    e.kind = CommandKind::Query;
    e.query = std::move(handler);
    e.hidBusyPolls = hidBusyPolls;
    // Assigning through the map replaces any earlier entry of this code.
    entries_[code] = std::move(e);
}

void CommandTable::AddRead(uint8_t code, ReadHandler handler, RangeCheck check) {
    CommandEntry e;
    e.kind = CommandKind::Read;
    e.read = std::move(handler);
    e.check = std::move(check);
    entries_[code] = std::move(e);
}

void CommandTable::AddWrite(uint8_t code, WriteHandler handler, RangeCheck check) {
    CommandEntry e;
    e.kind = CommandKind::Write;
    e.write = std::move(handler);
    e.check = std::move(check);
    entries_[code] = std::move(e);
}

// The lambdas capture the memory name by value, and the file is looked up through ctx.memories on
// every call, not held.
void CommandTable::AddMemoryRead(uint8_t code, const std::string& memory) {
    AddRead(
        code,
        [memory](CommandContext& ctx, uint32_t address, uint8_t* out, uint32_t length) {
            return ReadMemory(ctx, memory, address, out, length);
        },
        [memory](CommandContext& ctx, uint32_t address, uint32_t length) {
            return CheckMemoryRange(ctx, memory, address, length);
        });
}

void CommandTable::AddMemoryWrite(uint8_t code, const std::string& memory) {
    AddWrite(
        code,
        [memory](CommandContext& ctx, uint32_t address, const uint8_t* data, uint32_t length) {
            return ProgramMemory(ctx, memory, address, data, length);
        },
        [memory](CommandContext& ctx, uint32_t address, uint32_t length) {
            return CheckMemoryRange(ctx, memory, address, length);
        });
}

const CommandEntry* CommandTable::Find(uint8_t code) const {
    auto it = entries_.find(code);
    return it == entries_.end() ? nullptr : &it->second;
}

void AddressMap::Add(uint32_t base, std::string memory) {
    windows_.push_back({base, std::move(memory)});
}

CommandStatus AddressMap::Resolve(CommandContext& ctx, uint32_t address, uint32_t length,
                                  MemoryFile** memory, uint32_t* offset) const {
    // Windows are tried in the order they were added, and the first whose memory holds the start
    // offset wins. So an earlier window large enough to reach a later base would take its
    // addresses.
    for (const auto& w : windows_) {
        if (address < w.base)
            continue;
        MemoryFile* file = ctx.memories.Get(w.memory);
        // A memory that cannot be opened ends the search with MediumError; later windows are not
        // tried.
        if (!file) {
            ctx.detail = ctx.memories.error();
            return CommandStatus::MediumError;
        }
        uint64_t off = address - w.base;
        // The window is skipped when the offset is past its memory. A zero-length transfer exactly
        // at the end still matches, so with a 16-byte config at 0x200000, address 0x200010 with
        // length 0 resolves to offset 16.
        if (off >= file->size() && !(off == file->size() && length == 0))
            continue;
        // A transfer that starts inside a window but runs past its end is refused, so it never
        // spills into the next window.
        if (!file->InRange(off, length)) {
            ctx.detail = "transfer " + FormatHex(address) + "+" + FormatHex(length) +
                         " runs past the end of " + w.memory;
            return CommandStatus::BadAddress;
        }
        *memory = file;
        *offset = static_cast<uint32_t>(off);
        return CommandStatus::Ok;
    }
    ctx.detail = "no memory at " + FormatHex(address);
    return CommandStatus::BadAddress;
}

namespace {

// *file is set even when the range check fails; callers must go by the returned status.
CommandStatus Open(CommandContext& ctx, const std::string& memory, uint32_t offset, uint32_t length,
                   MemoryFile** file) {
    *file = ctx.memories.Get(memory);
    if (!*file) {
        ctx.detail = ctx.memories.error();
        return CommandStatus::MediumError;
    }
    if (!(*file)->InRange(offset, length)) {
        ctx.detail = "transfer " + FormatHex(offset) + "+" + FormatHex(length) + " outside " +
                     memory + " (" + FormatHex((*file)->size()) + " bytes)";
        return CommandStatus::BadAddress;
    }
    return CommandStatus::Ok;
}

}  // namespace

CommandStatus CheckMemoryRange(CommandContext& ctx, const std::string& memory, uint32_t offset,
                               uint32_t length) {
    MemoryFile* file = nullptr;
    return Open(ctx, memory, offset, length, &file);
}

CommandStatus ReadMemory(CommandContext& ctx, const std::string& memory, uint32_t offset,
                         uint8_t* out, uint32_t length) {
    MemoryFile* file = nullptr;
    CommandStatus s = Open(ctx, memory, offset, length, &file);
    if (s != CommandStatus::Ok)
        return s;
    // A read failure of the file itself becomes MediumError, with the file's reason in ctx.detail.
    return file->Read(offset, out, length, &ctx.detail) ? CommandStatus::Ok
                                                        : CommandStatus::MediumError;
}

CommandStatus ProgramMemory(CommandContext& ctx, const std::string& memory, uint32_t offset,
                            const uint8_t* data, uint32_t length) {
    MemoryFile* file = nullptr;
    CommandStatus s = Open(ctx, memory, offset, length, &file);
    if (s != CommandStatus::Ok)
        return s;
    return file->Program(offset, data, length, &ctx.detail) ? CommandStatus::Ok
                                                            : CommandStatus::MediumError;
}

uint32_t FirmwareVersionOf(const DeviceRecord& device) {
    // The default version applies when the record gives no value under "version".
    return device.GetU32("version").value_or(kDefaultFirmwareVersion);
}

}  // namespace bw::sim
