// The U812, OTP and first Bank writer pages as plain objects against the
// simulated Bank writers: what lands in the writers' storages (read back
// through the bench, not through the page), the OTP page's file set and
// power actions, the read-back file, and the firmware check and update,
// which must really change the writer's version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "SimFixture.h"
#include "lib/BankWriterFirmware.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "transport/LogCapture.h"
#include "workflows/BankFakes.h"
#include "workflows/bank/BankChipImages.h"
#include "workflows/bank/DialogWriterForBankWriterOTP.h"
#include "workflows/bank/DialogWriterForBankWriterSonaric1.h"
#include "workflows/bank/DialogWriterForBankWriterU812.h"

namespace bw::sim::test {
namespace {

using bw::test::ReadBytes;
using bw::test::RecordingBankObserver;
using bw::test::TempDir;
using bw::test::WriteBytes;

// Adds to the bench the settings, chip list, observer, prompt and log capture that a page works
// with. Pages built from Env() point at these members, so a page must not outlive the fixture.
class BankPages : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        // Sets the clock scale to 0 for the test, and TearDown sets it back to 1 so that the
        // change ends with the test.
        platform::Clock::SetScale(0);
        settings.Paths =
            StationPaths::ForExecutable(std::string(BURNWRIGHT_STATION_DIR) + "/burnwright");
        // Both folders end in '/', because the tests and the pages join file names straight onto
        // them, as in storeFolder + "Temp_SPIFlash1Write.bin".
        settings.Paths.storeFolder = work / "store/";
        settings.Paths.tempFolder = work / "tmp/";
        settings.ProgramEnabled = 1;
        settings.VerifyEnabled = 1;
    }
    void TearDown() override { platform::Clock::SetScale(1); }

    BankPageEnvironment Env() {
        BankPageEnvironment env;
        env.settings = &settings;
        env.chips = &chips;
        env.buses = bench_->buses();
        env.observer = &observer;
        env.prompt = &prompt;
        env.consoleMode = true;
        env.log = logs.log;
        return env;
    }
    // Writes `content` to a file in the work folder and marks that file as the image in use for
    // `slot`.
    std::string UseImage(int slot, const char* name, const std::vector<uint8_t>& content) {
        const std::string path = work / name;
        WriteBytes(path, content);
        settings.ImagePath[slot] = path;
        settings.ImageInUse[slot] = 1;
        return path;
    }
    // Each call overwrites the same work/dump.bin, so the returned bytes are copied before the
    // next dump.
    std::vector<uint8_t> Memory(const std::string& device, const char* memory) {
        std::string why;
        EXPECT_TRUE(bench_->Dump(device, memory, work / "dump.bin", &why)) << why;
        return ReadBytes(work / "dump.bin");
    }
    // Returns "" when the device is unknown or the key is missing.
    std::string Record(const std::string& device, const std::string& key) {
        auto d = bench_->Describe(nullptr);
        const DeviceRecord* r = d ? d->Find(device) : nullptr;
        return r ? r->GetOr(key, "") : "";
    }
    // Runs one command on the page's worker as a view would.
    template <typename Page>
    void Run(Page& page, uint32_t command) {
        // The command is queued before the worker starts, so the worker finds it. The tests read
        // the page's result right after StopWorker.
        page.QueueCommand(command);
        page.StartWorker();
        page.StopWorker();
    }

    TempDir work;
    UiSettings settings;
    ChipConfigList chips;
    RecordingBankObserver observer;
    RecordingPrompt prompt;
    bw::test::LogCapture logs;
};

// Checks that every byte in [from, to) is 0xFF; `to` must not exceed the vector's size.
bool Erased(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    return std::all_of(bytes.begin() + static_cast<long>(from),
                       bytes.begin() + static_cast<long>(to), [](uint8_t b) { return b == 0xFF; });
}

// ---- U812 page ----

