// The ICP writer page as a plain object against a simulated bench: the Start
// rules, mode detection, the checks a console run cannot reach (serial
// numbers, locked chips, skipped download checks) and the block accessor.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/ChipDatabase.h"
#include "config/ObjFile.h"
#include "lib/SimBench.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "sim/SimFixture.h"
#include "support/TestSupport.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"

namespace bw {
namespace {

using sim::AttachRequest;
using sim::DeviceKind;
using sim::SimBench;
using sim::Transport;

// Unlike OfflinePage, SetUp attaches no dongle. Each test attaches its own through Attach, with
// the cid, pdid and lock state it needs.
class IcpPage : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown puts the clock scale back to 1.
        platform::Clock::SetScale(0);
        std::string why;
        ASSERT_TRUE(SimBench::Init(dir / "bench", &why)) << why;
        bench = SimBench::Open(dir / "bench", &why);
        ASSERT_TRUE(bench) << why;
        ASSERT_NO_FATAL_FAILURE(
            sim::test::UseIcpStation(settings, chips, "U812H313", dir / "store/"));
    }
    void TearDown() override { platform::Clock::SetScale(1); }

    // Always uses the mass-storage transport. locked defaults to false.
    void Attach(uint32_t cid, uint32_t pdid, bool locked = false) {
        AttachRequest r;
        r.kind = DeviceKind::IcpDongle;
        r.transport = Transport::Mass;
        r.cid = cid;
        r.pdid = pdid;
        r.locked = locked;
        std::string why;
        ASSERT_TRUE(bench->Attach(r, &why)) << why;
    }
    // The page gets the bench's buses directly, with no request counter.
    std::unique_ptr<CDialogWriterForU812ICPWriter> Page() {
        IcpPageEnvironment env;
        env.buses = bench->buses();
        env.settings = &settings;
        env.chips = &chips;
        env.prompt = &prompt;
        env.consoleMode = true;
        env.console = [this](const std::string& line) { console += line; };
        return std::make_unique<CDialogWriterForU812ICPWriter>(env);
    }
    // SerialType is true only when a serial page is given. Every call overwrites job.obj and
    // returns the same path.
    std::string Obj(const std::vector<uint8_t>& image, std::optional<uint32_t> serialPage = {}) {
        ObjFileSpec spec;
        spec.BodyName = "U812H313";
        spec.Image = image;
        spec.SerialPage = serialPage;
        spec.SerialType = serialPage.has_value();
        std::string path = dir / "job.obj";
        test::WriteBytes(path, BuildObjectFile(spec));
        return path;
    }
    // Turns on erase, program and verify for the given object file. All other options keep their
    // defaults.
    IcpRunOptions Options(const std::string& obj) {
        IcpRunOptions o;
        o.EraseEnabled = o.ProgramEnabled = o.VerifyEnabled = 1;
        o.FlashFileEnabled = 1;
        o.FlashFilePath = obj;
        return o;
    }
    // Dumps icp0's "flash" memory into flash.bin and returns its bytes.
    std::vector<uint8_t> Flash() {
        std::string why;
        EXPECT_TRUE(bench->Dump("icp0", "flash", dir / "flash.bin", &why)) << why;
        return test::ReadBytes(dir / "flash.bin");
    }
    // Console output is not cleared here, so callers that reuse a page clear console themselves.
    int Run(CDialogWriterForU812ICPWriter& page, const IcpRunOptions& o) {
        page.SetRunOptions(o);
        page.SetICPMode(CDialogWriterForU812ICPWriter::kModeOnlineIcp);
        return page.RunDispatcher();
    }

    test::TempDir dir;
    std::unique_ptr<SimBench> bench;
    UiSettings settings;
    ChipConfigList chips;
    RecordingPrompt prompt;
    std::string console;
};

