// The Bank writer page views on a simulated bench: a run started with Start
// lands in the writer's storage, the progress only moves forward and the
// status ends green; a fault ends red with the step's text; the firmware
// question answered Yes really updates the writer, No changes nothing; the
// OTP page's Enable Lock stays ticked only on Yes; the configuration words
// chosen in the editor reach the writer's chip image.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <filesystem>

#include "BankRun.h"
#include "UiFixture.h"
#include "lib/BankWriterFirmware.h"
#include "platform/ByteOrder.h"
#include "ui/BankPageView.h"
#include "ui/GuiThread.h"
#include "ui/cfgword/ConfigEditorDialog.h"

namespace bw::ui::test {
namespace {

// Writer mode 2 with its shipped settings: the pages' boxes come from them.
class BankViews : public WindowTest {
protected:
    // Returning 2 makes the fixture's SetUp call station.UsePlainSettings(2) before the settings
    // are loaded, so the pages' Download and Verify boxes start as writer mode 2's shipped
    // settings have them.
    int StationMode() const override { return 2; }
    // Attaches a simulated Bank writer of the given model and returns the name the bench gave it,
    // or "" when attaching failed; the failure is recorded but the test goes on. The default
    // version 0x01000000 is what the pages show as 01.00.00.00.
    std::string AttachBank(sim::BankModel model, uint32_t version = 0x01000000) {
        sim::AttachRequest r;
        r.kind = sim::DeviceKind::BankWriter;
        r.model = model;
        r.firmwareVersion = version;
        std::string why;
        auto name = bench->Attach(r, &why);
        EXPECT_TRUE(name) << why;
        return name.value_or("");
    }
    // The page gets the fixture's settings, chip list and bench buses, and the scripted prompt, so
    // its questions and messages are answered and recorded by `prompt`.
    BankPageEnvironment Env() {
        BankPageEnvironment env;
        env.settings = &ctx.settings;
        env.chips = &ctx.chips;
        env.buses = ctx.buses;
        env.prompt = &prompt;
        return env;
    }
    // Every call dumps into the same dump.bin, so each result must be read before the next dump
    // overwrites it.
    std::vector<uint8_t> Memory(const std::string& device, const char* memory) {
        std::string why;
        EXPECT_TRUE(bench->Dump(device, memory, dir / "dump.bin", &why)) << why;
        return bw::test::ReadBytes(dir / "dump.bin");
    }
    // Gives "" when the bench gives no description, the device is not listed or it has no such
    // key.
    std::string Record(const std::string& device, const std::string& key) {
        auto d = bench->Describe(nullptr);
        const sim::DeviceRecord* r = d ? d->Find(device) : nullptr;
        return r ? r->GetOr(key, "") : "";
    }
    // The file is written into the temporary folder, and the slot is marked in use so that a run
    // downloads it.
    void UseImage(int slot, const char* name, const std::vector<uint8_t>& content) {
        const std::string path = dir / name;
        bw::test::WriteBytes(path, content);
        ctx.settings.ImagePath[slot] = path;
        ctx.settings.ImageInUse[slot] = 1;
    }
    // The patterns are kept in `flash` and `spi` so a test can compare them with what the writer
    // stored.
    void U812Job() {
        ctx.settings.CurrentChip.ChipName = "U812H313";
        ctx.settings.CurrentChip.ChipPID = 0x0A812313;
        ctx.settings.CurrentChip.SPIFlashID = 0xEF4017;
        ctx.settings.CurrentChip.SeriesEnum = 0x00900001;
        flash = Pattern(0x5123, 1);
        spi = Pattern(0x4800, 2);
        UseImage(kSlotFlash, "flash.bin", flash);
        UseImage(kSlotSpiFlash, "spi.bin", spi);
    }
    std::vector<uint8_t> flash, spi;
};

TEST_F(BankViews, U812RunFromStartEndsGreenWithTheImagesInTheWriter) {
    const std::string bank = AttachBank(sim::BankModel::U812);
    U812Job();
    BankPageView view(BankPageVariant::kU812, Env());
    EXPECT_TRUE(view.downloadBox()->isChecked());
    EXPECT_TRUE(view.verifyBox()->isChecked());
    // The helper only counts an end that came after Start took the controls, so the connection
    // check's own end is not taken for the run's.
    ASSERT_TRUE(StartAndWaitForEnd(view)) << view.statusText().toStdString();
    EXPECT_EQ(view.statusText(), "All Process Success!!!");
    EXPECT_EQ(view.statusColour(), ColourOf(kStatusColourOk));
    EXPECT_TRUE(view.labelsText().startsWith("Firmware Version: 01.00.00.00"));
    const auto& steps = view.progressHistory();
    ASSERT_FALSE(steps.empty());
    // The run must finish at 100 even though each storage's transfer starts again from 0.
    EXPECT_EQ(steps.back(), 100);
    // Each storage's transfer counts from 0 again; within a transfer it only
    // moves forward.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_TRUE(steps[i] >= steps[i - 1] || steps[i] == 0) << i << ": " << steps[i];
    // Only the first spi.size() bytes of the dump are compared with the image, so the storage may
    // hold more than the image.
    const auto spi1 = Memory(bank, "spi1");
    EXPECT_TRUE(std::equal(spi.begin(), spi.end(), spi1.begin()));
}

TEST_F(BankViews, AFaultedWriteEndsRedWithTheStepsText) {
    const std::string bank = AttachBank(sim::BankModel::U812);
    U812Job();
    BankPageView view(BankPageVariant::kU812, Env());
    EXPECT_TRUE(view.downloadBox()->isChecked());
    ASSERT_TRUE(WaitFor([&] { return view.connectionText() == "Connect"; }));
    std::string why;
    // The fault is set only after the writer shows Connect, so the connection check still succeeds
    // and the failure falls in the run itself.
    ASSERT_TRUE(bench->SetFault(bank, sim::FaultKind::Status, std::nullopt, &why, 2)) << why;
    EXPECT_FALSE(StartAndWaitForEnd(view)) << view.statusText().toStdString();
    EXPECT_EQ(view.statusColour(), ColourOf(kStatusColourFail));
    EXPECT_FALSE(view.statusText().isEmpty());
    EXPECT_TRUE(view.startButton()->isEnabled()) << "controls come back after a failure";
}

// The words chosen in the editor are what the run programs: the U812 option
// bytes land in the chip image's information block on the writer.
TEST_F(BankViews, WordsChosenInTheEditorReachTheWritersChipImage) {
    const std::string bank = AttachBank(sim::BankModel::U812);
    U812Job();
    {
        // The editor works on ctx.settings.ConfigWords and lives in its own scope, so it is
        // accepted and destroyed before the view that runs the job is built.
        CDialogU812Property editor(ctx.settings.ConfigWords);
        for (const auto& [row, option] :
             std::vector<std::pair<QString, QString>>{{"Security Lock (LOCK Bit)", "Lock"},
                                                      {"WDT Enable", "Disable"},
                                                      {"Fcpu", "10MHz"}}) {
            QComboBox* combo = editor.comboOf(row);
            ASSERT_NE(combo, nullptr) << row.toStdString();
            const int index = combo->findText(option);
            combo->setCurrentIndex(index);
            // setCurrentIndex alone does not emit activated(), which Qt sends only for a user's
            // choice, so the signal is emitted by hand as a pick would.
            emit combo->activated(index);
        }
        EXPECT_EQ(editor.shownWord(0), "0x7E");
        EXPECT_EQ(editor.shownWord(1), "0xFD");
        editor.accept();
    }
    BankPageView view(BankPageVariant::kU812, Env());
    EXPECT_TRUE(view.downloadBox()->isChecked());
    ASSERT_TRUE(StartAndWaitForEnd(view)) << view.statusText().toStdString();
    const auto spi2 = Memory(bank, "spi2");
    ASSERT_GE(spi2.size(), 0x100028u);
    // The bytes 7E FD FF FF, read little-endian, give 0xFFFFFD7E: word 0 lands in the lowest byte,
    // word 1 in the next, and the rest stay 0xFF. The check above makes sure bytes 0x100024 to
    // 0x100027 exist.
    EXPECT_EQ(LoadLE32(&spi2[0x100024]), 0xFFFFFD7Eu);
}

// The parameter is the operator's answer: true is Yes, false is No. Both are run through the Bool
// instantiation below.
class BankViewFirmware : public BankViews, public ::testing::WithParamInterface<bool> {};

// A pattern body is followed by the version, most significant byte first (0x01020304 adds 01 02 03
// 04), and then six fixed trailing bytes.
std::vector<uint8_t> FirmwareFile(uint32_t version) {
    auto bytes = Pattern(0x800, 9);
    for (int shift : {24, 16, 8, 0})
        bytes.push_back(static_cast<uint8_t>(version >> shift));
    for (uint8_t b : {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77})
        bytes.push_back(b);
    return bytes;
}

TEST_P(BankViewFirmware, TheAnswerDecidesWhetherTheWriterIsUpdated) {
    const bool yes = GetParam();
    const std::string bank = AttachBank(sim::BankModel::M0);
    ctx.settings.Paths.exeFolder = dir / "program";
    std::filesystem::create_directories(ctx.settings.Paths.exeFolder);
    bw::test::WriteBytes(ctx.settings.Paths.exeFolder + "/m0_fw.bin", FirmwareFile(0x01020304));
    BankPageView view(BankPageVariant::kSonaric1, Env());
    EXPECT_TRUE(view.downloadBox()->isChecked());
    EXPECT_TRUE(view.verifyBox()->isChecked());
    QString asked, title;
    // The hook records the title and the text of the question and answers with the test's
    // parameter instead of showing a dialog.
    view.askYesNo = [&](const QString& t, const QString& text) {
        title = t;
        asked = text;
        return yes;
    };
    bool ended = false;
    view.onProcessEnded = [&](bool) { ended = true; };
    ASSERT_TRUE(WaitFor([&] { return view.connectionText() == "Connect"; }));
    view.CheckFirmware();
    ASSERT_TRUE(WaitFor([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(title, "Firmware Update");
    // The current version comes from AttachBank's default, and the offered one is the version
    // built into m0_fw.bin.
    EXPECT_EQ(asked,
              "Current F/W Version is 01.00.00.00\nHave F/W Version is 01.02.03.04\n"
              "Do you want to update F/W now ?\n");
    if (yes) {
        ASSERT_TRUE(WaitFor([&] {
            return view.statusText() == "Firmware Update Process Success.";
        })) << view.statusText().toStdString();
        EXPECT_EQ(Record(bank, "version"), "0x01020304");
    } else {
        // Nothing is queued: the writer keeps its version and its store.
        QTest::qWait(100);
        EXPECT_EQ(Record(bank, "version"), "0x01000000");
        EXPECT_TRUE(bw::test::AllErased(Memory(bank, "firmware")));
    }
}
INSTANTIATE_TEST_SUITE_P(YesAndNo, BankViewFirmware, ::testing::Bool());

// The OTP page asks through the scripted prompt, so prompt.Answer decides each click's outcome.
TEST_F(BankViews, OtpEnableLockStaysTickedOnlyOnYesAndPowerActionsAreListed) {
    AttachBank(sim::BankModel::Otp);
    BankPageView view(BankPageVariant::kOtp, Env());
    ASSERT_NE(view.powerActions(), nullptr);
    EXPECT_EQ(view.powerActions()->count(), 12);
    EXPECT_EQ(view.powerActions()->itemText(11), "VDDB_DISABLE");
    prompt.Answer(false);
    view.enableLockBox()->click();
    EXPECT_FALSE(view.enableLockBox()->isChecked());
    prompt.Answer(true);
    view.enableLockBox()->click();
    EXPECT_TRUE(view.enableLockBox()->isChecked());
    const auto texts = prompt.texts();
    // Two entries show that each of the two clicks asked exactly once.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Enable lock memory?"), 2);
}

}  // namespace
}  // namespace bw::ui::test