TEST_F(BankPages, U812PageWritesAndVerifiesBothStorages) {
    const std::string bank = AttachBank(BankModel::U812);
    settings.Mode = 2;
    settings.CurrentChip.ChipName = "U812H313";
    settings.CurrentChip.ChipPID = 0x0A812313;
    settings.CurrentChip.SPIFlashID = 0xEF4017;
    settings.ConfigWords.U812.Bytes = {0x7E, 0xA5};
    const auto flash = Pattern(0x5123, 1);
    const auto spi = Pattern(0x4800, 2);
    UseImage(kSlotFlash, "flash.bin", flash);
    UseImage(kSlotSpiFlash, "spi.bin", spi);

    CDialogWriterForBankWriterU812 page(Env());
    page.OnInitDialog(false);
    page.SetCheckBoxes({true, true, true, true, false});
    Run(page, CBankPageFrame::kCheckConnection);
    ASSERT_TRUE(page.connected()) << page.status().text;
    EXPECT_EQ(page.connectionLabels(),
              "Firmware Version: 01.00.00.00\nSPIFlash1 ID: EF.40.17.00, 8.00 MByte\n"
              "SPIFlash2 ID: EF.40.15.00, 2.00 MByte");
    Run(page, CBankPageFrame::kDownload);
    ASSERT_EQ(page.lastResult(), 1) << page.status().text;
    EXPECT_EQ(page.status().text, "All Process Success!!!");

    const auto spi1 = Memory(bank, "spi1");
    EXPECT_TRUE(std::equal(spi.begin(), spi.end(), spi1.begin()));
    // Storage 1 holds the SPI image at offset 0 and is erased after it.
    EXPECT_TRUE(Erased(spi1, spi.size(), spi1.size()));

    // The image as the writer must hold it, put together field by field.
    std::vector<uint8_t> expected(0x120000, 0xFF);
    // The 0x120000-byte image holds the flash file at 0, ten little-endian words at 0x100000 and
    // twenty fixed bytes at 0x100080, with 0xFF everywhere else.
    std::copy(flash.begin(), flash.end(), expected.begin());
    // Sums wrap modulo 256. Each is stored as its negation, so sum plus stored value is 0 modulo
    // 256; for example, a sum of 0x37 is stored as 0xC9.
    uint8_t flashSum = 0, spiSum = 0;
    for (uint8_t b : flash)
        flashSum = static_cast<uint8_t>(flashSum + b);
    for (uint8_t b : spi)
        spiSum = static_cast<uint8_t>(spiSum + b);
    // The two configuration bytes are padded with 0xFF to four: 0x7E + 0xA5 + 0xFF + 0xFF = 0x321.
    // Its low byte is 0x21, so the stored value is 0xDF.
    const uint8_t optionSum = static_cast<uint8_t>(0x7E + 0xA5 + 0xFF + 0xFF);
    // Words in order: chip PID, SPI flash ID, flash length 0x5123, 4, SPI length 0x4800, 0x07, the
    // three negated sums, and the configuration bytes 7E A5 padded with FF FF and read
    // little-endian. The word 0x07 becomes 0x03 when only the flash file is used, as a later test
    // shows.
    const uint32_t info[] = {0x0A812313,
                             0xEF4017,
                             0x5123,
                             4,
                             0x4800,
                             0x07,
                             static_cast<uint8_t>(0 - flashSum),
                             static_cast<uint8_t>(0 - optionSum),
                             static_cast<uint8_t>(0 - spiSum),
                             0xFFFFA57E};
    for (size_t i = 0; i < std::size(info); ++i)
        StoreLE32(&expected[0x100000 + 4 * i], info[i]);
    const uint8_t fixed[] = {0xA0, 0x10, 0xFF, 0xFF, 0xA9, 0x01, 0x8D, 0xAF, 0x0F, 0xA9,
                             0x01, 0x8D, 0x96, 0x0F, 0x80, 0xF9, 0xFF, 0x00, 0x00, 0xFF};
    std::copy(std::begin(fixed), std::end(fixed), expected.begin() + 0x100080);
    const auto spi2 = Memory(bank, "spi2");
    ASSERT_GE(spi2.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), spi2.begin()));
    // The page leaves in the store folder the very bytes it wrote to each storage.
    EXPECT_EQ(ReadBytes(settings.Paths.storeFolder + "Temp_SPIFlash2Write.bin"), expected);
    EXPECT_EQ(ReadBytes(settings.Paths.storeFolder + "Temp_SPIFlash1Write.bin"), spi);

    // Read-back of storage flash 2's information block into a file.
    const std::string target = work / "back.bin";
    // Reads 0x100 bytes from 0x100000 of storage 2, which is exactly the information block put
    // together above. OnUpload sets the work itself, so the worker runs with no queued command.
    page.OnUpload({target, 0x100000, 0x100, 2});
    page.StartWorker();
    page.StopWorker();
    ASSERT_EQ(page.lastResult(), 1) << page.status().text;
    EXPECT_EQ(page.status().text, "Store File to " + target + " Success!!!");
    EXPECT_EQ(ReadBytes(target),
              std::vector<uint8_t>(expected.begin() + 0x100000, expected.begin() + 0x100100));
}