TEST_F(IcpPage, StartNeedsTheDongleAndTheBoardAndALimitInRange) {
    Attach(0x8941, 0x00A3131F);
    auto page = Page();
    IcpRunOptions o = Options(Obj({1, 2, 3}));
    // Before CheckDevice nothing is found yet, so Start is refused with the device message.
    EXPECT_EQ(page->StartRefusal(o), "Please check device exists.");
    EXPECT_EQ(page->OnStart(o), 0);
    // OnStart shows the refusal through the prompt exactly once and queues nothing.
    ASSERT_EQ(prompt.entries.size(), 1u);
    EXPECT_EQ(prompt.entries[0].text, "Please check device exists.");
    EXPECT_EQ(page->pendingCommand(), CDialogWriterForU812ICPWriter::kCmdIdle);

    // After a device check, the board's part number is known and the refusals now depend only on
    // the limit.
    EXPECT_EQ(page->CheckDevice(), 1);
    EXPECT_EQ(page->Snapshot().Board.BoardPartNumber, "U812H313");
    struct Row {
        bool enabled;
        int64_t count;
        const char* refusal;
    } rows[] = {{true, 0, "Limit Number Range 1 ~ 4294967294"},
                {true, 4294967295LL, "Limit Number Range 1 ~ 4294967294"},
                {true, 1, ""},
                {true, 4294967294LL, ""},
                {false, 0, ""}};
    for (const auto& r : rows) {
        o.LimitEnabled = r.enabled;
        o.LimitCount = r.count;
        EXPECT_EQ(page->StartRefusal(o), r.refusal) << r.count;
    }
    o.LimitEnabled = 0;
    // With the limit off and the device found, Start is accepted and queues kCmdRun.
    EXPECT_EQ(page->OnStart(o), 1);
    EXPECT_EQ(page->pendingCommand(), CDialogWriterForU812ICPWriter::kCmdRun);
}

TEST_F(IcpPage, ModeDetectionByTheBoardCid) {
    Attach(0x8941, 0x00A3131F);
    EXPECT_EQ(Page()->CheckUseOnlineMode(), 1);  // a board of this writer: online ICP
    std::string why;
    // Init and Open on the same directory start a new bench, so the next Attach is the only dongle
    // the second page sees.
    ASSERT_TRUE(SimBench::Init(dir / "bench", &why));
    bench = SimBench::Open(dir / "bench", &why);
    Attach(0xFFFF, 0x00A3131F);  // no board answers: the chip is on the ICE pins
    EXPECT_EQ(Page()->CheckUseOnlineMode(), 0);
}

TEST_F(IcpPage, SerialNumberIsProgrammedAtItsPageAndRefusedBeyondTheChip) {
    Attach(0x8941, 0x00A3131F);
    auto image = std::vector<uint8_t>(0x3000, 0x5A);
    auto page = Page();
    IcpRunOptions o = Options(Obj(image, 5));
    o.IncreaseNumberEnabled = 1;
    o.IncreaseNumberStart = 0x18000007;
    o.IncreaseNumberOffset = 0x10;
    ASSERT_EQ(Run(*page, o), 1) << console;
    auto flash = Flash();
    // Page 5 times 4096 is 0x5000; adding offset 0x10 gives 0x5010, where the start value is read
    // back little-endian.
    EXPECT_EQ(LoadLE32(flash.data() + 5 * 4096 + 0x10), 0x18000007u);
    EXPECT_NE(console.find("Information: Verifying Increase Number Success!!! \r\n"),
              std::string::npos);

    // Page 31 starts 4 KiB before the end of the 128 KiB chip: offset 0xFFC
    // ends exactly at the chip's end, 0xFFD one byte beyond.
    o = Options(Obj(image, 31));
    o.IncreaseNumberEnabled = 1;
    // Page 31 gives 31 × 4096 = 0x1F000. Adding 0xFFC gives 0x1FFFC, and four bytes end at
    // 0x20000, the chip's size, so the run succeeds.
    o.IncreaseNumberOffset = 0xFFC;
    console.clear();
    EXPECT_EQ(Run(*page, o), 1) << console;
    // 0x1F000 + 0xFFD = 0x1FFFD, and four bytes end at 0x20001, the address that appears in the
    // refusal.
    o.IncreaseNumberOffset = 0xFFD;
    console.clear();
    EXPECT_EQ(Run(*page, o), 0);
    EXPECT_NE(console.find("Error: Forbidden:Increase Number Address is too large than target "
                           "chip.(Address:0x00020001, Chip:0x00020000) \r\n"),
              std::string::npos)
        << console;
    // No erase line is printed, so the refusal comes before the chip is touched.
    EXPECT_EQ(console.find("Erase Whole Chip"), std::string::npos);
}

