#pragma once
// The configuration word editor of one chip series: a property grid with one
// row per setting (a drop-down of its options; the Data Flash base is typed),
// the rows under their groups, and the resulting words shown in hexadecimal
// and updated on every change. The model (config/cfgword/) holds every rule;
// this dialog only shows it. It opens with the words stored in the settings
// record and, when accepted, stores the words and option indexes back into
// that record, from where the download processes take them. Rejected, the
// record stays as it was. GUI thread only.
#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "config/ConfigWords.h"
#include "config/cfgword/ConfigSeries.h"
#include "config/cfgword/ConfigSeriesModel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace bw::ui {

class ConfigEditorDialog : public QDialog {
public:
    ConfigEditorDialog(ConfigSeries series, ConfigWords& record, const QString& title,
                       QWidget* parent = nullptr);
    ~ConfigEditorDialog() override;

    // All rows at once (disabled while a writer is busy).
    void setRowsEnabled(bool enabled);

    const ConfigSeriesModel& model() const { return *model_; }
    // The drop-down of the row with this label (null for the typed base row
    // or an unknown label), the base address editor (null without Data
    // Flash), and the shown text of word `index`.
    QComboBox* comboOf(const QString& label) const;
    QLineEdit* baseEdit() const { return baseEdit_; }
    QString shownWord(size_t index) const;

    // Stores into the record, then closes.
    void accept() override;

private:
    struct RowView {
        size_t row = 0;
        QTreeWidgetItem* item = nullptr;
        QComboBox* combo = nullptr;  // list rows
        QLineEdit* edit = nullptr;   // the base row
    };
    void build(const QString& title);
    void chooseOption(size_t row, int option);
    void typeBase(size_t row, const QString& text);
    // Everything shown follows the model's words again.
    void refresh();

    std::unique_ptr<ConfigSeriesModel> model_;
    ConfigWords& record_;
    QTreeWidget* grid_ = nullptr;
    QLineEdit* baseEdit_ = nullptr;
    std::vector<RowView> rows_;
    std::vector<QLabel*> wordLabels_;
    bool refreshing_ = false;
};

// The editors of the seven series, by the names the rest of the program uses.
class CDialogP27333Property : public ConfigEditorDialog {
public:
    explicit CDialogP27333Property(ConfigWords& record, QWidget* parent = nullptr);
};
class CDialogU803Property : public ConfigEditorDialog {
public:
    explicit CDialogU803Property(ConfigWords& record, QWidget* parent = nullptr);
};
class CDialogU805M398Property : public ConfigEditorDialog {
public:
    explicit CDialogU805M398Property(ConfigWords& record, QWidget* parent = nullptr);
};
class CDialogU805Property : public ConfigEditorDialog {
public:
    explicit CDialogU805Property(ConfigWords& record, QWidget* parent = nullptr);
};
class CDialogU808Property : public ConfigEditorDialog {
public:
    explicit CDialogU808Property(ConfigWords& record, QWidget* parent = nullptr);
};
class CDialogU812Property : public ConfigEditorDialog {
public:
    explicit CDialogU812Property(ConfigWords& record, QWidget* parent = nullptr);
};
class CDialogUZWOTPProperty : public ConfigEditorDialog {
public:
    explicit CDialogUZWOTPProperty(ConfigWords& record, QWidget* parent = nullptr);
};

// The editor of a series (never null).
std::unique_ptr<ConfigEditorDialog> MakeConfigEditor(ConfigSeries series, ConfigWords& record,
                                                     QWidget* parent = nullptr);

}  // namespace bw::ui
