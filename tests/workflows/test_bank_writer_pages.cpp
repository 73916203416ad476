// The first, U812 and OTP Bank writer pages against fake boards that refuse
// or corrupt one kind of request: every storage write and verify that fails
// ends the process with its step's text in red, the device closed, the
// controls unlocked and the page lock released (the next run succeeds). And
// the frame they share: Start runs nothing before a good connection check,
// a page lock held elsewhere is given up after its limit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "BankFakes.h"
#include "config/StationPaths.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "support/TestSupport.h"
#include "workflows/bank/DialogWriterForBankWriterOTP.h"
#include "workflows/bank/DialogWriterForBankWriterSonaric1.h"
#include "workflows/bank/DialogWriterForBankWriterU812.h"

namespace bw {
namespace {

using test::FakeScsiBus;
using test::RecordingBankObserver;
using test::TempDir;
using test::WriteBytes;

// A Bank writer board with storages behind their read and write
// sub-commands; one sub-command can be refused (CHECK CONDITION) or have
// its data corrupted on the way back.
struct FakeBoard {
    // Each board adds its own device to the bus under the product name, so the page of that
    // product finds it. The three storages start as 0x200000 bytes of 0xFF, keyed by their read
    // sub-commands.
    FakeBoard(FakeScsiBus& bus, const std::string& product) {
        drive = bus.Add("/dev/sg-" + product, "Korvane", product);
        // The lambda captures this, so a FakeBoard must outlive every request sent to its device;
        // in each test the board is declared before the page, so the page is destroyed first.
        drive->answer = [this](const ScsiRequest& r) { return Answer(r); };
        for (uint8_t read : {0x30, 0x42, 0x37})
            memories[read].assign(0x200000, 0xFF);
    }
    // The memory a read or write sub-command works on.
    std::vector<uint8_t>& Memory(uint8_t sub) {
        // Each write sub-command shares the storage of its read: data written with 0x32 is read
        // back with 0x30, 0x43 with 0x42 and 0x36 with 0x37. Any other sub-command keys a storage
        // of its own.
        static const std::map<uint8_t, uint8_t> kWriteToRead{
            {0x32, 0x30}, {0x43, 0x42}, {0x36, 0x37}};
        auto it = kWriteToRead.find(sub);
        return memories[it == kWriteToRead.end() ? sub : it->second];
    }
    // The sub-command is in byte 1 of the CDB and a big-endian 32-bit address in bytes 2..5. Each
    // reply starts as a full, successful transfer of the requested length.
    ScsiReply Answer(const ScsiRequest& r) {
        ScsiReply reply;
        reply.ok = true;
        reply.transferred = r.length;
        const uint8_t sub = r.cdb[1];
        const uint32_t address = LoadBE32(&r.cdb[2]);
        // The refusal is checked before any sub-command is handled, so any request can be made to
        // fail, not only storage traffic. Status 2 with nothing transferred is what every refusal
        // here returns. failSub -1 never matches, because sub is an unsigned byte.
        if (sub == failSub) {
            reply.scsiStatus = 2;
            reply.transferred = 0;
            return reply;
        }
        std::vector<uint8_t> bytes;
        switch (sub) {
            // The identification answers are fixed byte strings. They are zero-padded to the
            // requested length, or cut short if the request is shorter.
            case 0x22:
                bytes = {0x06, 0x22, 0x01, 0x00, 0x00, 0x00};
                break;
            case 0x23:
            case 0x40:
                bytes = {0x06, sub, 0xEF, 0x40, 0x15, 0x00};
                break;
            case 0x27:
            case 0x41:
            case 0x38:
                bytes = {0x06, sub, 0x00};
                break;
            // A write that would run past the end of the 0x200000-byte storage is not copied, but
            // it is still reported as fully transferred.
            case 0x32:
            case 0x43:
            case 0x36: {
                auto& m = Memory(sub);
                if (address + r.length <= m.size())
                    std::memcpy(&m[address], r.data, r.length);
                return reply;
            }
            case 0x30:
            case 0x42:
            case 0x37: {
                auto& m = Memory(sub);
                if (address + r.length <= m.size())
                    std::memcpy(r.data, &m[address], r.length);
                // The copy stored in the memory is left intact; only the bytes returned are
                // changed, so a verify after this read sees a mismatch. For example, a 0x1000-byte
                // read gets bit 0x10 of byte 0x800 flipped.
                if (sub == corruptSub)
                    r.data[r.length / 2] ^= 0x10;
                return reply;
            }
            // Unknown sub-commands are refused the same way as a chosen failSub.
            default:
                reply.scsiStatus = 2;
                reply.transferred = 0;
                return reply;
        }
        std::memset(r.data, 0, r.length);
        std::memcpy(r.data, bytes.data(), std::min<size_t>(bytes.size(), r.length));
        return reply;
    }

