// The second Bank writer page as a plain object against a fake M4 board: the
// download process with every step and text, what lands in the writer's
// storage, the refusals, the connection check with the wrong-family
// detection, the lock, the worker, Start, the chip change and the settings.
#include <gtest/gtest.h>

#include <csignal>

#include <memory>
#include <thread>

#include "BankFakes.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "support/TestSupport.h"
#include "transport/LogCapture.h"
#include "workflows/bank/DialogWriterForBankWriterSonaric2.h"

namespace bw {
namespace {

using Page = CDialogWriterForBankWriterSonaric2;
using test::FakeChipInfo;
using test::FakeM4Board;
using test::FakeScsiBus;
using test::ReadBytes;
using test::RecordingBankObserver;
using test::TempDir;
using test::WriteBytes;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    // Deterministic pseudo-random bytes, so every run and every image built from the same size and
    // seed hold identical content. The seed is mixed once into the state (seed 1 starts it at
    // 2654435764). Each byte then takes bits 16 to 23 of the next linear congruential step,
    // because the low bits of such a step repeat quickly.
    uint32_t x = seed * 2654435761u + 3u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// Builds only the fields these tests need: name, PID and series, with a fixed 0x20000 APROM and
// 0x1000 LDROM so each chip has the same region sizes.
ChipConfigInfo Chip(const char* name, uint32_t pid, uint32_t series) {
    ChipConfigInfo c;
    c.ChipName = name;
    c.ChipPID = pid;
    c.SeriesEnum = series;
    c.ApRomSize = 0x20000;
    c.LdRomSize = 0x1000;
    return c;
}

// Each test gets a fresh temporary folder, settings, chip list, fake bus with one M4 board, and a
// page built in console mode, so no state carries over between tests.
class BankPage : public ::testing::Test {
protected:
    // Set once for the whole suite, before any fixture or page exists.
    static void SetUpTestSuite() { platform::Clock::SetScale(0); }

    // Three chips are listed: the current one, one with embedded SPI Flash, and one flagged for
    // external SPI Flash. The two families get different config words, so a test can tell from the
    // chip query which set the page sent.
    BankPage() {
        settings.Paths.exeFolder = dir.path();
        settings.Paths.storeFolder = dir.path() + "/store/";
        settings.CurrentChip = Chip("P27333SD", 0x20273331, 0x00100001);
        // The current chip is also in the list, so OnChipChanged can find it again by name.
        chips.Append(settings.CurrentChip);
        ChipConfigInfo embedded = Chip("UWJ256A", 0x20256A06, 0x00100006);
        embedded.EmbeddedSPIFSize = 0x200000;
        embedded.SPIFlashID = 0xEF4015;
        chips.Append(embedded);
        ChipConfigInfo external = Chip("EXT1", 0x20000001, 0x00100001);
        external.HasExtSPIFlash = 1;
        chips.Append(external);
        settings.ConfigWords.P27333.Config0 = 0xFFFFFFFE;
        settings.ConfigWords.P27333.Config1 = 0xF000;
        settings.ConfigWords.U803.Config0 = 0x12345678;
        settings.ConfigWords.U803.Config1 = 0xEE00;
        settings.ProgramEnabled = 1;
        settings.VerifyEnabled = 1;
        MakePage(true);
    }

    // The old page is destroyed before the new one is built, so two pages never share the fake bus
    // and observer at once. The environment holds only pointers into this fixture.
    void MakePage(bool console) {
        page.reset();
        BankPageEnvironment env;
        env.settings = &settings;
        env.chips = &chips;
        env.buses = DeviceBuses{&bus, nullptr, {}, {}};
        env.observer = &observer;
        env.prompt = &prompt;
        env.consoleMode = console;
        env.log = logs.log;
        page = std::make_unique<Page>(env);
        // The fake shares `info` with the fixture, so queries, failures and capacities set by a
        // test are seen through the page's copy. It must be in place before OnInitDialog.
        page->SetChipInfoSource(std::make_unique<FakeChipInfo>(info));
        page->OnInitDialog(false);
    }

    // Writes the image, points the slot at it and marks the slot in use. The path is returned so a
    // fake file opener can match it.
    std::string UseImage(int slot, const char* name, const std::vector<uint8_t>& content) {
        const std::string path = dir / name;
        WriteBytes(path, content);
        settings.ImagePath[slot] = path;
        settings.ImageInUse[slot] = 1;
        return path;
    }

