// The offline run of the ICP writer page against a simulated dongle, with a
// request counter between the page and the bench: faults at chosen requests
// of the second SPI flash's programming, the reset line after a failure, and
// the middle files.
#include <gtest/gtest.h>

#include "config/ChipDatabase.h"
#include "config/ObjFile.h"
#include "lib/SimBench.h"
#include "platform/Clock.h"
#include "sim/SimFixture.h"
#include "support/TestSupport.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"
#include "workflows/icp/OfflineImage.h"

namespace bw {
namespace {

using sim::AttachRequest;
using sim::DeviceKind;
using sim::SimBench;
using sim::Transport;

// Counts the requests of one command code (mass: CDB byte 1; HID: request
// byte 2 of a feature report) and fails the one numbered failAt (from 1).
struct CommandCounter {
    // Only requests whose code byte equals this value are counted; requests with any other code
    // pass uncounted and unfailed.
    uint8_t code = 0;
    uint32_t seen = 0;
    uint32_t failAt = 0;  // 0: never
    // The && stops the increment for other codes, so seen counts matching requests only. With
    // failAt = 3, the third matching request returns true and the first two pass. With failAt = 0
    // the increment makes seen at least 1, so nothing fails. seen keeps counting after the hit, so
    // a test can check how many requests followed a failure.
    bool Hit(uint8_t c) { return c == code && ++seen == failAt; }
};

// Wraps one opened SCSI device, with CDB byte 1 as the counted code. On a hit it returns a failure
// reply of its own. The inner device never executes that request, so the simulated memory does not
// see it.
class CountingScsiDevice : public IScsiDevice {
public:
    CountingScsiDevice(std::unique_ptr<IScsiDevice> inner, CommandCounter& counter)
        : inner_(std::move(inner)), counter_(counter) {}
    ScsiReply Execute(const ScsiRequest& request) override {
        // Every request is offered to the counter, so a counting-only pass (failAt 0) measures how
        // many requests a good run sends.
        if (counter_.Hit(request.cdb[1])) {
            // Only the error fields of a default reply are set; this reply stands for the injected
            // fault.
            ScsiReply failed;
            failed.error = 5;
            failed.errorText = "injected";
            return failed;
        }
        return inner_->Execute(request);
    }

private:
    std::unique_ptr<IScsiDevice> inner_;
    // A reference to the fixture's counter, shared by every device and bus wrapper, so the counter
    // must outlive all of them.
    CommandCounter& counter_;
};

// Lists drives unchanged and wraps each device it opens. All SCSI devices opened during a run
// therefore count into the one shared counter.
class CountingScsiBus : public IScsiBus {
public:
    CountingScsiBus(IScsiBus& inner, CommandCounter& counter) : inner_(inner), counter_(counter) {}
    std::vector<ScsiDriveInfo> ListDrives() override { return inner_.ListDrives(); }
    std::unique_ptr<IScsiDevice> Open(const std::string& path, std::string* why,
                                      DeviceOpenStatus* status) override {
        auto device = inner_.Open(path, why, status);
        // On an open failure, why and status stay as the inner bus set them, and no wrapper is
        // made.
        if (!device)
            return nullptr;
        return std::make_unique<CountingScsiDevice>(std::move(device), counter_);
    }

private:
    // Not owned: the bench's own bus, which must outlive this wrapper.
    IScsiBus& inner_;
    CommandCounter& counter_;
};

// Only SetFeature is counted and failed. Caps, GetFeature, Write and Read always go straight to
// the inner device.
class CountingHidDevice : public IHidDevice {
public:
    CountingHidDevice(std::unique_ptr<IHidDevice> inner, CommandCounter& counter)
        : inner_(std::move(inner)), counter_(counter) {}
    HidCaps Caps() const override { return inner_->Caps(); }
    int SetFeature(const uint8_t* data, size_t length, std::string* why) override {
        // The length test comes first, so data[2] is never read from a buffer of two bytes or
        // fewer. Only reports whose byte 1 is 0x5C are counted, with byte 2 as the code. Other
        // feature reports pass uncounted.
        if (length > 2 && data[1] == 0x5C && counter_.Hit(data[2])) {
            if (why)
                *why = "injected";
            // The injected failure is -1 with why set to "injected" when the caller passed a
            // string; the inner device is not called.
            return -1;
        }
        return inner_->SetFeature(data, length, why);
    }
    int GetFeature(uint8_t* data, size_t length, std::string* why) override {
        return inner_->GetFeature(data, length, why);
    }
    int Write(const uint8_t* data, size_t length, int timeoutMs, std::string* why) override {
        return inner_->Write(data, length, timeoutMs, why);
    }
    int Read(uint8_t* data, size_t length, int timeoutMs, std::string* why) override {
        return inner_->Read(data, length, timeoutMs, why);
    }

private:
    std::unique_ptr<IHidDevice> inner_;
    CommandCounter& counter_;
};

// Same role as CountingScsiBus for HID: enumeration is unchanged and each opened device is wrapped
// around the shared counter.
class CountingHidBus : public IHidBus {
public:
    CountingHidBus(IHidBus& inner, CommandCounter& counter) : inner_(inner), counter_(counter) {}
    std::vector<HidDeviceInfo> Enumerate() override { return inner_.Enumerate(); }
    std::unique_ptr<IHidDevice> Open(const std::string& path, std::string* why,
                                     DeviceOpenStatus* status) override {
        auto device = inner_.Open(path, why, status);
        if (!device)
            return nullptr;
        return std::make_unique<CountingHidDevice>(std::move(device), counter_);
    }

private:
    IHidBus& inner_;
    CommandCounter& counter_;
};

// Parameterised by transport, so every test here runs once against a mass-storage dongle and once
// against a HID dongle.
class OfflinePage : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        // TearDown sets the scale back to 1, so tests that run later in the same process see scale
        // 1.
        platform::Clock::SetScale(0);
        std::string why;
        ASSERT_TRUE(SimBench::Init(dir / "bench", &why)) << why;
        bench = SimBench::Open(dir / "bench", &why);
        ASSERT_TRUE(bench) << why;
        AttachRequest r;
        r.kind = DeviceKind::IcpDongle;
        r.transport = GetParam();
        // This cid and pdid are the same pair the IcpPage tests attach for a U812H313 board.
        r.cid = 0x8941;
        r.pdid = 0x00A3131F;
        ASSERT_TRUE(bench->Attach(r, &why)) << why;
        // ASSERT_NO_FATAL_FAILURE makes a fatal failure inside the helper stop SetUp here.
        ASSERT_NO_FATAL_FAILURE(
            sim::test::UseIcpStation(settings, chips, "U812H313", dir / "store/"));
        // The wrappers are made after Attach and sit over both bench buses. Whichever transport
        // the parameter chose, its requests pass through the counter.
        scsi = std::make_unique<CountingScsiBus>(bench->scsi(), counter);
        hid = std::make_unique<CountingHidBus>(bench->hid(), counter);
    }
    void TearDown() override { platform::Clock::SetScale(1); }

