// The dongle firmware check of the ICP writer page against simulated
// dongles: the update of a HID dongle (written, read back, finished, and then
// reporting the file's version), the refusal of the question, the flag that
// remembers it, and a mass-storage dongle that is never offered an update.
#include <gtest/gtest.h>

#include "config/ChipDatabase.h"
#include "lib/SimBench.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"
#include "sim/SimFixture.h"
#include "support/TestSupport.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"

namespace bw {
namespace {

using sim::AttachRequest;
using sim::DeviceKind;
using sim::SimBench;
using sim::Transport;
using Check = CDialogWriterForU812ICPWriter::FirmwareCheck;

constexpr uint32_t kOld = 0x01000000;
constexpr uint32_t kNew = 0x01020304;

// Answers every question with `answer` and records it.
class AnsweringPrompt : public RecordingPrompt {
public:
    bool answer = true;
    bool AskYesNo(const std::string& text, bool safeChoice) override {
        RecordingPrompt::AskYesNo(text, safeChoice);
        return answer;
    }
};

// A firmware image: filler, the version (most significant byte first), two
// bytes, the marker, the payload.
std::vector<uint8_t> FirmwareImage(uint32_t version, size_t payload) {
    std::vector<uint8_t> f(16 + 4 + 8 + payload, 0x11);
    StoreBE32(f.data() + 16, version);
    const uint8_t tail[8] = {0x00, 0x00, 0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};
    std::copy(tail, tail + 8, f.begin() + 20);
    for (size_t i = 0; i < payload; ++i)
        f[28 + i] = uint8_t(i * 13 + 1);
    return f;
}

class IcpFirmware : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::SetScale(0);
        std::string why;
        ASSERT_TRUE(SimBench::Init(dir / "bench", &why)) << why;
        bench = SimBench::Open(dir / "bench", &why);
        ASSERT_TRUE(bench) << why;
        ASSERT_NO_FATAL_FAILURE(
            sim::test::UseIcpStation(settings, chips, "U812H313", dir / "store/"));
        settings.Paths.diagIni = dir / "mUsbIce.ini";
        file = FirmwareImage(kNew, 3000);
        test::WriteBytes(dir / "fw.bin", file);
        test::WriteFile(settings.Paths.diagIni,
                        "[U812]\nUsbHIDFwPath=" + (dir / "fw.bin") + "\nUpgradeFWFlag=0\n");
    }
    void TearDown() override { platform::Clock::SetScale(1); }

    void Attach(Transport transport) {
        AttachRequest r;
        r.kind = DeviceKind::IcpDongle;
        r.transport = transport;
        r.firmwareVersion = kOld;
        std::string why;
        ASSERT_TRUE(bench->Attach(r, &why)) << why;
    }
    std::unique_ptr<CDialogWriterForU812ICPWriter> Page(bool consoleMode) {
        IcpPageEnvironment env;
        env.buses = bench->buses();
        env.settings = &settings;
        env.chips = &chips;
        env.prompt = &prompt;
        env.consoleMode = consoleMode;
        env.console = [this](const std::string& line) { console += line; };
        return std::make_unique<CDialogWriterForU812ICPWriter>(env);
    }
    std::string Version() {
        std::string why;
        auto d = bench->Describe(&why);
        return d ? d->Find("icp0")->GetOr("version", "") : why;
    }
    long long Flag() {
        return platform::PrivateProfile::GetInt("U812", "UpgradeFWFlag", -1,
                                                settings.Paths.diagIni);
    }

    test::TempDir dir;
    std::unique_ptr<SimBench> bench;
    UiSettings settings;
    ChipConfigList chips;
    AnsweringPrompt prompt;
    std::string console;
    std::vector<uint8_t> file;
};

TEST_F(IcpFirmware, AnOlderHidDongleIsUpdatedAndThenRunsTheFilesVersion) {
    Attach(Transport::Hid);
    auto page = Page(false);
    EXPECT_EQ(page->CheckFirmwareOnlyThread(), 1);
    EXPECT_EQ(page->lastFirmwareCheck(), Check::Updated);
    ASSERT_EQ(prompt.entries.size(), 1u);
    EXPECT_EQ(prompt.entries[0].text,
              "F/W Version is different.\nUpdate F/W with the bundled F/W file?\n\nF/W of USB: "
              "1020304.\nF/W of ICPWriter: 1000000.");
    EXPECT_EQ(Version(), "0x01020304");
    std::string why;
    ASSERT_TRUE(bench->Dump("icp0", "firmware", dir / "store.bin", &why)) << why;
    auto store = test::ReadBytes(dir / "store.bin");
    EXPECT_TRUE(std::equal(file.begin(), file.end(), store.begin()));

    // Now they agree: no question.
    EXPECT_EQ(page->CheckFirmwareOnlyThread(), 1);
    EXPECT_EQ(page->lastFirmwareCheck(), Check::Same);
    EXPECT_EQ(prompt.entries.size(), 1u);
}

TEST_F(IcpFirmware, AnUpdateThatCannotBeWrittenLeavesTheDongleAsItWas) {
    Attach(Transport::Hid);
    file = FirmwareImage(kNew, 0x40000);  // more than the dongle's store
    test::WriteBytes(dir / "fw.bin", file);
    auto page = Page(false);
    EXPECT_EQ(page->CheckFirmwareOnlyThread(), 0);
    EXPECT_EQ(page->lastFirmwareCheck(), Check::UpdateFailed);
    EXPECT_EQ(page->Snapshot().StatusText, "Download Firmware File Fail");
    EXPECT_EQ(Version(), "0x01000000");
}

TEST_F(IcpFirmware, DecliningIsRememberedByTheWindowButNotByTheConsole) {
    Attach(Transport::Hid);
    prompt.answer = false;
    // The console: the question gets its safe answer and a Warning line; the
    // flag stays, so the next start asks again.
    auto consolePage = Page(true);
    EXPECT_EQ(consolePage->CheckFirmwareOnlyThread(), 0);
    EXPECT_EQ(consolePage->lastFirmwareCheck(), Check::Differs);
    EXPECT_NE(console.find("Warning: The dongle's firmware 1000000 differs from the bundled "
                           "firmware 1020304; it was not updated. \r\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(Flag(), 0);
    EXPECT_EQ(Version(), "0x01000000");

    // The window: the operator said No; later checks skip until the flag is reset.
    auto windowPage = Page(false);
    EXPECT_EQ(windowPage->CheckFirmwareOnlyThread(), 0);
    EXPECT_EQ(Flag(), 2);
    size_t asked = prompt.entries.size();
    EXPECT_EQ(windowPage->CheckFirmwareOnlyThread(), 0);
    EXPECT_EQ(windowPage->lastFirmwareCheck(), Check::Skipped);
    EXPECT_EQ(prompt.entries.size(), asked);
}

TEST_F(IcpFirmware, AMassStorageDongleIsNeverOfferedAnUpdate) {
    Attach(Transport::Mass);
    auto page = Page(false);
    page->CheckFirmwareOnlyThread();
    EXPECT_TRUE(page->lastFirmwareCheck() == Check::CheckedByIce ||
                page->lastFirmwareCheck() == Check::IceCheckFailed);
    EXPECT_TRUE(prompt.entries.empty());
    EXPECT_EQ(Version(), "0x01000000");
}

}  // namespace
}  // namespace bw