// A file that fails its check ends the run before the storages are erased
// or written: what the writer held stays.
TEST_F(BankPages, U812PageChecksBothImagesBeforeItErases) {
    const std::string bank = AttachBank(BankModel::U812);
    settings.Mode = 2;
    settings.CurrentChip.ChipName = "U812H313";
    UseImage(kSlotSpiFlash, "spi.bin", Pattern(0x4800, 2));
    // The flash file does not exist, while the SPI file is valid. The check of both must stop the
    // run before anything is erased.
    settings.ImagePath[kSlotFlash] = work / "missing.bin";
    settings.ImageInUse[kSlotFlash] = 1;
    std::string why;
    WriteBytes(work / "old1.bin", Pattern(0x3000, 7));
    WriteBytes(work / "old2.bin", Pattern(0x3000, 8));
    // Old content is loaded into both storages so that any erase or write would show as a
    // difference.
    ASSERT_TRUE(bench_->Load(bank, "spi1", work / "old1.bin", &why)) << why;
    ASSERT_TRUE(bench_->Load(bank, "spi2", work / "old2.bin", &why)) << why;
    const auto before1 = Memory(bank, "spi1");
    const auto before2 = Memory(bank, "spi2");

    CDialogWriterForBankWriterU812 page(Env());
    page.OnInitDialog(false);
    page.SetCheckBoxes({true, true, true, false, false});
    Run(page, CBankPageFrame::kCheckConnection);
    ASSERT_TRUE(page.connected()) << page.status().text;
    Run(page, CBankPageFrame::kDownload);
    EXPECT_EQ(page.lastResult(), 0);
    EXPECT_EQ(page.status().text, "Flash File is not exist!!!");
    // Not even the erase of storage 1 was started.
    EXPECT_EQ(std::count(observer.texts.begin(), observer.texts.end(), "Erase SPI Flash 1"), 0);
    EXPECT_EQ(Memory(bank, "spi1"), before1);
    EXPECT_EQ(Memory(bank, "spi2"), before2);
}

// An object file as the flash file: its data and its configuration word
// (in place of the edited configuration bytes) make the image.
TEST_F(BankPages, U812PageTakesTheOptionWordOfAnObjectFile) {
    const std::string bank = AttachBank(BankModel::U812);
    settings.Mode = 2;
    settings.CurrentChip.ChipName = "U812H313";
    settings.ConfigWords.U812.Bytes = {0x7E, 0xA5};
    const auto flash = Pattern(0x2000, 5);
    WriteBytes(work / "flash.bin", flash);
    // The simulator's mkobj tool wraps the flash image in an object file that carries the
    // configuration word 0x12345678.
    auto made = bw::test::RunProgram(bw::test::BinPath("burnwright-sim"),
                                     {"mkobj", "--body", "U812H313", "--image", work / "flash.bin",
                                      "--out", work / "job.obj", "--config", "12345678"});
    ASSERT_EQ(made.status, 0) << made.err;
    settings.ImagePath[kSlotFlash] = work / "job.obj";
    settings.ImageInUse[kSlotFlash] = 1;

    CDialogWriterForBankWriterU812 page(Env());
    page.OnInitDialog(false);
    Run(page, CBankPageFrame::kDownload);
    ASSERT_EQ(page.lastResult(), 1) << page.status().text;
    const auto spi2 = Memory(bank, "spi2");
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), spi2.begin()));
    EXPECT_EQ(LoadLE32(&spi2[0x100008]), 0x2000u);
    // The words used are at offsets 0x08 (flash length), 0x14, 0x1C (option checksum) and 0x24
    // (configuration word) of the block.
    EXPECT_EQ(LoadLE32(&spi2[0x100014]), 0x03u) << "flash file only";
    EXPECT_EQ(LoadLE32(&spi2[0x100024]), 0x12345678u);
    // The checksum now covers the object file's word: 0x12 + 0x34 + 0x56 + 0x78 = 0x114, with low
    // byte 0x14, stored as 0xEC.
    EXPECT_EQ(LoadLE32(&spi2[0x10001C]), static_cast<uint8_t>(0 - (0x12 + 0x34 + 0x56 + 0x78)));
}

