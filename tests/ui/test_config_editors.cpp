// The configuration word editors: a choice changes only its own bits and the
// shown words follow at once, the Data Flash rows keep their base/size rule,
// the editors open with the stored words and store them back only when
// accepted, and disabled rows refuse every choice.
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include "UiFixture.h"
#include "log/StrFormat.h"
#include "ui/cfgword/ConfigEditorDialog.h"

namespace bw::ui::test {
namespace {

// What a user's choice in a drop-down does.
void Choose(QComboBox* combo, const QString& text) {
    // A missing combo or an option it does not offer fails here rather than picking nothing;
    // setCurrentIndex alone only changes the display, so activated is emitted by hand as a user's
    // pick would emit it, and the editor's handlers react to that signal.
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Gives "0x" and eight upper-case hex digits, so 0xEE00 becomes "0x0000EE00", the form in which
// the editors show their words.
QString Hex8(uint32_t word) {
    return QString::fromStdString(StrFormat("0x%.8X", word));
}

TEST(ConfigEditors, U803VoltageWritesOnlyItsBitsAndTheShownWordFollows) {
    ConfigWords record;
    record.U803.Config0 = 0x12345679;  // bits 22..25 hold 8 ("3.0V")
    CDialogU803Property editor(record);
    EXPECT_EQ(editor.shownWord(0), Hex8(0x12345679));
    Choose(editor.comboOf("Brown Out Detection Voltage"), "2.2V");
    // 0x12345679 masked with 0x03C00000 keeps 0x02000000, which is 8 in bits 22..25; clearing that
    // field gives 0x10345679, and adding 4 << 22 (0x01000000) gives 0x11345679.
    const uint32_t expected = (0x12345679u & ~(0xFu << 22)) | (4u << 22);
    EXPECT_EQ(editor.model().word(0), expected);
    EXPECT_EQ(editor.shownWord(0), Hex8(expected));
    // Choices change only the editor's model; the record it was built from stays as it was until
    // accept.
    EXPECT_EQ(record.U803.Config0, 0x12345679u) << "stored before OK";

    // Accepting writes back both the raw word and the decoded field, so CBOV reads the 4 that was
    // chosen.
    editor.accept();
    EXPECT_EQ(record.U803.Config0, expected);
    EXPECT_EQ(record.U803.CBOV, 4u);
}

TEST(ConfigEditors, U803EveryYesRowClearsItsBit) {
    ConfigWords record;
    CDialogU803Property editor(record);
    // The record starts from its default words, where U803 Config0 is all ones, so each "Yes" has
    // a set bit to clear.
    for (const char* row : {"Data Flash Enable", "Security Lock", "Brown Out Detection Enable",
                            "Brown Out Detection Reset", "Low Voltage Reset Enable"})
        Choose(editor.comboOf(row), "Yes");
    // Bits 0, 1, 20, 21 and 27 form the mask 0x08300003, so the expected word is 0xF7CFFFFC.
    const uint32_t cleared = (1u << 0) | (1u << 1) | (1u << 20) | (1u << 21) | (1u << 27);
    EXPECT_EQ(editor.model().word(0), 0xFFFFFFFFu & ~cleared);
}

TEST(ConfigEditors, DataFlashSizeAndTypedBaseFollowTheRule) {
    ConfigWords record;
    CDialogU803Property editor(record);
    // The Data Flash area ends at 0x10000, so 4.5 KByte (0x1200 bytes) puts the base at 0x10000 -
    // 0x1200 = 0xEE00, in both the edit box and word 1.
    Choose(editor.comboOf("Data Flash Size"), "4.5 KByte");
    ASSERT_NE(editor.baseEdit(), nullptr);
    EXPECT_EQ(editor.baseEdit()->text(), "0x0EE00");
    EXPECT_EQ(editor.shownWord(1), "0x0000EE00");

    // A base above the area is clipped to its top, and the size follows.
    editor.baseEdit()->setText("0x20000");
    // Leaving the field is simulated by emitting editingFinished; 0x20000 is above the area, so
    // the base becomes 0x10000 and the size drops to 0.
    emit editor.baseEdit()->editingFinished();
    EXPECT_EQ(editor.baseEdit()->text(), "0x10000");
    EXPECT_EQ(editor.comboOf("Data Flash Size")->currentText(), "0.0 KByte");
    EXPECT_EQ(editor.shownWord(1), "0x00010000");

    // A base typed but not yet left still counts when OK is pressed.
    editor.baseEdit()->setText("0xF000");
    // QLineEdit::setText clears the modified flag, so it is set again to stand for text typed by
    // the user.
    editor.baseEdit()->setModified(true);
    editor.accept();
    // The base 0xF000 leaves 0x10000 - 0xF000 = 0x1000 bytes, the 4.0 KByte checked below.
    EXPECT_EQ(record.U803.Config1, 0xF000u);
    EXPECT_EQ(record.U803.DataFlashAddress, 0xF000u);
    EXPECT_DOUBLE_EQ(record.U803.DataFlashSize, 4.0);
}

TEST(ConfigEditors, CancelLeavesTheRecordAndDisabledRowsRefuseChoices) {
    ConfigWords record;
    // The copy is compared with the record once the first editor has gone, using ConfigWords'
    // equality.
    const ConfigWords before = record;
    {
        // The inner scope destroys this editor after reject, so nothing it holds can touch the
        // record later.
        CDialogU805Property editor(record);
        Choose(editor.comboOf("Security Lock"), "Yes");
        editor.reject();
    }
    EXPECT_EQ(record, before);

    CDialogU805Property editor(record);
    // With the rows disabled, Choose can still emit activated on a combo the user could not reach.
    editor.setRowsEnabled(false);
    QComboBox* lock = editor.comboOf("Security Lock");
    EXPECT_FALSE(lock->isEnabled());
    Choose(lock, "Yes");
    // The refused choice leaves the word at its default of all ones.
    EXPECT_EQ(editor.model().word(0), 0xFFFFFFFFu);
    EXPECT_EQ(lock->currentText(), "No") << "the drop-down shows the words again";
    editor.setRowsEnabled(true);
    Choose(lock, "Yes");
    // Once the rows are enabled again, "Yes" on Security Lock clears bit 1, giving 0xFFFFFFFD.
    EXPECT_EQ(editor.model().word(0), 0xFFFFFFFDu);
}

TEST(ConfigEditors, UnknownIsShownButCannotBeChosen) {
    ConfigWords record;
    record.UZWOTP.OptionValue = 0x80;  // clock bits 5..7 = 4: "Unknown"
    CDialogUZWOTPProperty editor(record);
    QComboBox* clock = editor.comboOf("Trim System Clock");
    EXPECT_EQ(clock->currentText(), "Unknown");
    Choose(clock, "6.144 MHz");
    EXPECT_EQ(clock->currentText(), "6.144 MHz");
    const uint32_t chosen = editor.model().word(0);
    // Picking "Unknown" changes no bits, and the combo goes back to the option the word still
    // selects.
    Choose(clock, "Unknown");
    EXPECT_EQ(editor.model().word(0), chosen);
    EXPECT_EQ(clock->currentText(), "6.144 MHz");
}

// Every editor opens with the stored words, its columns and its groups.
TEST(ConfigEditors, EachEditorOpensWithTheStoredWords) {
    ConfigWords record;
    record.P27333.Config0 = 0x7FFFFF3Fu;
    record.U805M398.Config0 = 0xEFFFFFFDu;
    record.U805.Config0 = 0x7FDFFFCDu;
    record.U808.Config0 = 0xFF7FFF7Cu;
    record.U812.Bytes = {0x4E, 0x35};
    record.UZWOTP.OptionValue = 0x2015;
    struct Row {
        ConfigSeries series;
        QString firstWord;
        QString propertyColumn;
        QString group;  // empty: rows at the top level
    } rows[] = {
        {ConfigSeries::kP27333, "0x7FFFFF3F", "Config Property", ""},
        {ConfigSeries::kU803, "0xFFFFFFFF", "Config Property", "Config 0 Setting"},
        {ConfigSeries::kU805M398, "0xEFFFFFFD", "Config Property", "Config Setting"},
        {ConfigSeries::kU805, "0x7FDFFFCD", "Config Property", "Config Setting"},
        {ConfigSeries::kU808, "0xFF7FFF7C", "Config Property", "Config 0 Setting"},
        {ConfigSeries::kU812, "0x4E", "Config Property", ""},
        {ConfigSeries::kUzwOtp, "0x00002015", "Property", ""},
    };
    // Every editor is built by MakeConfigEditor from the same record; U803 is never set, so its
    // first word shows the all-ones default, while U812 shows one byte and UZW OTP eight hex
    // digits.
    for (const Row& row : rows) {
        auto editor = MakeConfigEditor(row.series, record);
        SCOPED_TRACE(editor->windowTitle().toStdString());
        EXPECT_EQ(editor->model().series(), row.series);
        EXPECT_EQ(editor->shownWord(0), row.firstWord);
        // The grid is found by its object name "grid".
        auto* grid = editor->findChild<QTreeWidget*>("grid");
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->headerItem()->text(0), row.propertyColumn);
        if (!row.group.isEmpty()) {
            // Without Qt::MatchRecursive, findItems searches only top-level items, so each named
            // group must be a top-level row.
            EXPECT_FALSE(grid->findItems(row.group, Qt::MatchExactly).isEmpty());
        }
        // Every list row shows the option its bits select (or nothing).
        for (size_t r = 0; r < editor->model().rows().size(); ++r) {
            const ConfigRow& config = editor->model().rows()[r];
            QComboBox* combo = editor->comboOf(QString::fromStdString(config.label));
            // The Data Flash base row is edited through a line edit, so it has no drop-down.
            if (config.kind == RowKind::kDataFlashBase) {
                EXPECT_EQ(combo, nullptr);
                continue;
            }
            ASSERT_NE(combo, nullptr) << config.label;
            // An empty option index means the bits select no listed option, and the combo must
            // then show no selection (-1).
            const auto option = editor->model().optionIndex(r);
            EXPECT_EQ(combo->currentIndex(), option ? static_cast<int>(*option) : -1)
                << config.label;
        }
    }
}

}  // namespace
}  // namespace bw::ui::test
