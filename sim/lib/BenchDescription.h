#pragma once
// The plain, human-readable description of a simulated bench ("bench.ini"):
// one section per attached device, named after the device ("icp0", "bank1"),
// holding key=value lines in the order they were written:
//
//   [bank0]
//   kind=bank-writer
//   model=m4
//   transport=mass
//   version=0x01000000
//   memory.spi1=0x800000
//   fault.status=2
//
// Keys with the prefix "memory." name a memory of the device and its size in
// bytes; keys with the prefix "fault." hold an injected fault and its counter
// (see FaultState.h). Every other key is device state owned by the device's
// firmware (identity values, switches), so a firmware may add keys of its own.
//
// Parsing and formatting are pure functions; the file is read and written by
// BenchStore under the bench lock. Not thread-safe (plain values).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bw::sim {

class DeviceRecord {
public:
    DeviceRecord() = default;
    explicit DeviceRecord(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }

    // The value of a key (keys compare exactly), or nullopt when absent.
    std::optional<std::string> Get(const std::string& key) const;
    // The value or `def` when the key is absent.
    std::string GetOr(const std::string& key, const std::string& def) const;
    // A number written as "0x..." (hexadecimal) or in decimal; nullopt when
    // the key is absent or its value is not a number that fits 32 bits.
    std::optional<uint32_t> GetU32(const std::string& key) const;
    // Sets (or adds at the end) a key.
    void Set(const std::string& key, const std::string& value);
    // Writes the number as "0x%X" (hexadecimal, upper case), padded with
    // zeros to `digits` digits.
    void SetHex(const std::string& key, uint32_t value, int digits = 0);
    // Removes the key; false when it was not there.
    bool Remove(const std::string& key);

    // All key=value pairs in order.
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

    // The device's memories (keys "memory.NAME") with their sizes, in order.
    // A memory whose size does not parse is left out.
    std::vector<std::pair<std::string, uint32_t>> Memories() const;
    // The size of one memory, or nullopt when the device has no such memory.
    std::optional<uint32_t> MemorySize(const std::string& memory) const;

    bool operator==(const DeviceRecord&) const = default;

private:
    std::string name_;
    std::vector<std::pair<std::string, std::string>> entries_;
};

class BenchDescription {
public:
    // Parses the text of bench.ini. Blank lines and lines starting with ';'
    // or '#' are ignored; keys and values are trimmed of blanks. Returns
    // nullopt with a message naming the line ("line 4: ...") in *error when
    // a line is neither a section, a key=value pair nor a comment, when a key
    // comes before the first section, or when a section name repeats or is
    // not a valid device name.
    static std::optional<BenchDescription> Parse(const std::string& text, std::string* error);
    // The text of bench.ini (a comment header, then the sections in order).
    std::string Format() const;

    const std::vector<DeviceRecord>& devices() const { return devices_; }
    DeviceRecord* Find(const std::string& name);
    const DeviceRecord* Find(const std::string& name) const;
    // Adds a device; false when its name is taken or invalid.
    bool Add(DeviceRecord record);

    // The first free name "<prefix>N" (N = 0, 1, ...): the first device of a
    // kind is always "<prefix>0", so names stay stable from bench to bench.
    std::string NextName(const std::string& prefix) const;

    // A device name is 1..32 letters, digits, '-' or '_' (it becomes part of
    // the memory file names, so no separators or dots).
    static bool IsValidName(const std::string& name);

    bool operator==(const BenchDescription&) const = default;

private:
    std::vector<DeviceRecord> devices_;
};

// "0x1F" / "1F" (hexadecimal, at most 8 digits); nullopt otherwise.
std::optional<uint32_t> ParseHex32(const std::string& text);
// Decimal digits only, at most UINT32_MAX; nullopt otherwise.
std::optional<uint32_t> ParseDecimal32(const std::string& text);
// "0x%X", padded with zeros to `digits` digits.
std::string FormatHex(uint32_t value, int digits = 0);

}  // namespace bw::sim