TEST_F(BankPages, AFailedReadBackLeavesTheEarlierFileAsItWas) {
    const std::string bank = AttachBank(BankModel::M0);
    CDialogWriterForBankWriterSonaric1 page(Env());
    const std::string target = work / "back.bin";
    WriteBytes(target, {1, 2, 3});
    std::string why;
    // The status fault fires once, so the first read-back fails.
    ASSERT_TRUE(bench_->SetFault(bank, FaultKind::Status, 1, &why, 3)) << why;
    page.OnUpload({target, 0, 0x10000, 1});
    page.StartWorker();
    page.StopWorker();
    EXPECT_EQ(page.lastResult(), 0);
    EXPECT_EQ(page.status().text, "SPIFlash1 Read Fail!!!");
    EXPECT_TRUE(page.status().failed());
    // The earlier three-byte file is untouched.
    EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{1, 2, 3}));
    // Exactly one entry, the target itself, is in the work folder, so no temporary file of the
    // read was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no partial file is left beside the target";
}

// One bit changed on the way must not end in a file that passes for the
// storage's content: both pages with a read-back, both storages.
struct ReadBackRow {
    const char* name;
    BankModel model;
    int storage;
    const char* failure;
};
void PrintTo(const ReadBackRow& row, std::ostream* os) {
    *os << row.name;
}

class BankReadBack : public BankPages, public ::testing::WithParamInterface<ReadBackRow> {};

