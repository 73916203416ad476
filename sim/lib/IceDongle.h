#pragma once
// The simulated ICE dongle, as the ICE library stand-in reaches it: not
// through a bus but by name on the bench (the first "ice-dongle" of the
// bench description). Its chip: flash from 0, the configuration words at
// 0x200000 (bit 0 of the first word 0 = locked), PDID and CID, and the SPI
// flash behind the chip ("spi1").
//
// Every operation is one request of the device: it takes the bench lock,
// counts against the disconnect fault and honours the others (busy and
// status fail the operation, corrupt flips one bit of what a read returns,
// short reads fail). Flash programming is NOR-like (bits only clear; only an
// erase sets them); SPI flash writes erase each 4 KiB sector whose first byte
// they reach, as the library's SPI programming does.
//
// Error contract: operations return false with the reason in *error (no
// bench, no ICE dongle, disconnected, lock not had in time, range outside a
// memory, memory file failure). Thread-safe across processes through the
// bench lock; one object per thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BenchStore.h"

namespace bw::sim {

class IceDongle {
public:
    // The bench in `folder` (no check that it holds an ICE dongle yet).
    explicit IceDongle(const std::string& folder,
                       uint32_t lockWaitMs = BenchStore::kDefaultLockWaitMs);
    // The bench named by BURNWRIGHT_SIM; null when it is unset or names no bench.
    static std::unique_ptr<IceDongle> FromEnvironment(std::string* error = nullptr);

    // An ICE dongle is attached and answers (one request).
    bool Present(std::string* error);
    // Its firmware version (record "version").
    bool FirmwareVersion(uint32_t* version, std::string* error);
    // PDID (0xFFFFFFFF while the chip is locked) and CID.
    bool ChipId(uint32_t* pdid, std::string* error);
    bool Cid(uint32_t* cid, std::string* error);

    // The chip's address space: flash from 0, configuration at 0x200000.
    bool ReadChip(uint32_t address, uint8_t* out, uint32_t length, std::string* error);
    bool ProgramChip(uint32_t address, const uint8_t* data, uint32_t length, std::string* error);
    // Flash and configuration words to 0xFF (which unlocks the chip).
    bool EraseChip(std::string* error);

    bool ReadSpi(uint32_t address, uint8_t* out, uint32_t length, std::string* error);
    bool WriteSpi(uint32_t address, const uint8_t* data, uint32_t length, std::string* error);

    // Keeps a value in the device record ("ldo33", "freerun"...), so that
    // tests and the control program see what the library did.
    bool SetState(const std::string& key, const std::string& value, std::string* error);
    std::optional<std::string> State(const std::string& key, std::string* error);

private:
    std::shared_ptr<const BenchStore> store_;
};

}  // namespace bw::sim