    // Builds a fresh page for each call. Its scsi and hid buses are replaced by the counting
    // wrappers, while the bench's lock folder is kept.
    std::unique_ptr<CDialogWriterForU812ICPWriter> Page() {
        IcpPageEnvironment env;
        env.buses = DeviceBuses{scsi.get(), hid.get(), bench->buses().lockFolder, {}};
        env.settings = &settings;
        env.chips = &chips;
        env.prompt = &prompt;
        env.consoleMode = true;
        // Appends each line as printed; the expected strings carry their own "\r\n", so no
        // separator is added.
        env.console = [this](const std::string& line) { console += line; };
        return std::make_unique<CDialogWriterForU812ICPWriter>(env);
    }
    // Each call rewrites job.obj, a 50000-byte image of 0x3C, and data.bin, 20000 bytes of 0xC3.
    // It enables program and verify for both the flash file and the SPI flash file.
    IcpRunOptions Options() {
        ObjFileSpec spec;
        spec.BodyName = "U812H313";
        spec.Image = std::vector<uint8_t>(50000, 0x3C);
        test::WriteBytes(dir / "job.obj", BuildObjectFile(spec));
        test::WriteBytes(dir / "data.bin", std::vector<uint8_t>(20000, 0xC3));
        IcpRunOptions o;
        o.ProgramEnabled = o.VerifyEnabled = 1;
        o.FlashFileEnabled = o.SPIFlashFileEnabled = 1;
        o.FlashFilePath = dir / "job.obj";
        o.SPIFlashFilePath = dir / "data.bin";
        return o;
    }
    // The console is cleared and a new page is built on every call. A run's checks see only its
    // own output, and only the bench and counter carry over between runs.
    int Run(const IcpRunOptions& o) {
        console.clear();
        auto page = Page();
        page->SetRunOptions(o);
        page->SetICPMode(CDialogWriterForU812ICPWriter::kModeOffline);
        return page->RunDispatcher();
    }
    // Reads the "reset" key of device icp0 from the bench description. It returns "" when the
    // description cannot be read, and that failure is recorded by the EXPECT.
    std::string Reset() {
        std::string why;
        auto d = bench->Describe(&why);
        EXPECT_TRUE(d) << why;
        return d ? d->Find("icp0")->GetOr("reset", "") : "";
    }
    // Every dump goes through the same dump.bin, so each call overwrites the previous one.
    std::vector<uint8_t> Dump(const std::string& memory) {
        std::string why;
        EXPECT_TRUE(bench->Dump("icp0", memory, dir / "dump.bin", &why)) << why;
        return test::ReadBytes(dir / "dump.bin");
    }