TEST_P(BankReadBack, ABitChangedOnTheWayLeavesNoFile) {
    const ReadBackRow& row = GetParam();
    const std::string bank = AttachBank(row.model);
    const auto content = Pattern(0x8000, 4);
    WriteBytes(work / "content.bin", content);
    std::string why;
    // The known content goes into the storage under test; the other storage keeps its erased
    // state.
    ASSERT_TRUE(bench_->Load(bank, row.storage == 1 ? "spi1" : "spi2", work / "content.bin", &why))
        << why;
    const std::string target = work / "back.bin";
    auto upload = [&](auto& page) {
        page.OnUpload({target, 0, 0x8000, row.storage});
        page.StartWorker();
        page.StopWorker();
    };
    std::unique_ptr<CBankPageFrame> page;
    // The M0 writer is served by the first Bank page and the U812 writer by the U812 page.
    if (row.model == BankModel::M0)
        page = std::make_unique<CDialogWriterForBankWriterSonaric1>(Env());
    else
        page = std::make_unique<CDialogWriterForBankWriterU812>(Env());
    // The third read (one of the second piece) comes back with one bit flipped.
    ASSERT_TRUE(bench_->SetFault(bank, FaultKind::Corrupt, 1, &why, 2)) << why;
    upload(*page);
    EXPECT_EQ(page->lastResult(), 0);
    // 0x8000 bytes are read in two pieces of 0x4000, and each piece is read twice and compared.
    // Reads 1 and 2 cover piece 0 and reads 3 and 4 cover piece 1, so a flip in read 3 is caught
    // for the piece at 0x4000.
    EXPECT_EQ(page->status().text,
              std::string(row.failure) +
                  "\nTwo reads of 0x4000 bytes at 0x00004000 gave different data: what arrives "
                  "cannot be trusted, so no file is stored.");
    // No file is created at all.
    EXPECT_FALSE(platform::FileExists(target));

    // Without the fault the same read-back stores the content.
    upload(*page);
    // The same page is reused. The fault fired once and is used up, so this second read-back runs
    // clean.
    EXPECT_EQ(page->lastResult(), 1) << page->status().text;
    EXPECT_EQ(ReadBytes(target), content);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BankReadBack,
    ::testing::Values(ReadBackRow{"FirstPageStorage1", BankModel::M0, 1, "SPIFlash1 Read Fail!!!"},
                      ReadBackRow{"FirstPageStorage2", BankModel::M0, 2, "SPIFlash2 Read Fail!!!"},
                      ReadBackRow{"U812PageStorage1", BankModel::U812, 1, "SPIFlash1 Read Fail!!!"},
                      ReadBackRow{"U812PageStorage2", BankModel::U812, 2,
                                  "SPIFlash2 Read Fail!!!"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- OTP page ----

TEST_F(BankPages, OtpPageProgramsAndVerifiesTheFileSet) {
    // Mode 3 is the OTP writer. The single image in the flash slot is packed into the OTP file
    // set.
    const std::string bank = AttachBank(BankModel::Otp);
    settings.Mode = 3;
    const auto otp = Pattern(0x3000, 3);
    UseImage(kSlotFlash, "job.bin", otp);
    CDialogWriterForBankWriterOTP page(Env());
    page.OnInitDialog(false);
    Run(page, CBankPageFrame::kCheckConnection);
    ASSERT_TRUE(page.connected());
    EXPECT_EQ(page.connectionLabels(),
              "Firmware Version: 01.00.00.00\nSPIFlash ID: EF.40.17.00, 8.00 MByte");
    Run(page, CBankPageFrame::kDownload);
    ASSERT_EQ(page.lastResult(), 1) << page.status().text;
    // Both files are programmed, each followed by its success message, before either is verified,
    // and the final success message comes last.
    bw::test::ExpectInOrder(
        [&] {
            std::string all;
            for (const auto& t : observer.texts)
                all += t + "\n";
            return all;
        }(),
        {"program OTPData.bin\n", "OTPData.bin success\n", "program SPIData.bin\n",
         "SPIData.bin success\n", "verify OTPData.bin\n", "verify SPIData.bin\n",
         "All Process Success!!!\n"});

    // The file set as the tool packed it, each file at its own address.
    const std::string folder = settings.Paths.tempFolder + "OTP_Writer/";
    // The packed files are read from the page's temporary OTP_Writer folder. The OTP data is the
    // job image itself.
    const auto otpFile = ReadBytes(folder + "OTPData.bin");
    const auto spiFile = ReadBytes(folder + "SPIData.bin");
    EXPECT_EQ(otpFile, otp);
    const auto storage = Memory(bank, "spi1");
    // Each file lands at the start address from the pack's info file: OTPData.bin at 0 and
    // SPIData.bin at 0x10000.
    EXPECT_TRUE(std::equal(otpFile.begin(), otpFile.end(), storage.begin()));
    EXPECT_TRUE(std::equal(spiFile.begin(), spiFile.end(), storage.begin() + 0x10000));
}

// A packing program whose second file fails its check (it is empty): the
// first file is not written either.
TEST_F(BankPages, OtpPageReadsTheWholeFileSetBeforeWritingAny) {
    const std::string bank = AttachBank(BankModel::Otp);
    settings.Mode = 3;
    UseImage(kSlotFlash, "job.bin", Pattern(0x100, 3));
    // Moving exeFolder makes the page run the script written below as its packing program.
    settings.Paths.exeFolder = work / "station";
    const std::string program = settings.Paths.exeFolder + "/OTP_Writer/OTPWriter";
    std::filesystem::create_directories(settings.Paths.exeFolder + "/OTP_Writer");
    // The script writes a nine-byte OTPData.bin, an empty SPIData.bin and an info file that lists
    // both files at 0 and 65536 (0x10000), then prints the pass line that the page expects.
    bw::test::WriteFile(
        program,
        "#!/bin/sh\n"
        "for a in \"$@\"; do case \"$a\" in /OutputPath:*) out=\"${a#/OutputPath:}\";; esac; done\n"
        "printf 'OTP image' > \"$out/OTPData.bin\"\n"
        ": > \"$out/SPIData.bin\"\n"
        "printf '[FileInfo]\\nFileCount=2\\nFile0=%s/OTPData.bin\\nFile0StartAddr=0\\n"
        "File1=%s/SPIData.bin\\nFile1StartAddr=65536\\n' \"$out\" \"$out\" > "
        "\"$out/BanWriteInfo.ini\"\n"
        "echo '(O) Pack Pass'\n");
    // owner_all includes execute permission, so the page can run the script.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    CDialogWriterForBankWriterOTP page(Env());
    page.OnInitDialog(false);
    Run(page, CBankPageFrame::kCheckConnection);
    ASSERT_TRUE(page.connected());
    Run(page, CBankPageFrame::kDownload);
    EXPECT_EQ(page.lastResult(), 0);
    // The empty second file is refused before any file is written.
    EXPECT_EQ(page.status().text, "SPIData.bin file size is 0.");
    EXPECT_EQ(std::count(observer.texts.begin(), observer.texts.end(), "program OTPData.bin"), 0);
    const auto storage = Memory(bank, "spi1");
    // Storage 1 is still fully erased, so even the valid first file was not written.
    EXPECT_TRUE(Erased(storage, 0, storage.size()));
}

TEST_F(BankPages, OtpPagePowerActionsSwitchTheirSupplies) {
    const std::string bank = AttachBank(BankModel::Otp);
    CDialogWriterForBankWriterOTP page(Env());
    struct Row {
        OtpPowerAction action;
        const char* key;
        const char* state;
    };
    // Each action is checked through the bench's record of that supply: "1" when enabled, "0" when
    // disabled.
    const Row rows[] = {
        {OtpPowerAction::VA_ENABLE, "power.VA", "1"},
        {OtpPowerAction::VPPB_ENABLE, "power.VPPB", "1"},
        {OtpPowerAction::VDDA_ENABLE, "power.VDDA", "1"},
        {OtpPowerAction::VDDA_DISABLE, "power.VDDA", "0"},
        {OtpPowerAction::VB_DISABLE, "power.VB", "0"},
    };
    for (const Row& row : rows) {
        // OnRunPowerAction sets the work itself, so the worker runs it with no queued command.
        page.OnRunPowerAction(static_cast<int>(row.action));
        page.StartWorker();
        page.StopWorker();
        EXPECT_EQ(page.lastResult(), 1) << row.key;
        EXPECT_EQ(Record(bank, row.key), row.state) << row.key;
        EXPECT_EQ(page.status().text,
                  std::string(OtpPowerActionName(static_cast<int>(row.action))) + " success");
    }
}

TEST_F(BankPages, EnableLockStaysTickedOnlyOnYes) {
    // Logs each question as RecordingPrompt does, then gives the answer the test chose.
    struct AnsweringPrompt : RecordingPrompt {
        bool answer = false;
        bool AskYesNo(const std::string& text, bool safe) override {
            RecordingPrompt::AskYesNo(text, safe);
            return answer;
        }
    } answering;
    BankPageEnvironment env = Env();
    env.prompt = &answering;
    CDialogWriterForBankWriterOTP page(env);
    // The first tick is answered No, so the box stays clear.
    page.SetEnableLock(true);
    EXPECT_FALSE(page.enableLock());
    answering.answer = true;
    page.SetEnableLock(true);
    EXPECT_TRUE(page.enableLock());
    ASSERT_EQ(answering.entries.size(), 2u);
    EXPECT_EQ(answering.entries[0].text, "Enable lock memory?");
    page.SetEnableLock(false);
    EXPECT_FALSE(page.enableLock());
    // Two questions were asked, one per tick; clearing the box asks none.
    EXPECT_EQ(answering.entries.size(), 2u) << "clearing asks nothing";
}

// ---- firmware (first page, M0 writer) ----

std::vector<uint8_t> FirmwareFile(uint32_t version, size_t before, size_t after) {
    // The layout is `before` pattern bytes, the version most significant byte first, the six
    // marker bytes, then `after` pattern bytes. For example, version 0x01020304 gives 01 02 03 04,
    // and the file is before + 10 + after bytes long.
    auto bytes = Pattern(before, 9);
    const uint8_t v[] = {static_cast<uint8_t>(version >> 24), static_cast<uint8_t>(version >> 16),
                         static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)};
    bytes.insert(bytes.end(), std::begin(v), std::end(v));
    const uint8_t marker[] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};
    bytes.insert(bytes.end(), std::begin(marker), std::end(marker));
    const auto tail = Pattern(after, 10);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// The page looks for firmware files in exeFolder. The M0 writer starts at version 0x01000000, the
// version of b_same.bin and the one a failed update leaves in place.
class BankFirmware : public BankPages {
protected:
    void SetUp() override {
        BankPages::SetUp();
        settings.Paths.exeFolder = work / "station";
        std::filesystem::create_directories(settings.Paths.exeFolder);
        bank = AttachBank(BankModel::M0, 0x01000000);
    }
    std::string bank;
};

TEST_F(BankFirmware, FilesWithoutTheMarkerOrWithTheWritersVersionRaiseNoPrompt) {
    // a_plain.bin has no marker and is logged as corrupted. b_same.bin carries the writer's own
    // version.
    WriteBytes(settings.Paths.exeFolder + "/a_plain.bin", Pattern(0x800, 1));
    WriteBytes(settings.Paths.exeFolder + "/b_same.bin", FirmwareFile(0x01000000, 0x400, 0x10));
    // c_notes.txt has the marker and a newer version, yet raises no prompt, so its name keeps it
    // out of the check.
    WriteBytes(settings.Paths.exeFolder + "/c_notes.txt", FirmwareFile(0x02000000, 0x400, 0x10));
    CDialogWriterForBankWriterSonaric1 page(Env());
    Run(page, CBankPageFrame::kFirmwareCheck);
    EXPECT_EQ(page.lastResult(), 0);
    EXPECT_TRUE(page.pendingFirmware().empty());
    EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), "prompt"), 0);
    EXPECT_NE(logs.Text().find("a_plain.bin:F/W file corrupted"), std::string::npos) << logs.Text();
    EXPECT_FALSE(page.startBusy());
}

