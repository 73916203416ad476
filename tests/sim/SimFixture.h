/*
 * Gives each simulator test a fresh bench, created and opened in its own temporary folder, through
 * the BenchTest fixture. The fixture then attaches Bank writers or ICP dongles by name and opens
 * them as SCSI or HID devices. Free helpers build the raw vendor SCSI command blocks and HID
 * feature reports that the tests send through those devices, read replies into byte vectors, and
 * make repeatable byte patterns for images. SetUp must have succeeded before any Attach or Open,
 * and the names that Attach returns are what OpenScsi, OpenHid and SetFault take.
 */
#pragma once
// Helpers shared by the simulator tests: a fresh bench in a temporary folder
// and byte-level requests through the device seams.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/ChipDatabase.h"
#include "config/StationPaths.h"
#include "config/UiSettings.h"
#include "lib/SimBench.h"
#include "log/Prompt.h"
#include "platform/ByteOrder.h"
#include "support/TestSupport.h"
#include "transport/HidBus.h"
#include "transport/ScsiBus.h"

namespace bw::sim {

// The transport by its name in the test log.
inline void PrintTo(Transport transport, std::ostream* os) {
    *os << (transport == Transport::Mass  ? "mass storage"
            : transport == Transport::Hid ? "HID"
                                          : "none");
}

}  // namespace bw::sim

namespace bw::sim::test {

// Settings of an ICP station (writer mode 1) on the staged station's chip
// database, with `chip` selected; the store folder goes into `storeFolder`.
inline void UseIcpStation(UiSettings& settings, ChipConfigList& chips, const std::string& chip,
                          const std::string& storeFolder) {
    settings.Mode = 1;
    settings.Paths =
        StationPaths::ForExecutable(std::string(BURNWRIGHT_STATION_DIR) + "/burnwright");
    settings.Paths.storeFolder = storeFolder;
    RecordingPrompt quiet;
    ParseChipConfigInfo parser(1, BURNWRIGHT_STATION_DIR, chips, quiet);
    // Parse returns 1 on success. An ASSERT here returns from this helper only, but the test is
    // still marked failed.
    ASSERT_EQ(parser.Parse(), 1);
    const ChipConfigInfo* found = chips.FindByName(chip);
    ASSERT_NE(found, nullptr) << chip;
    // The chip entry is copied, so the settings do not depend on `chips` afterwards.
    settings.CurrentChip = *found;
}

// A bench with no devices in a temporary folder.
class BenchTest : public ::testing::Test {
protected:
    // Init creates the bench in the test's folder and Open then opens it. A failure of either
    // stops the test in SetUp.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(SimBench::Init(dir_.path(), &why)) << why;
        bench_ = SimBench::Open(dir_.path(), &why);
        ASSERT_TRUE(bench_) << why;
    }

    // On failure the test is marked failed and "" is returned. A later OpenScsi or OpenHid on ""
    // then fails visibly too.
    std::string Attach(AttachRequest request) {
        std::string why;
        auto name = bench_->Attach(request, &why);
        EXPECT_TRUE(name) << why;
        return name.value_or("");
    }
    std::string AttachBank(BankModel model, uint32_t version = kDefaultFirmwareVersion) {
        AttachRequest r;
        r.kind = DeviceKind::BankWriter;
        r.model = model;
        r.firmwareVersion = version;
        return Attach(r);
    }
    std::string AttachIcp(Transport transport, bool locked = false) {
        AttachRequest r;
        r.kind = DeviceKind::IcpDongle;
        r.transport = transport;
        r.locked = locked;
        return Attach(r);
    }

    // Returns null when the device cannot be opened, after marking the test failed.
    std::unique_ptr<IScsiDevice> OpenScsi(const std::string& name) {
        std::string why;
        auto device = bench_->scsi().Open(name, &why);
        EXPECT_TRUE(device) << why;
        return device;
    }
    std::unique_ptr<IHidDevice> OpenHid(const std::string& name) {
        std::string why;
        auto device = bench_->hid().Open(name, &why);
        EXPECT_TRUE(device) << why;
        return device;
    }

    void SetFault(const std::string& device, FaultKind kind, std::optional<uint32_t> count) {
        std::string why;
        ASSERT_TRUE(bench_->SetFault(device, kind, count, &why)) << why;
    }

    // dir_ is declared before bench_, so the bench is destroyed first and its folder removed last.
    bw::test::TempDir dir_;
    std::unique_ptr<SimBench> bench_;
};

// A vendor request: CDB 06 SUB, address in bytes 2..5 most significant first.
inline ScsiRequest VendorRequest(uint8_t sub, uint32_t address, ScsiDirection direction,
                                 uint8_t* data, uint32_t length) {
    // Address 0x00100000 gives CDB bytes 2..5 of 00 10 00 00. `data` is not owned and must stay
    // valid until Execute returns.
    ScsiRequest r;
    r.cdb[0] = 0x06;
    r.cdb[1] = sub;
    StoreBE32(&r.cdb[2], address);
    r.direction = direction;
    r.data = data;
    r.length = length;
    return r;
}

// Data-in request; returns the reply and the bytes (resized to what moved).
inline ScsiReply VendorRead(IScsiDevice& device, uint8_t sub, uint32_t address,
                            std::vector<uint8_t>& data, uint32_t length) {
    // Bytes are prefilled with 0xCC so that any byte the device did not write stands out. Only on
    // success is the vector cut to what moved, never beyond `length`; after a failure it keeps all
    // `length` bytes.
    data.assign(length, 0xCC);
    ScsiReply reply =
        device.Execute(VendorRequest(sub, address, ScsiDirection::FromDevice, data.data(), length));
    if (reply.ok)
        data.resize(reply.transferred < length ? reply.transferred : length);
    return reply;
}

inline ScsiReply VendorWrite(IScsiDevice& device, uint8_t sub, uint32_t address,
                             std::vector<uint8_t> data) {
    // `data` is taken by value, so its buffer lives for the whole Execute call, even when the
    // caller passes a temporary.
    return device.Execute(VendorRequest(sub, address, ScsiDirection::ToDevice, data.data(),
                                        static_cast<uint32_t>(data.size())));
}

// HID request report: 0, 0x5C, command, arg, length LE, address LE.
inline std::vector<uint8_t> HidRequest(uint8_t command, uint8_t arg = 0, uint32_t length = 0,
                                       uint32_t address = 0) {
    // Byte 0 is zero. Length 0x200 puts 00 02 00 00 in bytes 4..7, and the address goes in bytes
    // 8..11 the same way.
    std::vector<uint8_t> report(kIcpHidReportLength, 0);
    report[1] = 0x5C;
    report[2] = command;
    report[3] = arg;
    StoreLE32(&report[4], length);
    StoreLE32(&report[8], address);
    return report;
}

inline std::vector<uint8_t> GetResponse(IHidDevice& device) {
    std::vector<uint8_t> report(kIcpHidReportLength, 0xCC);
    std::string why;
    // The 0xCC prefill shows any bytes the device left unwritten. The reply must fill the whole
    // report.
    int n = device.GetFeature(report.data(), report.size(), &why);
    EXPECT_EQ(n, static_cast<int>(kIcpHidReportLength)) << why;
    return report;
}

// A linear congruential sequence in 32-bit arithmetic, wrapping modulo 2^32. Each byte is bits
// 16..23 of the state. The same seed always gives the same bytes, and Pattern(n, s) is the first n
// bytes of Pattern(m, s) for any m > n.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

}  // namespace bw::sim::test
