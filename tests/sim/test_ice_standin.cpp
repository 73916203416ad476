// The ICE library stand-in (ICEDriver.so of the station folder) driven
// through CU812OnlineICECmd, backed by the ICE dongle of a simulated bench.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "config/ObjFile.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "writers/ice/U812OnlineICECmd.h"

namespace bw::sim::test {
namespace {

// The chip name passed to Connect and to the per-chip dongle calls.
constexpr const char* kChip = "U812K334";

// A compile-time path to the folder that holds ICEDriver.so.
std::string StationFolder() {
    return BURNWRIGHT_STATION_DIR;
}

class IceStandInTest : public BenchTest {
protected:
    // Fails the test early if the library is missing. BURNWRIGHT_SIM is overwritten with the bench
    // folder; WithoutABenchThereIsNoDongle shows that without it Connect fails.
    void SetUp() override {
        BenchTest::SetUp();
        ASSERT_TRUE(platform::FileExists(StationFolder() + "/ICEDriver.so"));
        setenv("BURNWRIGHT_SIM", dir_.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("BURNWRIGHT_SIM"); }

    // Forces the device kind; the other fields keep their defaults unless the caller sets them.
    std::string AttachIce(AttachRequest r = {}) {
        r.kind = DeviceKind::IceDongle;
        return Attach(r);
    }
    // Constructs without connecting, so tests can call file services or a refused Connect on it.
    // Every object a test opens gets the same lock folder, and the busy test's second object is
    // refused through it.
    std::unique_ptr<CU812OnlineICECmd> Open() {
        auto cmd = std::make_unique<CU812OnlineICECmd>(1, StationFolder(), &prompt_);
        EXPECT_TRUE(cmd->HasLibrary());
        cmd->SetDongleLockFolder(dir_.path());  // as the bench's buses give it
        return cmd;
    }
    std::unique_ptr<CU812OnlineICECmd> Connected() {
        auto cmd = Open();
        EXPECT_EQ(cmd->Connect(kChip), 1u);
        return cmd;
    }
    // Dumps one memory of a bench device to dump.bin and reads it back. Each call overwrites the
    // file, so the result must be used before the next call.
    std::vector<uint8_t> Memory(const std::string& device, const std::string& memory) {
        std::string why;
        EXPECT_TRUE(bench_->Dump(device, memory, dir_ / "dump.bin", &why)) << why;
        return bw::test::ReadBytes(dir_ / "dump.bin");
    }
    // Returns "" when the bench cannot be described, the device is absent or the key is unset.
    // Callers cannot tell these apart, and the busy test relies on "" for a state never set.
    std::string Record(const std::string& device, const std::string& key) {
        auto description = bench_->Describe(nullptr);
        const DeviceRecord* record = description ? description->Find(device) : nullptr;
        return record ? record->GetOr(key, "") : "";
    }

    // Collects the questions the command asks, so a test can check that none were asked.
    RecordingPrompt prompt_;
};

// The ICE dongle serves one run at a time: a second connection (another
// page, another process) is refused after a bounded wait, a check does not
// wait at all, and the dongle is free again once the first disconnects.
TEST_F(IceStandInTest, AConnectedDongleIsBusyForEveryOtherRun) {
    AttachIce();
    // Saved so the real scale can be put back at the end of the test.
    const double scale = platform::Clock::Scale();
    platform::Clock::SetScale(0);  // the 2000 ms wait becomes the 50 ms floor
    auto first = Connected();
    auto second = Open();
    // The first object holds the dongle, so the second one's Connect is refused with the busy code
    // rather than the generic failure.
    EXPECT_EQ(second->Connect(kChip), CU812OnlineICECmd::kDongleBusy);
    EXPECT_TRUE(second->dongleBusy());
    std::string text;
    uint32_t version = 0;
    int32_t dongle = 0, board = 0;
    EXPECT_EQ(second->GetFirmwareVersion(kChip, text, version, &dongle, &board),
              CU812OnlineICECmd::kFirmwareVersionFailed);
    EXPECT_EQ(second->FreeRun(kChip, 1), CU812OnlineICECmd::kDongleBusy);
    // No freerun state on the device shows the refused FreeRun never reached it.
    EXPECT_EQ(Record("ice0", "state.freerun"), "") << "a refused run never reached the dongle";
    EXPECT_EQ(first->GetFirmwareVersion(kChip, text, version, &dongle, &board), 1u)
        << "the holder's own checks go on";
    // Releasing the first connection is enough; the same second object then connects without being
    // reopened.
    first->Disconnect();
    EXPECT_EQ(second->Connect(kChip), 1u);
    EXPECT_FALSE(second->dongleBusy());
    platform::Clock::SetScale(scale);
}

TEST_F(IceStandInTest, WithoutABenchThereIsNoDongle) {
    unsetenv("BURNWRIGHT_SIM");
    auto cmd = Open();
    EXPECT_EQ(cmd->Connect(kChip), CU812OnlineICECmd::kConnectFailed);
    std::string text;
    uint32_t version = 0;
    // Seeded with -1 so the checks below prove a failed call writes 0 into both outputs.
    int32_t dongle = -1, board = -1;
    EXPECT_EQ(cmd->GetFirmwareVersion(kChip, text, version, &dongle, &board),
              CU812OnlineICECmd::kFirmwareVersionFailed);
    EXPECT_EQ(dongle, 0);
    EXPECT_EQ(board, 0);
    EXPECT_EQ(cmd->CheckFirmware(kChip), CU812OnlineICECmd::kCheckFirmwareFailed);
    EXPECT_TRUE(prompt_.entries.empty());
}

TEST_F(IceStandInTest, BenchWithoutAnIceDongleRefusesTheConnection) {
    AttachIcp(Transport::Mass);
    auto cmd = Open();
    EXPECT_EQ(cmd->Connect(kChip), CU812OnlineICECmd::kConnectFailed);
}

TEST_F(IceStandInTest, DongleReportsItselfAndItsChip) {
    AttachRequest r;
    r.pdid = 0x00D0003F;
    r.firmwareVersion = 0x01020304;
    AttachIce(r);
    auto cmd = Connected();
    std::string text;
    uint32_t version = 0, pdid = 0;
    int32_t dongle = 0, board = 0;
    ASSERT_EQ(cmd->GetFirmwareVersion(kChip, text, version, &dongle, &board), 1u);
    EXPECT_EQ(text, "01.02.03.04");
    EXPECT_EQ(dongle, 1);
    EXPECT_EQ(board, 1);
    ASSERT_EQ(cmd->GetChipConnectionID(pdid), 1u);
    EXPECT_EQ(pdid, 0x00D0003Fu);
    EXPECT_EQ(cmd->CheckFirmware(kChip), 1u);
}

struct ProgressLog {
    uint32_t calls = 0;
    uint32_t lastDone = 0;
    uint32_t lastTotal = 0;
};

TEST_F(IceStandInTest, EraseProgramVerifyFlashConfigAndSpiFlash) {
    const std::string ice = AttachIce();
    auto cmd = Connected();
    ProgressLog log;
    YIceProgress progress;
    progress.Context = &log;
    // The callback has no captures; its state travels through Context, the log declared above.
    progress.Report = [](void* context, uint32_t done, uint32_t total) {
        auto* l = static_cast<ProgressLog*>(context);
        ++l->calls;
        l->lastDone = done;
        l->lastTotal = total;
    };
    cmd->SetProgress(&progress);

    ASSERT_EQ(cmd->EraseAll(), 1u);
    // A length that is 17 bytes past a round 16 KiB size.
    const auto image = Pattern(0x4000 + 17, 31);
    ASSERT_EQ(cmd->WriteFlash(image.data(), static_cast<uint32_t>(image.size()), 0), 1u);
    EXPECT_GE(log.calls, 1u);
    // The last report has done equal to total, so progress ends at completion.
    EXPECT_EQ(log.lastDone, log.lastTotal);
    std::vector<uint8_t> back(image.size());
    ASSERT_EQ(cmd->ReadFlash(back.data(), static_cast<uint32_t>(back.size()), 0), 1u);
    EXPECT_EQ(back, image);
    ASSERT_EQ(cmd->WriteConfig(0xFFFFFF7E), 1u);
    uint32_t config = 0;
    ASSERT_EQ(cmd->ReadConfig(config), 1u);
    EXPECT_EQ(config, 0xFFFFFF7Eu);

    ASSERT_EQ(cmd->SetSPIFlashParameter(0xEF4017), 1u);
    const auto data = Pattern(0x3000, 32);
    // Written and read at offset 0x1000, which is why the dump is compared from that offset below.
    ASSERT_EQ(cmd->WriteSPIFlash(data.data(), static_cast<uint32_t>(data.size()), 0x1000), 1u);
    std::vector<uint8_t> spi(data.size());
    ASSERT_EQ(cmd->ReadSPIFlash(spi.data(), static_cast<uint32_t>(spi.size()), 0x1000), 1u);
    EXPECT_EQ(spi, data);

    auto flash = Memory(ice, "flash");
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // The byte just past the image keeps its erased 0xFF, so the write did not run past its
    // length.
    EXPECT_EQ(flash[image.size()], 0xFF);
    EXPECT_EQ(LoadLE32(Memory(ice, "config").data()), 0xFFFFFF7Eu);
    auto spiMemory = Memory(ice, "spi1");
    EXPECT_TRUE(std::equal(data.begin(), data.end(), spiMemory.begin() + 0x1000));
}

TEST_F(IceStandInTest, FlashWithoutEraseOnlyClearsBits) {
    AttachIce();
    auto cmd = Connected();
    ASSERT_EQ(cmd->EraseAll(), 1u);
    // Without an erase the second write can only clear bits: 0xF0 then 0x3C gives 0x30, and 0x0F
    // then 0xFF stays 0x0F.
    const std::vector<uint8_t> first{0xF0, 0x0F};
    const std::vector<uint8_t> second{0x3C, 0xFF};
    ASSERT_EQ(cmd->WriteFlash(first.data(), 2, 0), 1u);
    ASSERT_EQ(cmd->WriteFlash(second.data(), 2, 0), 1u);
    std::vector<uint8_t> back(2);
    ASSERT_EQ(cmd->ReadFlash(back.data(), 2, 0), 1u);
    EXPECT_EQ(back, (std::vector<uint8_t>{0x30, 0x0F}));
}

TEST_F(IceStandInTest, LockedChipHidesItsIdUntilErased) {
    AttachRequest r;
    r.locked = true;
    r.pdid = 0x00D0001F;
    AttachIce(r);
    auto cmd = Connected();
    uint32_t pdid = 0, config = 0;
    ASSERT_EQ(cmd->GetChipConnectionID(pdid), 1u);
    // A locked chip reports the ID as all ones until EraseAll unlocks it.
    EXPECT_EQ(pdid, 0xFFFFFFFFu);
    ASSERT_EQ(cmd->ReadConfig(config), 1u);
    // The locked chip's configuration word reads with bit 0 clear.
    EXPECT_EQ(config & 1u, 0u);
    ASSERT_EQ(cmd->EraseAll(), 1u);
    ASSERT_EQ(cmd->GetChipConnectionID(pdid), 1u);
    EXPECT_EQ(pdid, 0x00D0001Fu);
}

TEST_F(IceStandInTest, ChipOperationsNeedAConnection) {
    AttachIce();
    auto cmd = Connected();
    // After Disconnect each chip call fails with its own error code rather than a shared one.
    ASSERT_EQ(cmd->Disconnect(), 1u);
    uint8_t b[4] = {};
    EXPECT_EQ(cmd->WriteFlash(b, 4, 0), CU812OnlineICECmd::kWriteFlashFailed);
    EXPECT_EQ(cmd->EraseAll(), CU812OnlineICECmd::kEraseAllFailed);
}

TEST_F(IceStandInTest, LdoAndFreeRunReachTheDongle) {
    const std::string ice = AttachIce();
    auto cmd = Connected();
    ASSERT_EQ(cmd->EnableLDO33(), 1u);
    // The bench keeps the dongle state as text; FreeRun's argument is stored in hex, so 5 reads
    // back as "0x5".
    EXPECT_EQ(Record(ice, "state.ldo33"), "1");
    ASSERT_EQ(cmd->FreeRun(kChip, 5), 1u);
    EXPECT_EQ(Record(ice, "state.freerun"), "0x5");
}

TEST_F(IceStandInTest, DeviceFaultsFailTheirCalls) {
    const std::string ice = AttachIce();
    auto cmd = Connected();
    const auto image = Pattern(64, 3);
    // A count of 1 fails only the next write, which the retry right after proves. The Disconnect
    // fault below has no count, and the later Connect still fails.
    SetFault(ice, FaultKind::Status, 1);
    EXPECT_EQ(cmd->WriteFlash(image.data(), 64, 0), CU812OnlineICECmd::kWriteFlashFailed);
    EXPECT_EQ(cmd->WriteFlash(image.data(), 64, 0), 1u);
    SetFault(ice, FaultKind::Disconnect, std::nullopt);
    std::vector<uint8_t> back(64);
    EXPECT_EQ(cmd->ReadFlash(back.data(), 64, 0), CU812OnlineICECmd::kReadFlashFailed);
    EXPECT_EQ(cmd->Connect(kChip), CU812OnlineICECmd::kConnectFailed);
}

TEST_F(IceStandInTest, PureDataOfBinAndObjFilesAndTheObjConfigWord) {
    auto cmd = Open();  // the file services need no dongle
    const auto image = Pattern(0x1234, 40);
    bw::test::WriteBytes(dir_ / "raw.bin", image);
    ObjFileSpec spec;
    spec.BodyName = "U812K334";
    spec.Image = image;
    spec.ConfigWord = 0xFFFFFF7F;
    std::string reason;
    // An empty result means the build failed, with the cause in reason.
    auto obj = BuildObjectFile(spec, &reason);
    ASSERT_FALSE(obj.empty()) << reason;
    bw::test::WriteBytes(dir_ / "job.obj", obj);

    std::vector<uint8_t> loaded;
    // LoadPureData accepts both a raw binary and an object file and yields the same image bytes
    // from each.
    ASSERT_EQ(cmd->LoadPureData(kChip, dir_ / "raw.bin", loaded), 1u);
    EXPECT_EQ(loaded, image);
    loaded.clear();
    ASSERT_EQ(cmd->LoadPureData(kChip, dir_ / "job.obj", loaded), 1u);
    EXPECT_EQ(loaded, image);
    uint32_t config = 0;
    // LoadObjFile gives the configuration word stored in the object file rather than its data.
    ASSERT_EQ(cmd->LoadObjFile(kChip, dir_ / "job.obj", config), 1u);
    EXPECT_EQ(config, 0xFFFFFF7Fu);

    obj[300] ^= 0x01;  // breaks the checks
    bw::test::WriteBytes(dir_ / "bad.obj", obj);
    EXPECT_EQ(cmd->LoadPureData(kChip, dir_ / "bad.obj", loaded),
              CU812OnlineICECmd::kLoadPureDataFailed);
    // A missing file fails with the same code as a damaged one.
    EXPECT_EQ(cmd->LoadPureData(kChip, dir_ / "missing.bin", loaded),
              CU812OnlineICECmd::kLoadPureDataFailed);
}

}  // namespace
}  // namespace bw::sim::test