TEST_F(BankFirmware, AnUpdateWithDownloadAndVerifyLeavesTheWriterOnTheNewVersion) {
    // 0x1800 bytes, the version and the marker are sent; the 0x40 bytes after the marker are not.
    const auto file = FirmwareFile(0x01020304, 0x1800, 0x40);
    WriteBytes(settings.Paths.exeFolder + "/m0_fw.bin", file);
    CDialogWriterForBankWriterSonaric1 page(Env());
    page.SetCheckBoxes({false, true, true, true, false});
    Run(page, CBankPageFrame::kFirmwareCheck);
    ASSERT_EQ(page.lastResult(), 1);
    EXPECT_EQ(page.pendingFirmwareVersion(), 0x01020304u);
    ASSERT_EQ(std::count(observer.events.begin(), observer.events.end(), "prompt"), 1);

    // A Yes answer queues the update command, which the worker then runs.
    page.AnswerFirmwarePrompt(true);
    EXPECT_EQ(page.PendingCommand(), CBankPageFrame::kFirmwareUpdate);
    page.StartWorker();
    page.StopWorker();
    ASSERT_EQ(page.lastResult(), 1) << page.status().text;
    EXPECT_EQ(page.status().text, "Firmware Update Process Success.");
    EXPECT_EQ(Record(bank, "version"), "0x01020304");
    EXPECT_EQ(Record(bank, "resets"), "1");
    // 0x1800 + 4 + 6 = 0x180A bytes: the file up to and including the marker.
    const size_t written = 0x1800 + 4 + 6;
    const auto store = Memory(bank, "firmware");
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + written, store.begin()));
    // The firmware storage is erased from the end of the sent bytes up to 0x2000.
    EXPECT_TRUE(Erased(store, written, 0x2000)) << "the bytes after the marker are not sent";
    EXPECT_EQ(ReadBytes(settings.Paths.tempFolder + "Temp_FirmwareUpdate.bin"),
              std::vector<uint8_t>(file.begin(), file.begin() + written));
    EXPECT_TRUE(page.pendingFirmware().empty());

    // The writer now reports the new version: the check finds nothing more.
    Run(page, CBankPageFrame::kFirmwareCheck);
    // Returns 0 because the writer now reports the file's version, which leaves nothing to offer.
    EXPECT_EQ(page.lastResult(), 0);
    EXPECT_EQ(page.firmwareVersion(), 0x01020304u);
}