    std::string Store(const char* name) const { return dir.path() + "/store/" + name; }

    // The built package must sit at the start of the writer's storage, and every byte after it
    // must still read 0xFF. The size assertion keeps the comparison from running past the storage.
    void ExpectStorageHoldsThePackage() {
        const auto package = ReadBytes(Store("Temp_PrepareSendBuffer.bin"));
        ASSERT_FALSE(package.empty());
        ASSERT_LE(package.size(), board->storage.size());
        EXPECT_TRUE(std::equal(package.begin(), package.end(), board->storage.begin()));
        // The offset is cast for iterator arithmetic; the lambda checks for the erased value.
        EXPECT_TRUE(std::all_of(board->storage.begin() + static_cast<long>(package.size()),
                                board->storage.end(), [](uint8_t b) { return b == 0xFF; }));
    }

    TempDir dir;
    test::LogCapture logs;
    UiSettings settings;
    ChipConfigList chips;
    FakeScsiBus bus;
    // Built on the fixture's bus. Tests that want no writer present both drop the board and clear
    // bus.entries.
    std::unique_ptr<FakeM4Board> board = std::make_unique<FakeM4Board>(bus);
    RecordingBankObserver observer;
    RecordingPrompt prompt;
    // Shared so the test keeps seeing what the page's copy of the fake records.
    std::shared_ptr<FakeChipInfo::Shared> info = std::make_shared<FakeChipInfo::Shared>();
    // Declared last, so it is destroyed first, before the settings, chips, bus and observer it
    // points to.
    std::unique_ptr<Page> page;
};

// ------------------------------------------------------------- download process

TEST_F(BankPage, DownloadAndVerifyPutThePackageIntoTheStorage) {
    UseImage(kSlotFlash, "aprom.bin", Pattern(5000, 1));
    UseImage(kSlotLdrom, "ldrom.bin", Pattern(0x400, 2));
    // On failure the status text is printed, which names the step that failed.
    ASSERT_EQ(page->DoDownloadProcess(), 1) << page->status().text;
    EXPECT_EQ(page->status().text, "All Process Success!!!");
    EXPECT_EQ(page->status().colour, kStatusColourOk);
    EXPECT_FALSE(page->status().showPercent);
    // The whole sequence is pinned: two empty texts come first, then one start text and one
    // success text per step.
    EXPECT_EQ(observer.texts,
              (std::vector<std::string>{
                  "", "", "Erase Sector...", "Erase All Sector Success!!!",
                  "Write SPIFlash Sector...", "File Write Success!!!", "Verify SPIFlash Sector...",
                  "SPIFlash File Verify Success!!!", "All Process Success!!!"}));
    ExpectStorageHoldsThePackage();
    // The package length is fixed for this pair of images, independent of the 5000-byte APROM file
    // size.
    EXPECT_EQ(ReadBytes(Store("Temp_PrepareSendBuffer.bin")).size(), 0x7000u);
    EXPECT_EQ(board->erases, 7);
    ASSERT_EQ(info->queries.size(), 1u);
    // The query carries the chip PID followed by the P27333 config words set in the fixture.
    EXPECT_EQ(info->queries[0], (std::vector<uint32_t>{0x20273331, 0xFFFFFFFE, 0xF000}));
    // Controls go off for the run and come back on at its end.
    EXPECT_EQ(observer.controls, (std::vector<bool>{false, true}));
    EXPECT_EQ(observer.ended, 1);
    EXPECT_EQ(observer.summary, page->CrcSummary());
    EXPECT_NE(observer.summary.find("APROM Total Size CRC:0x"), std::string::npos);
    // 5000 bytes is 0x1388, so the expected 0x2000 means the APROM region is laid out larger than
    // the file.
    EXPECT_EQ(page->layout().aprom.size, 0x2000u);
    EXPECT_FALSE(platform::FileExists(Store("Temp_SPIFlashWrite.bin")))
        << "middle files only when asked";
}

TEST_F(BankPage, ProgressRisesWithinEachStepAndEndsAtAHundred) {
    UseImage(kSlotFlash, "aprom.bin", Pattern(0x8000, 1));
    ASSERT_EQ(page->DoDownloadProcess(), 1);
    // Three steps report: erase, write, verify; each starts at 0.
    int starts = 0;
    // A 0 marks the start of a step, and the value before it must be 100. Any other value must be
    // strictly above its predecessor. For example, 0, 40, 100, 0, 60, 100 passes, but 0, 40, 40
    // fails.
    for (size_t i = 0; i < observer.percents.size(); ++i) {
        if (observer.percents[i] == 0) {
            ++starts;
            if (i > 0) {
                EXPECT_EQ(observer.percents[i - 1], 100);
            }
            continue;
        }
        // A first entry other than 0 stops the test here, before i - 1 is read.
        ASSERT_GT(i, 0u);
        EXPECT_GT(observer.percents[i], observer.percents[i - 1]);
    }
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(observer.percents.back(), 100);
}

TEST_F(BankPage, TheU803FamilyUsesItsOwnWords) {
    // The chip is changed without calling OnInitDialog again, so the page must read the current
    // chip when the run starts.
    settings.CurrentChip = Chip("U803O3A", 0x20803C3A, 0x00500002);
    ASSERT_EQ(page->DoDownloadProcess(), 1);
    ASSERT_EQ(info->queries.size(), 1u);
    EXPECT_EQ(info->queries[0], (std::vector<uint32_t>{0x20803C3A, 0x12345678, 0xEE00}));
    const auto package = ReadBytes(Store("Temp_PrepareSendBuffer.bin"));
    // The package carries the two words little-endian at 0x160 and 0x164, which ties the bytes
    // written to the words that were queried.
    EXPECT_EQ(LoadLE32(&package[0x160]), 0x12345678u);
    EXPECT_EQ(LoadLE32(&package[0x164]), 0xEE00u);
}

// One refusal case: the series to set and whether the chip library should fail.
struct RefusalRow {
    const char* name;
    uint32_t series;
    bool libraryFails;
};
// The case by its name in the test log.
void PrintTo(const RefusalRow& row, std::ostream* os) {
    *os << row.name;
}


class NoChipInformation : public BankPage, public ::testing::WithParamInterface<RefusalRow> {};

// The writer is opened and talked to (requests is not empty) before the refusal, and it must be
// closed again. No package file may be left behind.
TEST_P(NoChipInformation, NothingIsWritten) {
    settings.CurrentChip.SeriesEnum = GetParam().series;
    info->fail = GetParam().libraryFails;
    UseImage(kSlotFlash, "aprom.bin", Pattern(0x100, 1));
    EXPECT_EQ(page->DoDownloadProcess(), 0);
    EXPECT_EQ(page->status().text, "Can't get chip information.\n");
    EXPECT_EQ(page->status().colour, kStatusColourFail);
    EXPECT_FALSE(platform::FileExists(Store("Temp_PrepareSendBuffer.bin")));
    EXPECT_EQ(board->erases, 0);
    EXPECT_EQ(board->writes, 0);
    EXPECT_EQ(observer.ended, 0);
    EXPECT_EQ(observer.controls, (std::vector<bool>{false, true}));
    EXPECT_FALSE(board->drive->requests.empty());
    EXPECT_EQ(board->drive->opened, board->drive->closed) << "the writer is closed again";
}

// The first two series are among those that ServesSeries rejects at the bottom of this file. The
// third is a served series whose library lookup fails.
INSTANTIATE_TEST_SUITE_P(Cases, NoChipInformation,
                         ::testing::Values(RefusalRow{"SpeechChipSeries", 0x00900003, false},
                                           RefusalRow{"FirstPageSeries", 0x00500001, false},
                                           RefusalRow{"LibraryDoesNotKnowTheChip", 0x00100001,
                                                      true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no board and an empty bus the open fails, so the chip library is never asked.
TEST_F(BankPage, WithoutABoardTheDeviceCannotBeOpened) {
    board.reset();
    bus.entries.clear();
    EXPECT_EQ(page->DoDownloadProcess(), 0);
    EXPECT_EQ(page->status().text, "Open Device Fail!!!");
    EXPECT_EQ(page->status().colour, kStatusColourFail);
    EXPECT_EQ(observer.controls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(info->queries.empty());
}

TEST_F(BankPage, ImageProblemsAreAllShownAndStopTheProcess) {
    // The APROM file is one byte over its 0x1000 capacity, and DataFlash has capacity 0, so any
    // file is too big. Both messages appear, in slot order, and nothing is written.
    info->capacities = {0x1000, 0x400, 0};
    UseImage(kSlotFlash, "aprom.bin", Pattern(0x1001, 1));
    UseImage(kSlotDataFlash, "df.bin", Pattern(0x10, 2));
    EXPECT_EQ(page->DoDownloadProcess(), 0);
    EXPECT_EQ(page->status().text,
              "APROM File size need smaller than 4096\n"
              "DataFlash File size is too big. Please check the configuration setting\n");
    EXPECT_EQ(board->writes, 0);
}

// The first run fills the storage.
TEST_F(BankPage, VerifyAloneComparesWhatTheWriterAlreadyHolds) {
    UseImage(kSlotFlash, "aprom.bin", Pattern(0x3000, 1));
    ASSERT_EQ(page->DoDownloadProcess(), 1);
    const int erases = board->erases;
    const int writes = board->writes;

    settings.ProgramEnabled = 0;
    // OnInitDialog re-reads the settings so program-off takes effect. The verify-only run must
    // then leave the erase and write counts unchanged.
    page->OnInitDialog(false);
    EXPECT_EQ(page->DoDownloadProcess(), 1) << page->status().text;
    EXPECT_EQ(board->erases, erases);
    EXPECT_EQ(board->writes, writes);

    // Wiping the storage back to 0xFF makes the same verify-only run fail.
    std::fill(board->storage.begin(), board->storage.end(), 0xFF);
    EXPECT_EQ(page->DoDownloadProcess(), 0);
    EXPECT_EQ(page->status().text, "SPIFlash Verify Fail!!!");
}

// The package is built, but a run that wrote and compared nothing must not
// end green: the writer's storage holds what it held before.
TEST_F(BankPage, WithNeitherDownloadNorVerifyOnlyThePackageIsBuiltAndTheRunIsNotGreen) {
    settings.ProgramEnabled = 0;
    settings.VerifyEnabled = 0;
    // OnInitDialog re-reads both disabled switches before the run.
    page->OnInitDialog(false);
    EXPECT_EQ(page->DoDownloadProcess(), 0);
    EXPECT_TRUE(platform::FileExists(Store("Temp_PrepareSendBuffer.bin")));
    EXPECT_EQ(board->writes, 0);
    EXPECT_EQ(board->erases, 0);
    EXPECT_EQ(page->status().text,
              std::string("All Process Success!!!\n") + Page::kNothingWrittenText);
    EXPECT_EQ(page->status().colour, kStatusColourFail);
    EXPECT_EQ(page->lastResult(), 0);
}

// A writer unplugged since its connection check: the run cannot open it, and
// the page no longer shows it as connected with its old firmware.
TEST_F(BankPage, AWriterLostSinceItsCheckShowsAsDisconnected) {
    // A successful check first, so there are labels and a connected state to lose.
    ASSERT_EQ(page->CheckConnection(), 1);
    ASSERT_FALSE(page->connectionLabels().empty());
    // Emptying the bus stands for the writer being unplugged.
    bus.entries.clear();
    EXPECT_EQ(page->DoDownloadProcess(), 0);
    EXPECT_EQ(page->status().text, "Open Device Fail!!!");
    EXPECT_FALSE(page->connected());
    EXPECT_EQ(page->connectionLabels(), "");
    EXPECT_EQ(page->status().connectionText, "Disconnect");
    ASSERT_FALSE(observer.checks.empty());
    EXPECT_EQ(observer.checks.back(), "Disconnect|Open Device Fail!!!");
    // Start asks for a new connection check instead of running.
    EXPECT_FALSE(page->Start());
    EXPECT_EQ(page->PendingCommand(), Page::kCheckConnection);
}

// The window closing during a run: the download ends after the piece in
// hand, the writer closed, as on a stop signal.
TEST_F(BankPage, AStopRequestEndsTheDownloadAfterThePieceInHand) {
    // The stop is requested before the run starts, yet the first sector erase still completes.
    UseImage(kSlotFlash, "aprom.bin", Pattern(0x2345, 4));
    page->RequestStop();
    EXPECT_EQ(page->DoDownloadProcess(), 0);
    EXPECT_EQ(page->status().text, "Exist external interrupt");
    EXPECT_EQ(page->status().colour, kStatusColourFail);
    EXPECT_EQ(board->erases, 1);
    EXPECT_EQ(board->writes, 0);
    EXPECT_EQ(board->drive->opened, board->drive->closed);
}

// One injected fault: an erase status for the board, whether read-back is corrupted, and the
// failure text expected.
struct FaultRow {
    const char* name;
    uint8_t eraseStatus;
    bool corruptRead;
    const char* text;
};
// The case by its name in the test log.
void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}


class WriterFault : public BankPage, public ::testing::WithParamInterface<FaultRow> {};

// Every fault ends red with the percentage hidden, no end notice sent to the observer, and the
// writer closed again.
TEST_P(WriterFault, EndsTheProcessWithTheStepText) {
    board->eraseStatus = GetParam().eraseStatus;
    board->corruptRead = GetParam().corruptRead;
    UseImage(kSlotFlash, "aprom.bin", Pattern(0x100, 1));
    EXPECT_EQ(page->DoDownloadProcess(), 0);
    EXPECT_EQ(page->status().text, GetParam().text);
    EXPECT_EQ(page->status().colour, kStatusColourFail);
    EXPECT_FALSE(page->status().showPercent);
    EXPECT_EQ(observer.ended, 0);
    EXPECT_EQ(board->drive->opened, board->drive->closed);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriterFault,
    ::testing::Values(FaultRow{"SectorEraseRefused", 1, false, "Erase Sector Fail!!!"},
                      FaultRow{"ReadBackDiffers", 0, true, "SPIFlash Verify Fail!!!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BankPage, AStopSignalEndsTheDownloadAfterThePieceInHand) {
    UseImage(kSlotFlash, "aprom.bin", Pattern(0x2345, 4));
    // The simulated signal is cleared straight after the run, before any expectation, so a failed
    // check cannot leave it set for later tests.
    platform::StopSignals::Simulate(SIGINT);
    const int result = page->DoDownloadProcess();
    platform::StopSignals::Reset();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(page->status().text, "Exist external interrupt");
    EXPECT_EQ(page->status().colour, kStatusColourFail);
    EXPECT_EQ(board->erases, 1);  // the first sector, then the stop
    EXPECT_EQ(board->writes, 0);
    EXPECT_EQ(board->drive->opened, board->drive->closed);
}

TEST_F(BankPage, LdromOnlyErasesFiveSectors) {
    // An LDROM-only image still builds a full package, with five erases instead of seven.
    UseImage(kSlotLdrom, "ldrom.bin", Pattern(0x400, 3));
    ASSERT_EQ(page->DoDownloadProcess(), 1);
    EXPECT_EQ(board->erases, 5);
    ExpectStorageHoldsThePackage();
}

TEST_F(BankPage, MiddleFilesHoldWhatWasWrittenAndReadBack) {
    // OnInitDialog makes the page pick up StoreMiddleData before the run.
    settings.StoreMiddleData = 1;
    page->OnInitDialog(false);
    UseImage(kSlotFlash, "aprom.bin", Pattern(0x2345, 4));
    ASSERT_EQ(page->DoDownloadProcess(), 1);
    const auto package = ReadBytes(Store("Temp_PrepareSendBuffer.bin"));
    EXPECT_EQ(ReadBytes(Store("Temp_SPIFlashWrite.bin")), package);
    EXPECT_EQ(ReadBytes(Store("Temp_SPIFlashVerify.bin")), package);
}

TEST_F(BankPage, AFileBusyForThreeTriesIsRetriedWithTheOperatorTold) {
    const std::string path = UseImage(kSlotFlash, "busy.bin", Pattern(0x100, 5));
    // The counter lives in a shared_ptr so every copy of the lambda counts on the same integer.
    auto attempts = std::make_shared<int>(0);
    page->SetFileOpen([path, attempts](const std::string& p, const char* mode) -> FileHandle {
        // Attempts 1 to 3 on this path fail and attempt 4 goes to the default opener, which gives
        // exactly three retry texts.
        if (p == path && ++*attempts <= 3)
            return nullptr;
        return BankFileAccess::DefaultOpen(p, mode);
    });
    ASSERT_EQ(page->DoDownloadProcess(), 1) << page->status().text;
    std::vector<std::string> retries;
    for (const auto& t : observer.texts)
        if (t.rfind("Retry to read file", 0) == 0)
            retries.push_back(t);
    EXPECT_EQ(retries, (std::vector<std::string>{"Retry to read file : busy.bin...1 times",
                                                 "Retry to read file : busy.bin...2 times",
                                                 "Retry to read file : busy.bin...3 times"}));
    ExpectStorageHoldsThePackage();
}

TEST_F(BankPage, ASecondRequestWhileTheLockIsHeldIsRefused) {
    std::atomic<int> checkResult{-1};
    // The hook runs while the download has turned the controls off and holds the lock. The second
    // thread is joined inside it, so its CheckConnection runs to completion while the lock is
    // still held and must return 0.
    observer.onControlsOff = [&] {
        std::thread other([&] { checkResult = page->CheckConnection(); });
        other.join();
    };
    EXPECT_EQ(page->DoDownloadProcess(), 1);
    EXPECT_EQ(checkResult.load(), 0);
    // After the run the start flag is clear again.
    EXPECT_FALSE(page->startBusy());
    EXPECT_NE(std::find(observer.events.begin(), observer.events.end(),
                        "error Already other process access"),
              observer.events.end());
}

// ------------------------------------------------------------- connection check

TEST_F(BankPage, ConnectionCheckReadsTheFirmwareVersion) {
    EXPECT_EQ(page->CheckConnection(), 1);
    EXPECT_TRUE(page->connected());
    EXPECT_EQ(page->firmwareVersion(), 0x01020304u);
    EXPECT_EQ(observer.checks, (std::vector<std::string>{"Connect|Firmware Version: 01.02.03.04"}));
    EXPECT_EQ(page->status().colour, kStatusColourOk);
    EXPECT_EQ(board->drive->opened, board->drive->closed);
}

TEST_F(BankPage, AWriterOfTheOtherFamilyIsNamed) {
    bus.entries.clear();
    // Built after the bus is cleared, so only this other-family writer is present.
    FakeM4Board m0(bus, "M0 Bank Writer");
    EXPECT_EQ(page->CheckConnection(), 0);
    EXPECT_FALSE(page->connected());
    EXPECT_EQ(observer.checks,
              (std::vector<std::string>{"Disconnect|Current chip is not match with this board."}));
    EXPECT_EQ(page->status().colour, kStatusColourFail);
    EXPECT_EQ(m0.drive->opened, m0.drive->closed);
}

TEST_F(BankPage, NoWriterAtAllLeavesTheStatusEmpty) {
    // With nothing on the bus, the status half after the separator stays empty.
    bus.entries.clear();
    EXPECT_EQ(page->CheckConnection(), 0);
    EXPECT_EQ(observer.checks, (std::vector<std::string>{"Disconnect|"}));
}

// ------------------------------------------------------------- Start and the worker

TEST_F(BankPage, StartChecksTheConnectionFirstThenQueuesTheDownload) {
    // With no successful check yet, Start only prompts and queues a connection check.
    page->Start();
    EXPECT_EQ(page->PendingCommand(), Page::kCheckConnection);
    ASSERT_EQ(prompt.entries.size(), 1u);
    EXPECT_EQ(prompt.entries[0].text,
              "Last check connect status is disconnect.\nCheck connection status again....");
    EXPECT_EQ(prompt.entries[0].icon, PromptIcon::Exclamation);

    ASSERT_EQ(page->CheckConnection(), 1);
    // The five boxes map in order to erase, program, verify, store middle data and program config.
    // The SPI Flash texts are read as hex, so "200000" becomes 0x200000.
    page->SetCheckBoxes({true, false, true, true, false});
    page->SetSpiFlashTexts("ef4015", "200000");
    page->Start();
    EXPECT_EQ(page->PendingCommand(), Page::kDownload);
    EXPECT_EQ(settings.EraseEnabled, 1);
    EXPECT_EQ(settings.ProgramEnabled, 0);
    EXPECT_EQ(settings.VerifyEnabled, 1);
    EXPECT_EQ(settings.StoreMiddleData, 1);
    EXPECT_EQ(settings.ProgramConfig, 0);
    EXPECT_EQ(page->spiFlashId(), 0xEF4015u);
    EXPECT_EQ(page->spiFlashSize(), 0x200000u);
}

TEST_F(BankPage, TheWorkerTakesTheQueuedCommandBeforeRunningIt) {
    // A queued command is taken before it runs, and StopWorker returns the worker's result, so the
    // queue reads idle afterwards.
    page->QueueCommand(Page::kCheckConnection);
    ASSERT_TRUE(page->StartWorker());
    EXPECT_EQ(page->StopWorker(), 1);
    EXPECT_TRUE(page->connected());
    EXPECT_EQ(page->PendingCommand(), Page::kIdle);

    page->QueueCommand(Page::kDownload);
    ASSERT_TRUE(page->StartWorker());
    EXPECT_EQ(page->StopWorker(), 1);
    EXPECT_EQ(page->lastResult(), 1);
    EXPECT_EQ(page->status().text, "All Process Success!!!");

    // A firmware update command on this page is taken off the queue but does nothing. WorkerStep
    // runs it without a thread.
    page->QueueCommand(Page::kFirmwareUpdate);
    page->WorkerStep();
    EXPECT_EQ(page->PendingCommand(), Page::kIdle) << "accepted and discarded";
}

TEST_F(BankPage, StopAllReleasesTheChipInformation) {
    // The chip information source is released exactly once.
    page->StopAll();
    EXPECT_EQ(info->releases, 1);
}

// ------------------------------------------------------------- chip change and settings

TEST_F(BankPage, AChipWithSpiFlashInsideBringsItsIdAndSize) {
    // A chip with embedded SPI Flash supplies its ID and size, shown as uppercase hex and not
    // editable.
    page->OnChipChanged("UWJ256A");
    EXPECT_EQ(page->spiFlashId(), 0xEF4015u);
    EXPECT_EQ(page->spiFlashSize(), 0x200000u);
    auto fields = page->spiFlashFields();
    EXPECT_FALSE(fields.visible) << "console mode shows nothing";
    EXPECT_EQ(fields.idText, "EF4015");
    EXPECT_EQ(fields.sizeText, "200000");
    EXPECT_FALSE(fields.idEditable);
    EXPECT_FALSE(fields.sizeEditable);

    page->OnChipChanged("P27333SD");
    EXPECT_FALSE(page->spiFlashFields().visible);
    EXPECT_EQ(page->spiFlashId(), 0xEF4015u) << "a chip without SPI Flash keeps the values";
}

// Outside console mode, with FillSPIFlashInfo set, an external SPI Flash chip shows editable
// fields. With no size given it uses 0x100000, which is 1 MiB.
TEST_F(BankPage, AnExternalSpiFlashDefaultsToOneMiBWhenNoSizeIsSet) {
    settings.FillSPIFlashInfo = 1;
    MakePage(false);
    page->OnChipChanged("EXT1");
    auto fields = page->spiFlashFields();
    EXPECT_TRUE(fields.visible);
    EXPECT_EQ(page->spiFlashSize(), 0x100000u);
    EXPECT_TRUE(fields.idEditable);
    EXPECT_TRUE(fields.sizeEditable);
    EXPECT_EQ(fields.sizeText, "100000");
}

TEST_F(BankPage, TheSpiFlashFieldsAreSavedAndLoaded) {
    const std::string ini = dir / "settings.ini";
    // An empty size text is left out of the file rather than saved empty.
    page->SetSpiFlashTexts("C84016", "");
    ASSERT_TRUE(page->SaveSettings(ini));
    const std::string text = test::ReadFile(ini);
    EXPECT_NE(text.find("[WRITER_CONFIG]"), std::string::npos);
    EXPECT_NE(text.find("SPIFLASH_ID=C84016"), std::string::npos) << text;
    EXPECT_EQ(text.find("SPIFLASH_MAXSIZE"), std::string::npos) << "empty texts are not written";

    // A fresh page, so the loaded values cannot be leftovers from the save.
    MakePage(true);
    page->LoadSettings(platform::ProfileDocument::FromText(
        "[WRITER_CONFIG]\nSPIFLASH_ID=EF4017\nSPIFLASH_MAXSIZE=800000\n"));
    EXPECT_EQ(page->spiFlashFields().idText, "EF4017");
    EXPECT_EQ(page->spiFlashFields().sizeText, "800000");
}

// Static members, so no fixture or page is needed. Five family names cover six accepted series
// values, and each refused value must return false.
TEST(BankPageSeries, TheLabelNamesEachServedSeriesOnce) {
    EXPECT_EQ(Page::SupportedSeriesLabel(), "Support Chip Series (P27333,UWJx,U892Q,U803O,U803Q)");
    for (uint32_t s :
         {0x00100001u, 0x00100006u, 0x00400002u, 0x00500002u, 0x00500003u, 0x00800002u})
        EXPECT_TRUE(Page::ServesSeries(s)) << std::hex << s;
    for (uint32_t s : {0x00400001u, 0x00500001u, 0x00900003u})
        EXPECT_FALSE(Page::ServesSeries(s)) << std::hex << s;
}

}  // namespace
}  // namespace bw