    // The write requests that reached a storage, by sub-command.
    int Writes(uint8_t sub) const {
        // Every recorded request whose sub-command byte matches is counted, including refused
        // ones, since the drive records each request it receives.
        int n = 0;
        for (const auto& r : drive->requests)
            n += r.cdb[1] == sub;
        return n;
    }

    std::shared_ptr<test::FakeDrive> drive;
    std::map<uint8_t, std::vector<uint8_t>> memories;
    // -1 disables the fault. Tests set these after the page is made, so the page's own setup
    // requests get normal answers.
    int failSub = -1;
    int corruptSub = -1;
};

// Each byte is i*31 + seed + (i >> 8), truncated to 8 bits. With seed 1: byte 0 is 1, byte 1 is
// 32, and byte 256 is (7936 + 1 + 1) mod 256 = 2. The shift term keeps each 256-byte block from
// repeating the one before it.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 8));
    return out;
}

enum class Kind { kSonaric1, kU812, kOtp };

// These product strings must equal what each page looks for, since FakeBoard registers its device
// under this text.
const char* ProductOf(Kind kind) {
    switch (kind) {
        case Kind::kSonaric1:
            return "M0 Bank Writer";
        case Kind::kU812:
            return "U812 Bank Writer";
        case Kind::kOtp:
            return "KaOTP BankWriter";
    }
    return "";
}

class BankWriterPages : public ::testing::Test {
protected:
    // The clock scale is 0 for every test in the suite and is set back to 1 afterwards, so later
    // suites run at the normal scale.
    static void SetUpTestSuite() { platform::Clock::SetScale(0); }
    static void TearDownTestSuite() { platform::Clock::SetScale(1); }

    // Every page gets both images: 0x3000 bytes in the flash slot and 0x5000 bytes in the SPI
    // flash slot. The OTP rows expect "size:0x3000" in their failure texts because the flash image
    // is 0x3000 bytes long.
    BankWriterPages() {
        settings.Paths =
            StationPaths::ForExecutable(std::string(BURNWRIGHT_STATION_DIR) + "/burnwright");
        settings.Paths.storeFolder = dir / "store/";
        settings.Paths.tempFolder = dir / "tmp/";
        settings.ProgramEnabled = 1;
        settings.VerifyEnabled = 1;
        settings.CurrentChip.ChipName = "U803F6A";
        settings.CurrentChip.ChipPID = 0x10803F6A;
        settings.CurrentChip.SeriesEnum = 0x00500001;
        settings.CurrentChip.ApRomSize = 0x10000;
        settings.CurrentChip.LdRomSize = 0x1000;
        settings.ConfigWords.U803.DataFlashAddress = 0xF000;
        Use(kSlotFlash, "aprom.bin", Pattern(0x3000, 1));
        Use(kSlotSpiFlash, "spi.bin", Pattern(0x5000, 2));
    }

    // Writes the bytes into the test's temporary directory and marks the slot as used with that
    // file.
    void Use(int slot, const char* name, const std::vector<uint8_t>& bytes) {
        WriteBytes(dir / name, bytes);
        settings.ImagePath[slot] = dir / name;
        settings.ImageInUse[slot] = 1;
    }

    // Mode must be set before the page is constructed: 2 for U812, 3 for OTP. Sonaric1 keeps the
    // settings' default. Every page is initialised with OnInitDialog(false) before a test uses it.
    std::unique_ptr<CBankPageFrame> MakePage(Kind kind) {
        BankPageEnvironment env;
        env.settings = &settings;
        env.buses = DeviceBuses{&bus, nullptr, {}, {}};
        env.observer = &observer;
        env.prompt = &prompt;
        env.consoleMode = true;
        std::unique_ptr<CBankPageFrame> page;
        switch (kind) {
            case Kind::kSonaric1:
                page = std::make_unique<CDialogWriterForBankWriterSonaric1>(env);
                break;
            case Kind::kU812:
                settings.Mode = 2;
                page = std::make_unique<CDialogWriterForBankWriterU812>(env);
                break;
            case Kind::kOtp:
                settings.Mode = 3;
                page = std::make_unique<CDialogWriterForBankWriterOTP>(env);
                break;
        }
        page->OnInitDialog(false);
        return page;
    }