TEST_F(BankFirmware, AResetThatDoesNotTakeFailsTheUpdate) {
    WriteBytes(settings.Paths.exeFolder + "/m0_fw.bin", FirmwareFile(0x01020304, 0x800, 0x10));
    CDialogWriterForBankWriterSonaric1 page(Env());
    page.SetCheckBoxes({false, true, true, false, false});
    Run(page, CBankPageFrame::kFirmwareCheck);
    ASSERT_EQ(page.lastResult(), 1);
    std::string why;
    // The reset fault fires once, so the writer comes back from its reset still on its old
    // version.
    ASSERT_TRUE(bench_->SetFault(bank, FaultKind::Reset, 1, &why)) << why;
    page.AnswerFirmwarePrompt(true);
    page.StartWorker();
    page.StopWorker();
    EXPECT_EQ(page.lastResult(), 0);
    EXPECT_EQ(page.status().text,
              "The writer reports F/W Version 01.00.00.00 after its reset, not 01.02.03.04: the "
              "new firmware does not run.");
    EXPECT_TRUE(page.status().failed());
    EXPECT_EQ(Record(bank, "version"), "0x01000000");
    EXPECT_EQ(page.firmwareVersion(), 0x01000000u);
    // The update stays pending, so it can be tried again.
    EXPECT_FALSE(page.pendingFirmware().empty()) << "the update is still to be done";
    EXPECT_FALSE(page.startBusy());
}

