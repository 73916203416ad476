#pragma once
// The framework in which every simulated device answers at the byte level.
//
// A device's firmware is a table of commands keyed by the command code (the
// mass-storage sub-command in CDB byte 1, or the HID request's command byte).
// Each entry is one of three kinds:
//   Query - a short answer (version, identification, erase, switches): the
//           handler fills a reply; over mass storage it is the data-in phase
//           (zero-padded or cut to the requested length), over HID the bytes
//           from position 3 of the response report.
//   Read  - memory to the host, by address and length: over mass storage one
//           call per request (the host's chunk), over HID one call per input
//           report.
//   Write - memory from the host, the same way.
// The transports (ScsiTarget, SimHidDevice) decode the request into
// CommandArgs, look the entry up and call it; a code with no entry gets the
// refusal of that transport (ScsiTarget.h, SimHidBus.h). Adding a sub-command
// is one Add* call in the firmware's constructor, or in a function of its own
// that takes the table.
//
// Handlers run inside one bench transaction (bench lock held): they may read
// and change the device's record (set ctx.changed so it is saved) and its
// memories. They return a CommandStatus; ctx.detail may name the reason.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchStore.h"
#include "DeviceProfile.h"

namespace bw::sim {

enum class CommandKind { Query, Read, Write };

enum class CommandStatus {
    Ok,
    BadCommand,   // no such command, or asked the wrong way (direction)
    BadArgument,  // an argument the firmware does not accept
    BadAddress,   // a range outside the addressed memory
    MediumError,  // the memory's file could not be read or written
};

// A request as the transport delivered it.
struct CommandArgs {
    Transport transport = Transport::Mass;
    uint8_t code = 0;
    uint8_t arg = 0;       // mass: CDB byte 2; HID: request byte 3
    uint32_t address = 0;  // mass: CDB bytes 2..5 MSB first; HID: bytes 8..11 LSB first
    uint32_t length = 0;   // mass: data phase length; HID: bytes 4..7 LSB first
    // The CDB (16 bytes) or the whole request report (report id at 0).
    const uint8_t* raw = nullptr;
    size_t rawLength = 0;
};

struct CommandContext {
    CommandContext(DeviceRecord& d, MemoryBank& m, const CommandArgs& a)
        : device(d), memories(m), args(a) {}
    DeviceRecord& device;
    MemoryBank& memories;
    const CommandArgs& args;
    bool changed = false;  // set when `device` was changed and must be saved
    std::string detail;    // why a command failed, for the log
    // HID only: bytes the answer to a data report carries from byte 3 (the
    // check byte of a speech-chip page read, with its last report).
    std::vector<uint8_t> response;
};

using QueryHandler = std::function<CommandStatus(CommandContext&, std::vector<uint8_t>& reply)>;
using ReadHandler =
    std::function<CommandStatus(CommandContext&, uint32_t address, uint8_t* out, uint32_t length)>;
using WriteHandler = std::function<CommandStatus(CommandContext&, uint32_t address,
                                                 const uint8_t* data, uint32_t length)>;
// Checks a whole transfer before its first piece moves (HID announces the
// length in the request); an empty check accepts everything.
using RangeCheck = std::function<CommandStatus(CommandContext&, uint32_t address, uint32_t length)>;

struct CommandEntry {
    CommandKind kind = CommandKind::Query;
    QueryHandler query;
    ReadHandler read;
    WriteHandler write;
    RangeCheck check;
    // HID only: the response reads busy (0x01) this many times before the
    // answer, as a command that takes the firmware a while.
    uint8_t hidBusyPolls = 0;
};

class CommandTable {
public:
    // Each Add replaces an earlier entry of the same code.
    void AddQuery(uint8_t code, QueryHandler handler, uint8_t hidBusyPolls = 0);
    void AddRead(uint8_t code, ReadHandler handler, RangeCheck check = {});
    void AddWrite(uint8_t code, WriteHandler handler, RangeCheck check = {});
    // Read and write commands over one whole memory, addressed from 0, with
    // NOR programming.
    void AddMemoryRead(uint8_t code, const std::string& memory);
    void AddMemoryWrite(uint8_t code, const std::string& memory);
    // Null when the code has no entry.
    const CommandEntry* Find(uint8_t code) const;

private:
    std::map<uint8_t, CommandEntry> entries_;
};

// The memories that one address space maps (e.g. the ICP chip: flash at 0,
// configuration words at 0x200000). A transfer must lie within one window.
class AddressMap {
public:
    void Add(uint32_t base, std::string memory);
    // The memory and offset that [address, address + length) falls into.
    CommandStatus Resolve(CommandContext& ctx, uint32_t address, uint32_t length,
                          MemoryFile** memory, uint32_t* offset) const;

private:
    struct Window {
        uint32_t base;
        std::string memory;
    };
    std::vector<Window> windows_;
};

// Memory helpers for handlers: range-checked, the failure text in ctx.detail.
CommandStatus ReadMemory(CommandContext& ctx, const std::string& memory, uint32_t offset,
                         uint8_t* out, uint32_t length);
CommandStatus ProgramMemory(CommandContext& ctx, const std::string& memory, uint32_t offset,
                            const uint8_t* data, uint32_t length);
CommandStatus CheckMemoryRange(CommandContext& ctx, const std::string& memory, uint32_t offset,
                               uint32_t length);
// The 32-bit firmware version the device reports (record key "version").
uint32_t FirmwareVersionOf(const DeviceRecord& device);

// Base of every device firmware: owns the command table. Firmware objects are
// made per open device (no shared state); one thread at a time.
class DeviceFirmware {
public:
    DeviceFirmware() = default;
    virtual ~DeviceFirmware() = default;
    // Handlers may point into the firmware object: it never moves.
    DeviceFirmware(const DeviceFirmware&) = delete;
    DeviceFirmware& operator=(const DeviceFirmware&) = delete;
    const CommandTable& commands() const { return table_; }

protected:
    CommandTable table_;
};

// The firmware a device record asks for; null for a device that is not
// reached through the buses (the ICE dongle) or a record of unknown kind.
std::unique_ptr<DeviceFirmware> MakeFirmware(const DeviceRecord& device);

}  // namespace bw::sim