    test::TempDir dir;
    std::unique_ptr<SimBench> bench;
    // Declared before scsi and hid, so members are destroyed in reverse order and the wrappers
    // that hold references to it go first.
    CommandCounter counter;
    std::unique_ptr<CountingScsiBus> scsi;
    std::unique_ptr<CountingHidBus> hid;
    UiSettings settings;
    ChipConfigList chips;
    RecordingPrompt prompt;
    std::string console;
};

TEST_P(OfflinePage, FaultsInSecondSpiFlashProgrammingEndTheRunWithTheTargetHeldInReset) {
    IcpRunOptions o = Options();
    // With failAt still 0, this first run only counts requests of code 0x45 and must succeed.
    counter.code = 0x45;  // the second SPI flash's write
    ASSERT_EQ(Run(o), 1) << console;
    // The number of 0x45 requests in one good run; the rows below pick their fault points from it.
    const uint32_t total = counter.seen;
    // One request batch per 0x4000-byte block of the offline image. For example, a 0x20000-byte
    // image gives 8 blocks, so total must be a multiple of 8.
    const uint32_t blocks = kOfflineImageSize / 0x4000;
    ASSERT_EQ(total % blocks, 0u) << total;
    struct Row {
        const char* where;
        uint32_t failAt;
        const char* text;
    } rows[] = {
        {"start", 1, "Error:  Programming Fail!!! \r\n"},
        {"middle", total / 2, "Error: Reserved Data Programming Fail!!! \r\n"},
        {"end", total, "Error: Information Block Programming Fail!!! \r\n"},
    };
    // The three rows fail the first request, the middle one and the last one. Each position is
    // expected to print its own error text.
    for (const auto& r : rows) {
        // seen is reset per row because Hit keeps counting across runs.
        counter.seen = 0;
        counter.failAt = r.failAt;
        // Run returns 0 for a failed run.
        EXPECT_EQ(Run(o), 0) << r.where << console;
        EXPECT_NE(console.find(r.text), std::string::npos) << r.where << console;
        // A failed write must not be followed by the success line or by the verify of SPI flash 2.
        EXPECT_EQ(console.find("All Process Success"), std::string::npos) << r.where;
        EXPECT_EQ(console.find("SPIFlash 2 Verifying"), std::string::npos) << r.where;
        EXPECT_EQ(counter.seen, r.failAt) << r.where;  // nothing is sent after it
        // After every failed run, icp0's reset record reads "0".
        EXPECT_EQ(Reset(), "0") << r.where;
    }
    // A good run afterwards releases the target again.
    counter.failAt = 0;
    // The same options with no fault succeed again, and the reset record changes back to "1".
    ASSERT_EQ(Run(o), 1) << console;
    EXPECT_EQ(Reset(), "1");
}

TEST_P(OfflinePage, AResetLineThatCannotBeHeldLowStopsTheRunBeforeAnyWrite) {
    // Code 0xAE is counted, and its first request fails.
    counter.code = 0xAE;
    counter.failAt = 1;
    EXPECT_EQ(Run(Options()), 0);
    EXPECT_NE(console.find("Error: Set Reset Low Fail!!! \r\n"), std::string::npos) << console;
    // Both SPI memories still read as erased, so nothing was programmed after the failed request.
    EXPECT_TRUE(test::AllErased(Dump("spi1")));
    EXPECT_TRUE(test::AllErased(Dump("spi2")));
}