TEST_F(BankFirmware, WithDownloadClearedTheUpdateNeitherWritesNorResets) {
    WriteBytes(settings.Paths.exeFolder + "/m0_fw.bin", FirmwareFile(0x01020304, 0x100, 0));
    CDialogWriterForBankWriterSonaric1 page(Env());
    // The second box is cleared, so the update step neither sends the file nor resets the writer.
    // It still counts as a success.
    page.SetCheckBoxes({false, false, true, false, false});
    Run(page, CBankPageFrame::kFirmwareCheck);
    ASSERT_EQ(page.lastResult(), 1);
    page.AnswerFirmwarePrompt(true);
    page.StartWorker();
    page.StopWorker();
    EXPECT_EQ(page.lastResult(), 1) << page.status().text;
    EXPECT_EQ(Record(bank, "version"), "0x01000000");
    EXPECT_EQ(Record(bank, "resets"), "");
    // The firmware storage's first 0x1000 bytes are still erased.
    EXPECT_TRUE(Erased(Memory(bank, "firmware"), 0, 0x1000));
    EXPECT_FALSE(page.pendingFirmware().empty()) << "the update is still to be done";
}

TEST_F(BankFirmware, AFileWhoseMarkerLeavesNoRoomForTheVersionIsNeverWritten) {
    // The marker starts at index 1, leaving one byte before it where four version bytes are
    // needed, so the file is logged as corrupted and never offered.
    std::vector<uint8_t> file = {0x00, 0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77, 0x01, 0x02};
    WriteBytes(settings.Paths.exeFolder + "/short.bin", file);
    CDialogWriterForBankWriterSonaric1 page(Env());
    Run(page, CBankPageFrame::kFirmwareCheck);
    EXPECT_EQ(page.lastResult(), 0);
    EXPECT_NE(logs.Text().find("short.bin:F/W file corrupted"), std::string::npos);
}

}  // namespace
}  // namespace bw::sim::test
