// The main window's Bank writer pages: in writer mode 0 the page follows the
// chip (the second page for its series, the first for the others) and the
// help document follows the page; a run started from the page on a simulated
// bench ends green, with the words chosen in the configuration editor (opened
// from the page's button) in the chip image that reaches the writer.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "platform/ByteOrder.h"
#include "ui/BankPageView.h"
#include "ui/BankRun.h"
#include "ui/MainWindow.h"
#include "ui/UiFixture.h"
#include "ui/cfgword/ConfigEditorDialog.h"
#include "workflows/bank/BankPackage.h"

namespace bw::ui {
namespace {

using test::Pattern;
using test::WaitFor;

class BankWindow : public test::WindowTest {
protected:
    // Writer mode 0 with its shipped settings and its own chip list.
    int StationMode() const override { return 0; }
    std::unique_ptr<MainWindow> Window() {
        return std::make_unique<MainWindow>(ctx, prompt, Profile(), 0);
    }
};

TEST_F(BankWindow, ThePageAndTheHelpFollowTheChip) {
    auto w = Window();
    struct Row {
        const char* chip;
        WriterPage page;
        BankPageVariant variant;
    } rows[] = {
        {"U803F6A", WriterPage::kBankSonaric1, BankPageVariant::kSonaric1},
        {"P27333SD", WriterPage::kBankSonaric2, BankPageVariant::kSonaric2},
        {"U803Q2A", WriterPage::kBankSonaric2, BankPageVariant::kSonaric2},
        {"U805K16", WriterPage::kBankSonaric1, BankPageVariant::kSonaric1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chip);
        ASSERT_TRUE(w->SelectChip(row.chip));
        EXPECT_EQ(w->activePage(), row.page);
        ASSERT_NE(w->bankView(), nullptr);
        EXPECT_EQ(w->bankView()->variant(), row.variant);
        EXPECT_EQ(
            HelpDocument(0, ctx.settings.UIStyle, w->activePage()),
            row.page == WriterPage::kBankSonaric1 ? "BankWriterType1.pdf" : "BankWriterType2.pdf");
    }
}

TEST_F(BankWindow, ARunFromThePageCarriesTheEditorsWords) {
    sim::AttachRequest r;
    r.kind = sim::DeviceKind::BankWriter;
    r.model = sim::BankModel::M0;
    std::string why;
    ASSERT_TRUE(bench->Attach(r, &why)) << why;
    auto w = Window();
    ASSERT_TRUE(w->SelectChip("U803F6A"));
    const std::string aprom = dir / "aprom.bin";
    bw::test::WriteBytes(aprom, Pattern(0x1800, 5));
    w->SetImageFile(kSlotFlash, aprom);
    BankPageView* view = w->bankView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->connectionText() == "Connect"; }))
        << view->statusText().toStdString();

    // The page's button opens the editor; the operator chooses and says OK.
    QTimer::singleShot(0, [] {
        auto* editor = dynamic_cast<ConfigEditorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        QComboBox* voltage = editor->comboOf("Brown Out Detection Voltage");
        const int index = voltage->findText("2.2V");
        voltage->setCurrentIndex(index);
        emit voltage->activated(index);
        editor->accept();
    });
    view->EditConfiguration();
    const uint32_t config0 = (0xFFFFFFFFu & ~(0xFu << 22)) | (4u << 22);
    EXPECT_EQ(w->job().words.U803.Config0, config0) << "the job keeps the editor's words";

    EXPECT_TRUE(view->downloadBox()->isChecked());
    EXPECT_TRUE(view->verifyBox()->isChecked());
    EXPECT_TRUE(test::StartAndWaitForEnd(*view)) << view->statusText().toStdString();
    EXPECT_EQ(view->statusText(), "All Process Success!!!");
    ASSERT_TRUE(bench->Dump("bank0", "spi2", dir / "spi2.bin", &why)) << why;
    const auto spi2 = bw::test::ReadBytes(dir / "spi2.bin");
    ASSERT_GE(spi2.size(), 0x60028u);
    EXPECT_EQ(LoadLE32(&spi2[0x60020]), config0);
}

// The second page's run ends green with its CRC summary shown.
TEST_F(BankWindow, TheSecondPageShowsItsCrcSummaryAfterARun) {
    sim::AttachRequest r;
    r.kind = sim::DeviceKind::BankWriter;
    r.model = sim::BankModel::M4;
    std::string why;
    ASSERT_TRUE(bench->Attach(r, &why)) << why;
    auto w = Window();
    ASSERT_TRUE(w->SelectChip("P27333SD"));
    const std::string aprom = dir / "aprom.bin";
    bw::test::WriteBytes(aprom, Pattern(0x2000, 6));
    w->SetImageFile(kSlotFlash, aprom);
    BankPageView* view = w->bankView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->connectionText() == "Connect"; }))
        << view->statusText().toStdString();
    EXPECT_FALSE(view->crcShown());
    EXPECT_TRUE(test::StartAndWaitForEnd(*view)) << view->statusText().toStdString();
    EXPECT_TRUE(view->crcShown());
    EXPECT_FALSE(view->crcText().isEmpty());
    // Green only over a writer that holds the image.
    // The package on the writer: its information block names where the
    // APROM image lies.
    ASSERT_TRUE(bench->Dump("bank0", "spi1", dir / "spi1.bin", &why)) << why;
    const auto image = Pattern(0x2000, 6);
    const auto spi1 = bw::test::ReadBytes(dir / "spi1.bin");
    ASSERT_GE(spi1.size(), BankInfoBlock::kSize);
    const uint32_t at = LoadLE32(&spi1[BankInfoBlock::kApromImageOffset]);
    ASSERT_GE(spi1.size(), at + image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), spi1.begin() + at));
}

}  // namespace
}  // namespace bw::ui