TEST_F(IcpPage, ALockedChipSkipsTheObjectChecksAndIsUnlockedByTheErase) {
    Attach(0x8941, 0x00A3131F, /*locked=*/true);
    auto page = Page();
    auto image = std::vector<uint8_t>(5000, 0x11);
    // A locked chip still takes the image, and its bytes are found at the start of flash.
    ASSERT_EQ(Run(*page, Options(Obj(image))), 1) << console;
    auto flash = Flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));

    // Locked, with a serial number beyond the chip: refused before anything is written.
    std::string why;
    // A new bench gives a locked chip whose flash is read fresh from the start.
    ASSERT_TRUE(SimBench::Init(dir / "bench", &why));
    bench = SimBench::Open(dir / "bench", &why);
    Attach(0x8941, 0x00A3131F, /*locked=*/true);
    page = Page();
    IcpRunOptions o = Options(Obj(image, 31));
    o.IncreaseNumberEnabled = 1;
    // 0x1F000 + 0x1000 = 0x20000, so the serial number would start right at the chip's end.
    o.IncreaseNumberOffset = 0x1000;
    console.clear();
    EXPECT_EQ(Run(*page, o), 0);
    EXPECT_NE(console.find("Error: Forbidden:Increase Number Address is too large"),
              std::string::npos)
        << console;
    flash = Flash();
    // Every flash byte is 0xFF, so nothing was programmed before the refusal.
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(IcpPage, AnImageLargerThanTheChipFailsBeforeAnythingIsSent) {
    settings.SkipDownloadCheck = 1;  // no object checks: the size test of programming stands
    Attach(0x8941, 0x00A3131F);
    auto page = Page();
    // 0x20001 bytes is one byte more than the 0x20000-byte chip.
    IcpRunOptions o = Options(Obj(std::vector<uint8_t>(0x20001, 0x22)));
    o.EraseEnabled = 0;
    EXPECT_EQ(Run(*page, o), 0);
    EXPECT_NE(console.find("Error: Load Flash Pure Data Fail!!! \r\n"), std::string::npos)
        << console;
    auto flash = Flash();
    // With erase off and the load refused, flash keeps its unwritten 0xFF.
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(IcpPage, NothingEnabledStillChecksAndSucceeds) {
    Attach(0x8941, 0x00A3131F);
    auto page = Page();
    IcpRunOptions o;
    // Default options enable nothing, and the run still returns 1.
    EXPECT_EQ(Run(*page, o), 1) << console;
    EXPECT_NE(console.find("Information: All Process Success..."), std::string::npos);
}

// ---- the job's chip against the chip on the board ----

struct TargetRow {
    // Also the test's name, through PrintTo and the name function of the instantiation.
    const char* name;
    const char* jobChip;  // the chip item selected and the object file's body ("" = no file)
    uint32_t boardPdid;
    bool locked;
    bool program;  // erase, program and verify; else erase alone
    // The value Run must return: 1 for success, 0 for a refused or failed run.
    int result;
    const char* line;     // a console line the run prints
    const char* flashIs;  // "kept", "erased" or "programmed"
};
// gtest prints a row through this function, so a failing case is shown by its name.
void PrintTo(const TargetRow& row, std::ostream* os) {
    *os << row.name;
}

class IcpTargetChip : public IcpPage, public ::testing::WithParamInterface<TargetRow> {};

TEST_P(IcpTargetChip, IsTheOneTheRunIsFor) {
    const TargetRow& row = GetParam();
    // Calls the station helper a second time, after SetUp's call with U812H313. A row without a
    // file uses U812H333.
    ASSERT_NO_FATAL_FAILURE(sim::test::UseIcpStation(
        settings, chips, row.jobChip[0] != '\0' ? row.jobChip : "U812H333", dir / "store/"));
    Attach(0x8941, row.boardPdid, row.locked);
    // 0x3000 bytes of 0x5A are preloaded, so a kept flash can be told apart from an erased one.
    const auto before = std::vector<uint8_t>(0x3000, 0x5A);
    test::WriteBytes(dir / "before.bin", before);
    std::string why;
    ASSERT_TRUE(bench->Load("icp0", "flash", dir / "before.bin", &why)) << why;

    const auto image = std::vector<uint8_t>(5000, 0x11);
    IcpRunOptions o;
    o.EraseEnabled = 1;
    // With no file, o stays erase-only. With a file, Options replaces o, and the row decides
    // whether program and verify are on.
    if (*row.jobChip != '\0') {
        ObjFileSpec spec;
        spec.BodyName = row.jobChip;
        spec.Image = image;
        test::WriteBytes(dir / "job.obj", BuildObjectFile(spec));
        o = Options(dir / "job.obj");
        o.ProgramEnabled = o.VerifyEnabled = row.program ? 1 : 0;
    }
    auto page = Page();
    EXPECT_EQ(Run(*page, o), row.result) << console;
    EXPECT_NE(console.find(row.line), std::string::npos) << console;
    // No row may fail with "UploadICP Fail".
    EXPECT_EQ(console.find("UploadICP Fail"), std::string::npos) << console;
    const auto flash = Flash();
    const std::string is = row.flashIs;
    // "kept" also requires that no erase line was printed, so the refusal came before any erase.
    if (is == "kept") {
        EXPECT_TRUE(std::equal(before.begin(), before.end(), flash.begin()));
        EXPECT_EQ(console.find("Erase Whole Chip"), std::string::npos) << console;
    } else if (is == "erased") {
        // Every byte must be 0xFF, including the 0x5A preload.
        EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
    } else {
        // Only the first 5000 bytes are compared with the image.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, IcpTargetChip,
    ::testing::Values(
        TargetRow{"AnotherSizeOfTheSeriesIsRefusedBeforeTheErase", "U812H333", 0x00A3131F, false,
                  true, 0,
                  "Error: Forbidden: You are downloading a U812H333 obj file, but the download "
                  "target chip U812H313 is not compatible with this obj file. \r\n",
                  "kept"},
        TargetRow{"AnotherPartOfTheSameSizeIsRefusedBeforeTheErase", "U812H533", 0x00A3335F, false,
                  true, 0,
                  "Error: Forbidden: You are downloading a U812H533 obj file, but the download "
                  "target chip U812H333 is not compatible with this obj file. \r\n",
                  "kept"},
        TargetRow{"AnEraseAloneIsRefusedToo", "U812H333", 0x00A3131F, false, false, 0,
                  "Error: Forbidden: You are downloading a U812H333 obj file", "kept"},
        TargetRow{"TheJobsOwnChipIsProgrammed", "U812H313", 0x00A3131F, false, true, 1,
                  "Information: Flash Verifying Success!!! \r\n", "programmed"},
        TargetRow{"WithoutAFileTheBlankCheckCoversTheBoardsFlash", "", 0x00A3131F, false, false, 1,
                  "Information: Blank Check Success!!! \r\n", "erased"},
        TargetRow{"ALockedChipIsComparedOnceItsEraseUnlockedIt", "U812H333", 0x00A3131F, true, true,
                  0,
                  "Error: Forbidden: You are downloading a U812H333 obj file, but the download "
                  "target chip U812H313 is not compatible with this obj file. \r\n",
                  "erased"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
