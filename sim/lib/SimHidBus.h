#pragma once
// The bench's HID bus: lists the ICP dongles attached with "--transport hid"
// (vendor 0x7A16, product 0x5025; path = device name) and opens them.
//
// Reports (65 bytes each: report id 0 + 64 bytes; usage page 0xFF00, usage 1):
// - Feature report to the device (SetFeature) = a request: byte 1 = 0x5C,
//   byte 2 = command, byte 3 = argument (0x50 for commands that return data),
//   bytes 4..7 = length and 8..11 = address, least significant byte first.
//   The firmware runs it at once and keeps its response.
// - Feature report from the device (GetFeature) = the response: byte 1 =
//   0x5A after a request, 0x6A after a data report; byte 2 = command + 0x10
//   when done, 0x01 while busy, 0xFF when the firmware refused the request
//   (unknown command, request byte 1 not 0x5C, range outside a memory,
//   memory failure, or a data report with no transfer open); bytes 3.. =
//   reply. Some commands read busy a few times before their answer (erase).
// - Output reports (Write) carry the data of a write command from byte 1;
//   each is programmed at once and answered with marker 0x6A.
// - Input reports (Read) carry the data of a read command from byte 1 (the
//   unused tail of the last one is 0); each is answered with marker 0x6A.
//   A Read with no read transfer open returns 0 at once: nothing will come.
//
// Error contract (IHidBus/IHidDevice): Enumerate returns an empty list when
// the bench cannot be read (logged at level 1). Open returns null with the
// reason in *errorText, and Busy when another run holds the device's lock
// file (BenchStore::DeviceLockPath; the device object keeps it). Every report operation takes the
// bench lock and counts as one request of the device; it returns -1 with the system's text (EIO,
// with the reason) when the lock is not had in time, the device is disconnected or gone, or the
// bench description cannot be read or saved, and -1 with EINVAL's text for a null buffer or a
// length beyond 65 (a request shorter than 3 bytes, too). Session state (the response, the open
// transfer) belongs to the open device object; one thread at a time.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BenchStore.h"
#include "Firmware.h"
#include "platform/FileLock.h"
#include "transport/HidBus.h"

namespace bw::sim {

constexpr uint8_t kHidRequestMarker = 0x5C;
constexpr uint8_t kHidResponseMarker = 0x5A;
constexpr uint8_t kHidDataMarker = 0x6A;
constexpr uint8_t kHidStatusBusy = 0x01;
constexpr uint8_t kHidStatusRefused = 0xFF;
constexpr uint8_t kHidDoneOffset = 0x10;

class SimHidBus : public IHidBus {
public:
    explicit SimHidBus(std::shared_ptr<const BenchStore> store);
    std::vector<HidDeviceInfo> Enumerate() override;
    std::unique_ptr<IHidDevice> Open(const std::string& path, std::string* errorText = nullptr,
                                     DeviceOpenStatus* status = nullptr) override;

private:
    std::shared_ptr<const BenchStore> store_;
};

class SimHidDevice : public IHidDevice {
public:
    SimHidDevice(std::shared_ptr<const BenchStore> store, std::string name,
                 std::unique_ptr<DeviceFirmware> firmware, platform::FileLock lock);
    HidCaps Caps() const override;
    int SetFeature(const uint8_t* data, size_t length, std::string* errorText) override;
    int GetFeature(uint8_t* data, size_t length, std::string* errorText) override;
    int Write(const uint8_t* data, size_t length, int timeoutMs, std::string* errorText) override;
    int Read(uint8_t* data, size_t length, int timeoutMs, std::string* errorText) override;

private:
    enum class Phase { Idle, DataOut, DataIn };
    static constexpr size_t kPayload = 64;

    void Respond(uint8_t marker, uint8_t status, const std::vector<uint8_t>& reply = {});

    std::shared_ptr<const BenchStore> store_;
    std::string name_;
    std::unique_ptr<DeviceFirmware> firmware_;
    // Bytes 1..64 of the response report.
    std::array<uint8_t, kPayload> response_{};
    uint8_t busyPolls_ = 0;
    Phase phase_ = Phase::Idle;
    uint8_t command_ = 0;
    uint32_t address_ = 0;
    uint32_t remaining_ = 0;
    platform::FileLock lock_;
};

}  // namespace bw::sim