TEST_P(OfflinePage, TheDeviceCheckFindsTheOfflineWriterWithoutABoardAndStartIsAccepted) {
    auto page = Page();
    page->SetICPMode(CDialogWriterForU812ICPWriter::kModeOffline);
    // OnStart refuses (0) before any CheckDevice has found the dongle.
    EXPECT_EQ(page->OnStart(Options()), 0);  // nothing found yet
    EXPECT_EQ(page->CheckDevice(), 1);
    EXPECT_EQ(page->Snapshot().bFindDongle, 1);
    EXPECT_EQ(page->Snapshot().FirmwareVersion, "01.00.00.00");
    // Once CheckDevice has succeeded, Start is accepted and queues kCmdRun.
    EXPECT_EQ(page->OnStart(Options()), 1);
    EXPECT_EQ(page->pendingCommand(), CDialogWriterForU812ICPWriter::kCmdRun);
}

TEST_P(OfflinePage, MiddleFilesHoldWhatWasWritten) {
    IcpRunOptions o = Options();
    o.StoreMiddleData = 1;
    o.LimitEnabled = 1;
    o.LimitCount = 7;
    auto page = Page();
    page->SetRunOptions(o);
    page->SetICPMode(CDialogWriterForU812ICPWriter::kModeOffline);
    // Runs on one page object, kept alive so offlineImage() can be read from it after the run.
    ASSERT_EQ(page->RunDispatcher(), 1) << console;
    auto image = test::ReadBytes(dir / "store/Temp_OfflineICPSPIFlash2.bin");
    // The middle file for SPI flash 2 must equal the image the page built, byte for byte.
    EXPECT_EQ(image, page->offlineImage());
    ASSERT_EQ(image.size(), kOfflineImageSize);
    auto spi2 = Dump("spi2");
    // Compares only the first kOfflineImageSize bytes, so the spi2 dump must be at least that
    // long.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), spi2.begin()));
    // The middle file for SPI flash 1 holds exactly the data.bin contents.
    EXPECT_EQ(test::ReadBytes(dir / "store/Temp_OfflineICPSPIFlash1.bin"),
              test::ReadBytes(dir / "data.bin"));
}

TEST_P(OfflinePage, UploadButtonNamesABinFileAndRunsOnTheWorker) {
    // 0x5000 bytes of 0x42 are preloaded into icp0's spi1, so each upload of 0x5000 bytes must
    // return exactly them.
    auto data = std::vector<uint8_t>(0x5000, 0x42);
    test::WriteBytes(dir / "data.bin", data);
    std::string why;
    ASSERT_TRUE(bench->Load("icp0", "spi1", dir / "data.bin", &why)) << why;
    auto page = Page();
    page->SetICPMode(CDialogWriterForU812ICPWriter::kModeOffline);
    struct Row {
        std::string chosen, stored;
    } rows[] = {{dir / "a", dir / "a.bin"},
                {dir / "b.BIN", dir / "b.BIN"},
                {dir / "c.txt", dir / "c.txt.bin"}};
    for (const auto& r : rows) {
        IcpRunOptions o;
        o.UploadFirstChoice = 0;
        o.UploadSecondChoice = 1;
        o.UploadSize = 0x5000;
        o.UploadPath = r.chosen;
        // OnUpload stores the adjusted path and only queues kCmdUpload. The transfer happens in
        // WorkerStep.
        page->OnUpload(o);
        EXPECT_EQ(page->runOptions().UploadPath, r.stored);
        EXPECT_EQ(page->pendingCommand(), CDialogWriterForU812ICPWriter::kCmdUpload);
        // A worker step runs the upload and leaves kCmdCheckDevice queued next.
        page->WorkerStep();
        EXPECT_EQ(page->pendingCommand(), CDialogWriterForU812ICPWriter::kCmdCheckDevice);
        EXPECT_EQ(page->lastRunResult(), 1) << console;
        EXPECT_EQ(test::ReadBytes(r.stored), data);
    }
}

// The name function turns each transport into "mass" or "hid" for the test names.
INSTANTIATE_TEST_SUITE_P(Dongle, OfflinePage, ::testing::Values(Transport::Mass, Transport::Hid),
                         [](const auto& info) {
                             return std::string(info.param == Transport::Mass ? "mass" : "hid");
                         });

}  // namespace
}  // namespace bw