    // The command is queued before the worker starts, so the worker finds it. Tests read the
    // page's result right after Run returns, which relies on StopWorker waiting for the worker to
    // finish.
    static void Run(CBankPageFrame& page, uint32_t command) {
        page.QueueCommand(command);
        page.StartWorker();
        page.StopWorker();
    }

    TempDir dir;
    UiSettings settings;
    FakeScsiBus bus;
    RecordingBankObserver observer;
    RecordingPrompt prompt;
};

// failSub and corruptSub take a sub-command or -1. erase sets the first check box. text is the
// exact status text the failed run must leave.
struct FaultRow {
    const char* name;
    Kind kind;
    int failSub;
    int corruptSub;
    bool erase;
    const char* text;
};
// The case by its name in the test log.
void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}


class StorageFaults : public BankWriterPages, public ::testing::WithParamInterface<FaultRow> {};

// The faults are set only after MakePage, so the page initialises against a well-behaved board.
// Only the first check box varies, following the row's erase flag.
TEST_P(StorageFaults, EndWithTheStepsTextTheDeviceClosedAndTheLockReleased) {
    const FaultRow& row = GetParam();
    FakeBoard board(bus, ProductOf(row.kind));
    auto page = MakePage(row.kind);
    page->SetCheckBoxes({row.erase, true, true, false, false});
    board.failSub = row.failSub;
    board.corruptSub = row.corruptSub;
    Run(*page, CBankPageFrame::kDownload);
    EXPECT_EQ(page->lastResult(), 0);
    EXPECT_EQ(page->status().text, row.text);
    EXPECT_TRUE(page->status().failed());
    // The observer records each controls state the page reports; the last entry must be true,
    // meaning unlocked.
    ASSERT_FALSE(observer.controls.empty());
    EXPECT_TRUE(observer.controls.back()) << "the controls are unlocked again";
    EXPECT_EQ(board.drive->opened, board.drive->closed) << "the device is closed";

    // Lock and device are free: the same run goes through once the board behaves.
    board.failSub = board.corruptSub = -1;
    // A second run on the same page that succeeds proves the first run released the page lock and
    // the device; a lock still held would refuse it.
    Run(*page, CBankPageFrame::kDownload);
    EXPECT_EQ(page->lastResult(), 1) << page->status().text;
    EXPECT_EQ(page->status().text, "All Process Success!!!");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StorageFaults,
    ::testing::Values(
        FaultRow{"FirstSpiWrite", Kind::kSonaric1, 0x32, -1, false, "SPIFlash Programming Fail!!!"},
        FaultRow{"FirstSpiRead", Kind::kSonaric1, 0x30, -1, false, "SPIFlash Memory Read Fail!!!"},
        FaultRow{"FirstSpiCompare", Kind::kSonaric1, -1, 0x30, false, "SPIFlash Verifying Fail!!!"},
        FaultRow{"FirstChipWrite", Kind::kSonaric1, 0x43, -1, false, "Programming Fail!!!"},
        FaultRow{"FirstChipRead", Kind::kSonaric1, 0x42, -1, false, "SPIFlash 2 Write Fail!!!"},
        FaultRow{"FirstChipCompare", Kind::kSonaric1, -1, 0x42, false,
                 "SPIFlash 2 Verifying Fail!!!"},
        FaultRow{"U812Erase", Kind::kU812, 0x27, -1, true, "Erase SPI Flash 1 Fail!!!"},
        FaultRow{"U812SpiWrite", Kind::kU812, 0x32, -1, false, "SPIFlash Write Fail!!!"},
        FaultRow{"U812SpiRead", Kind::kU812, 0x30, -1, false, "SPIFlash Read Fail!!!"},
        FaultRow{"U812SpiCompare", Kind::kU812, -1, 0x30, false, "SPIFlash Verify Fail!!!"},
        FaultRow{"U812ChipWrite", Kind::kU812, 0x43, -1, false, "Write Fail!!!"},
        FaultRow{"U812ChipRead", Kind::kU812, 0x42, -1, false, "SPIFlash 2 Write Fail!!!"},
        FaultRow{"U812ChipCompare", Kind::kU812, -1, 0x42, false, "SPIFlash 2 Verify Fail!!!"},
        FaultRow{"OtpWrite", Kind::kOtp, 0x32, -1, false,
                 "program flash fail, address:0x0, size:0x3000"},
        FaultRow{"OtpRead", Kind::kOtp, 0x30, -1, false,
                 "read flash data fail, address:0x0, size:0x3000"},
        FaultRow{"OtpCompare", Kind::kOtp, -1, 0x30, false,
                 "verify flash data fail, address:0x0, size:0x3000"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each family starts with no board on the bus, so Start can only queue a connection check and
// raise exactly one "not connected" prompt. Once its board is added, a check connects it and Start
// moves on to the download.
TEST_F(BankWriterPages, StartRunsNothingBeforeAGoodConnectionCheck) {
    for (Kind kind : {Kind::kSonaric1, Kind::kU812, Kind::kOtp}) {
        auto page = MakePage(kind);
        prompt.entries.clear();
        page->Start();
        EXPECT_EQ(page->PendingCommand(), CBankPageFrame::kCheckConnection);
        ASSERT_EQ(prompt.entries.size(), 1u);
        EXPECT_EQ(prompt.entries[0].text, CBankPageFrame::kNotConnectedText);
        Run(*page, page->PendingCommand());
        EXPECT_FALSE(page->connected()) << "no board of this family";
        EXPECT_EQ(page->status().connectionText, "Disconnect");

        FakeBoard board(bus, ProductOf(kind));
        Run(*page, CBankPageFrame::kCheckConnection);
        EXPECT_TRUE(page->connected());
        EXPECT_EQ(page->status().connectionText, "Connect");
        // rfind with position 0 tests that the labels begin with the firmware line.
        EXPECT_EQ(page->connectionLabels().rfind("Firmware Version: 01.00.00.00", 0), 0u);
        page->Start();
        EXPECT_EQ(page->PendingCommand(), CBankPageFrame::kDownload);
        // The board of this round is destroyed at the end of the loop body; clearing the bus keeps
        // its device from being found in the next family's round.
        bus.entries.clear();
    }
}

// The first run's controls-off callback starts a second run on another thread and joins it. The
// first run is therefore blocked until the second returns, so the second must give up on the held
// lock rather than wait for it.
TEST_F(BankWriterPages, APageLockHeldElsewhereIsGivenUpAfterItsLimit) {
    FakeBoard board(bus, ProductOf(Kind::kSonaric1));
    auto made = MakePage(Kind::kSonaric1);
    auto& page = static_cast<CDialogWriterForBankWriterSonaric1&>(*made);
    // A second run that starts while the first holds the lock (its controls
    // are locked) is refused instead of waiting for it.
    int second = -1;
    observer.onControlsOff = [&] {
        std::thread other([&] { second = page.DoDownloadProcess(); });
        other.join();
    };
    EXPECT_EQ(page.DoDownloadProcess(), 1) << page.status().text;
    EXPECT_EQ(second, 0);
    EXPECT_NE(
        std::find(observer.texts.begin(), observer.texts.end(), "Already other process access"),
        observer.texts.end());
}

// The simulated SIGINT is raised before the run and reset right after it, so later tests and later
// families in this loop are not stopped.
TEST_F(BankWriterPages, AStopSignalEndsTheRunAfterThePieceInHand) {
    for (Kind kind : {Kind::kSonaric1, Kind::kU812, Kind::kOtp}) {
        FakeBoard board(bus, ProductOf(kind));
        auto page = MakePage(kind);
        platform::StopSignals::Simulate(SIGINT);
        Run(*page, CBankPageFrame::kDownload);
        platform::StopSignals::Reset();
        EXPECT_EQ(page->lastResult(), 0);
        EXPECT_EQ(page->status().text, "Exist external interrupt");
        EXPECT_TRUE(page->status().failed());
        // At most the piece in hand (the OTP page's packing program is
        // stopped by the signal too, before any piece).
        EXPECT_LE(board.Writes(0x32), 1);
        // The 0x43 storage sees no write at all, so the run ends before that step.
        EXPECT_EQ(board.Writes(0x43), 0);
        EXPECT_EQ(board.drive->opened, board.drive->closed);
        bus.entries.clear();
    }
}

TEST(BankFirmwarePrompt, NamesBothVersionsMostSignificantByteFirst) {
    EXPECT_EQ(CBankPageFrame::FirmwarePromptText(0x01000000, 0x0102030A),
              "Current F/W Version is 01.00.00.00\nHave F/W Version is 01.02.03.0A\n"
              "Do you want to update F/W now ?\n");
}

}  // namespace
}  // namespace bw
