/*
 * Gives the ICE dongle API its behaviour by running each call as one request on the bench store.
 * WithIceDongle opens a transaction and finds the first ICE dongle in the description. It then
 * rolls the disconnect, busy and status faults, plus the short fault for reads, and only after
 * that runs the call's body in a CommandContext over that device's memory bank. Chip calls resolve
 * addresses through a local map of flash at 0 and the configuration words at kIcpConfigAddress,
 * while SPI calls work on the "spi1" memory with the same sector-erasing writes the ICP dongle
 * firmware uses. The transaction is committed after every request, whether it failed or not.
 */
#include "IceDongle.h"

#include <cstdlib>
#include <functional>

#include "DeviceProfile.h"
#include "FaultState.h"
#include "Firmware.h"
#include "IcpDongleFirmware.h"
#include "platform/ByteOrder.h"

namespace bw::sim {

namespace {

// Only Read rolls the short-read fault; Query and Write get the same fault checks as each other.
enum class Access { Query, Read, Write };

// One request of the bench's first ICE dongle: lock, find, faults, `body`, save.
bool WithIceDongle(const BenchStore& store, Access access, std::string* error,
                   const std::function<CommandStatus(CommandContext&)>& body,
                   const std::function<void(DeviceRecord&, bool&)>& after = {}) {
    // Every failure path sets *error when one is given and returns false, so callers need only the
    // bool.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // The transaction holds the bench lock for the whole request; if it cannot be opened, nothing
    // else is touched.
    BenchTransaction tx(store);
    if (!tx.ok())
        return fail(tx.error());
    DeviceRecord* device = nullptr;
    // Scans in description order and takes the first ICE dongle; Find gives the non-const record,
    // so fault and state changes land in what is committed.
    for (const auto& d : tx.description().devices()) {
        if (KindOf(d) == DeviceKind::IceDongle) {
            device = tx.description().Find(d.name());
            break;
        }
    }
    if (!device)
        return fail("no ICE dongle on the bench " + store.folder());
    bool changed = false;
    bool ok = true;
    std::string why;
    // Faults are tried in a fixed order and the first that hits ends the request, so one request
    // trips at most one fault.
    if (DisconnectHit(*device, &changed)) {
        ok = false;
        why = device->name() + " is disconnected";
    } else if (FaultHit(*device, FaultKind::Busy, &changed)) {
        ok = false;
        why = device->name() + " is busy";
    } else if (FaultHit(*device, FaultKind::Status, &changed)) {
        ok = false;
        why = device->name() + " reported a failure";
    } else if (access == Access::Read && FaultHit(*device, FaultKind::Short, &changed)) {
        ok = false;
        why = device->name() + " returned too few bytes";
    } else {
        MemoryBank memories(store, *device);
        CommandArgs args;
        // No bus transport: the body works on the record and memories directly.
        args.transport = Transport::None;
        CommandContext ctx(*device, memories, args);
        ok = body(ctx) == CommandStatus::Ok;
        why = ctx.detail;
        // A change from a fault roll and a change from the body both count, so either one makes
        // the transaction save.
        changed = changed || ctx.changed;
        // after runs only on success and may edit the record or raise changed before the save.
        if (ok && after)
            after(*device, changed);
    }
    // Marked even when the request failed, so a change made by a fault roll above is kept.
    if (changed)
        tx.MarkChanged();
    std::string saveError;
    // A save failure overrides the body's own result and message.
    if (!tx.Commit(&saveError))
        return fail(saveError);
    return ok ? true : fail(why);
}

// Rebuilt on every call, with the same layout IcpDongleFirmware gives its chipMap_.
AddressMap ChipMap() {
    AddressMap map;
    map.Add(0, "flash");
    map.Add(kIcpConfigAddress, "config");
    return map;
}

}  // namespace

IceDongle::IceDongle(const std::string& folder, uint32_t lockWaitMs)
    : store_(std::make_shared<const BenchStore>(folder, lockWaitMs)) {}

// An unset or empty BURNWRIGHT_SIM, or a folder that holds no bench, yields null with the reason
// in *error; the default lock wait is used.
std::unique_ptr<IceDongle> IceDongle::FromEnvironment(std::string* error) {
    const char* folder = std::getenv("BURNWRIGHT_SIM");
    if (!folder || !*folder) {
        if (error)
            *error = "BURNWRIGHT_SIM is not set";
        return nullptr;
    }
    auto dongle = std::make_unique<IceDongle>(folder);
    if (!dongle->store_->Exists()) {
        if (error)
            *error = std::string(folder) + " holds no bench";
        return nullptr;
    }
    return dongle;
}

// Succeeds when the lock, the device search, the fault rolls and the save all succeed; the body
// itself does nothing.
bool IceDongle::Present(std::string* error) {
    return WithIceDongle(*store_, Access::Query, error,
                         [](CommandContext&) { return CommandStatus::Ok; });
}

bool IceDongle::FirmwareVersion(uint32_t* version, std::string* error) {
    return WithIceDongle(*store_, Access::Query, error, [&](CommandContext& ctx) {
        *version = FirmwareVersionOf(ctx.device);
        return CommandStatus::Ok;
    });
}

bool IceDongle::ChipId(uint32_t* pdid, std::string* error) {
    return WithIceDongle(*store_, Access::Query, error, [&](CommandContext& ctx) {
        *pdid = ChipLocked(ctx) ? 0xFFFFFFFFu : ctx.device.GetU32("pdid").value_or(kDefaultPdid);
        return CommandStatus::Ok;
    });
}

bool IceDongle::Cid(uint32_t* cid, std::string* error) {
    return WithIceDongle(*store_, Access::Query, error, [&](CommandContext& ctx) {
        *cid = ctx.device.GetU32("cid").value_or(kDefaultCid);
        return CommandStatus::Ok;
    });
}

bool IceDongle::ReadChip(uint32_t address, uint8_t* out, uint32_t length, std::string* error) {
    return WithIceDongle(*store_, Access::Read, error, [&](CommandContext& ctx) {
        MemoryFile* file = nullptr;
        uint32_t offset = 0;
        // Resolve picks the memory file and offset for the address and fails when the range leaves
        // a mapped memory; a locked chip can still be read.
        CommandStatus s = ChipMap().Resolve(ctx, address, length, &file, &offset);
        if (s != CommandStatus::Ok)
            return s;
        if (!file->Read(offset, out, length, &ctx.detail))
            return CommandStatus::MediumError;
        bool changed = false;
        // The corrupt fault flips bit 0 of the middle byte, e.g. length 8 flips out[4]; the length
        // > 0 guard keeps an empty read from touching out.
        if (length > 0 && FaultHit(ctx.device, FaultKind::Corrupt, &changed))
            out[length / 2] ^= 0x01;
        ctx.changed = ctx.changed || changed;
        return CommandStatus::Ok;
    });
}

bool IceDongle::ProgramChip(uint32_t address, const uint8_t* data, uint32_t length,
                            std::string* error) {
    // No erase is done first, unlike WriteSpi; the chip is erased only by EraseChip.
    return WithIceDongle(*store_, Access::Write, error, [&](CommandContext& ctx) {
        MemoryFile* file = nullptr;
        uint32_t offset = 0;
        CommandStatus s = ChipMap().Resolve(ctx, address, length, &file, &offset);
        if (s != CommandStatus::Ok)
            return s;
        return file->Program(offset, data, length, &ctx.detail) ? CommandStatus::Ok
                                                                : CommandStatus::MediumError;
    });
}

bool IceDongle::EraseChip(std::string* error) {
    // Erases flash, then config; if config fails, flash stays erased and the error is returned.
    return WithIceDongle(*store_, Access::Write, error, [](CommandContext& ctx) {
        for (const char* name : {"flash", "config"}) {
            MemoryFile* file = ctx.memories.Get(name);
            if (!file) {
                ctx.detail = ctx.memories.error();
                return CommandStatus::MediumError;
            }
            if (!file->EraseAll(&ctx.detail))
                return CommandStatus::MediumError;
        }
        return CommandStatus::Ok;
    });
}

bool IceDongle::ReadSpi(uint32_t address, uint8_t* out, uint32_t length, std::string* error) {
    return WithIceDongle(*store_, Access::Read, error, [&](CommandContext& ctx) {
        // Raw "spi1" offsets with no address map, and the same corrupt-fault bit flip as ReadChip.
        CommandStatus s = ReadMemory(ctx, "spi1", address, out, length);
        if (s != CommandStatus::Ok)
            return s;
        bool changed = false;
        if (length > 0 && FaultHit(ctx.device, FaultKind::Corrupt, &changed))
            out[length / 2] ^= 0x01;
        ctx.changed = ctx.changed || changed;
        return CommandStatus::Ok;
    });
}

bool IceDongle::WriteSpi(uint32_t address, const uint8_t* data, uint32_t length,
                         std::string* error) {
    return WithIceDongle(*store_, Access::Write, error, [&](CommandContext& ctx) {
        // Erases each whole 4 KiB sector that starts inside the range, then programs.
        return WriteManagedFlash(ctx, "spi1", address, data, length);
    });
}

bool IceDongle::SetState(const std::string& key, const std::string& value, std::string* error) {
    // Stored under "state." + key; Query access means the short fault never blocks it, and changed
    // is forced so the value is saved.
    return WithIceDongle(*store_, Access::Query, error, [&](CommandContext& ctx) {
        ctx.device.Set("state." + key, value);
        ctx.changed = true;
        return CommandStatus::Ok;
    });
}

std::optional<std::string> IceDongle::State(const std::string& key, std::string* error) {
    std::optional<std::string> value;
    bool ok = WithIceDongle(*store_, Access::Query, error, [&](CommandContext& ctx) {
        value = ctx.device.Get("state." + key);
        return CommandStatus::Ok;
    });
    // The value is discarded when the request failed, so null means either failure or no stored
    // value.
    return ok ? value : std::nullopt;
}

}  // namespace bw::sim
