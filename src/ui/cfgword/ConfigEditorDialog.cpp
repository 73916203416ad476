/*
 * Builds a property grid over a ConfigSeriesModel and keeps it in step with the model's words. The
 * constructor loads the record into the model, builds one tree row per model row (grouped rows
 * under a bold, expanded group item) and one label per word, then refresh copies the model's state
 * into every control. Each user edit goes to the model first (chooseOption for drop-downs,
 * typeBase for the base field) and is followed by refresh. The shown options, enabled states and
 * word texts therefore come from the model, not from the control that was changed. Only accept
 * writes the model back into the record.
 */
#include "ui/cfgword/ConfigEditorDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <string>

#include "config/cfgword/ConfigModelFactory.h"

namespace bw::ui {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The caption of word `index` of a series.
QString WordCaption(const ConfigSeriesModel& model, size_t index) {
    // UZW OTP uses one caption for every word. Other series are named by word width: an 8-bit
    // series gives "Configuration Byte 0", "Configuration Byte 1", and any other width gives
    // "CONFIG0", "CONFIG1".
    if (model.series() == ConfigSeries::kUzwOtp)
        return QStringLiteral("Option Value");
    if (model.wordBits() == 8)
        return QStringLiteral("Configuration Byte %1").arg(index);
    return QStringLiteral("CONFIG%1").arg(index);
}

}  // namespace

ConfigEditorDialog::ConfigEditorDialog(ConfigSeries series, ConfigWords& record,
                                       const QString& title, QWidget* parent)
    : QDialog(parent), model_(MakeConfigModel(series)), record_(record) {
    // The model must hold the record's words before build, which asks it for option texts, and
    // before refresh, which shows them.
    model_->load(record_);
    build(title);
    refresh();
}

ConfigEditorDialog::~ConfigEditorDialog() = default;

void ConfigEditorDialog::build(const QString& title) {
    setWindowTitle(title);
    setObjectName(Q(std::string(model_->name())) + QStringLiteral("ConfigEditor"));
    auto* layout = new QVBoxLayout(this);

    grid_ = new QTreeWidget(this);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setColumnCount(2);
    grid_->setHeaderLabels({Q(model_->propertyColumnTitle()), Q(model_->valueColumnTitle())});
    grid_->setRootIsDecorated(false);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(grid_, 1);

    // Maps a group name to its tree item, so rows sharing a group land under one item whatever
    // their order. A new entry starts null, which is how the first row of a group is recognised.
    std::map<std::string, QTreeWidgetItem*> groups;
    for (size_t r = 0; r < model_->rows().size(); ++r) {
        const ConfigRow& row = model_->rows()[r];
        QTreeWidgetItem* parentItem = nullptr;
        if (!row.group.empty()) {
            auto& group = groups[row.group];
            if (!group) {
                group = new QTreeWidgetItem(grid_, {Q(row.group)});
                group->setFirstColumnSpanned(true);
                QFont bold = group->font(0);
                bold.setBold(true);
                group->setFont(0, bold);
                group->setExpanded(true);
            }
            parentItem = group;
        }
        auto* item = parentItem ? new QTreeWidgetItem(parentItem, {Q(row.label)})
                                : new QTreeWidgetItem(grid_, {Q(row.label)});
        // RowView keeps the model's row index r, so handlers and refresh address the model by
        // index rather than by tree position, which grouping changes.
        RowView view{r, item, nullptr, nullptr};
        if (row.kind == RowKind::kDataFlashBase) {
            view.edit = new QLineEdit(grid_);
            view.edit->setObjectName(Q(row.label));
            baseEdit_ = view.edit;
            QObject::connect(view.edit, &QLineEdit::editingFinished, this,
                             [this, r, edit = view.edit] { typeBase(r, edit->text()); });
            grid_->setItemWidget(item, 1, view.edit);
            item->setSizeHint(1, view.edit->sizeHint());
        } else {
            view.combo = new QComboBox(grid_);
            view.combo->setObjectName(Q(row.label));
            for (const std::string& text : model_->optionTexts(r))
                view.combo->addItem(Q(text));
            // activated fires only for a choice the user makes, not for setCurrentIndex in
            // refresh.
            QObject::connect(view.combo, &QComboBox::activated, this,
                             [this, r](int option) { chooseOption(r, option); });
            grid_->setItemWidget(item, 1, view.combo);
            // The row is as tall as its drop-down, so the controls never overlap.
            item->setSizeHint(1, view.combo->sizeHint());
        }
        rows_.push_back(view);
    }
    grid_->expandAll();
    grid_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    grid_->header()->setStretchLastSection(true);

    auto* words = new QGroupBox(QStringLiteral("Configuration"), this);
    auto* form = new QFormLayout(words);
    // There is one label per word, in word order, so wordLabels_[i] shows model word i. Its object
    // name is the caption without the colon.
    for (size_t i = 0; i < model_->wordCount(); ++i) {
        auto* label = new QLabel(words);
        label->setObjectName(WordCaption(*model_, i));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono = label->font();
        mono.setFamily(QStringLiteral("monospace"));
        label->setFont(mono);
        form->addRow(WordCaption(*model_, i) + QStringLiteral(":"), label);
        wordLabels_.push_back(label);
    }
    layout->addWidget(words);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &ConfigEditorDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 560);
}

void ConfigEditorDialog::chooseOption(size_t row, int option) {
    // refreshing_ drops any signal raised while refresh itself sets the controls; a negative index
    // means no option was chosen.
    if (refreshing_ || option < 0)
        return;
    // A refused choice (an option that is only shown, a disabled row) puts
    // the drop-down back to what the words say.
    model_->setOption(row, static_cast<size_t>(option));
    refresh();
}

void ConfigEditorDialog::typeBase(size_t row, const QString& text) {
    if (refreshing_)
        return;
    // Surrounding spaces are dropped before the model parses the text. Whatever the model makes of
    // it, refresh then shows the model's value text.
    model_->setValueText(row, text.trimmed().toStdString());
    refresh();
}

void ConfigEditorDialog::refresh() {
    refreshing_ = true;
    for (const RowView& view : rows_) {
        const bool enabled = model_->rowEnabled(view.row);
        if (view.combo) {
            const auto option = model_->optionIndex(view.row);
            // A row for which the model gives no option index shows an empty drop-down (index -1).
            view.combo->setCurrentIndex(option ? static_cast<int>(*option) : -1);
            view.combo->setEnabled(enabled);
        }
        if (view.edit) {
            // The text is rewritten unless the field has focus and already shows the model's
            // value, so a field being edited is left alone.
            if (!view.edit->hasFocus() || view.edit->text() != Q(model_->valueText(view.row)))
                view.edit->setText(Q(model_->valueText(view.row)));
            view.edit->setEnabled(enabled);
        }
        // The tree item is greyed along with its control, so a disabled row reads as disabled in
        // both columns.
        view.item->setDisabled(!enabled);
    }
    for (size_t i = 0; i < wordLabels_.size(); ++i)
        wordLabels_[i]->setText(Q(model_->wordText(i)));
    refreshing_ = false;
}

void ConfigEditorDialog::setRowsEnabled(bool enabled) {
    // The model decides editability, so refresh picks up the change for every row through
    // rowEnabled.
    model_->setEditable(enabled);
    refresh();
}

QComboBox* ConfigEditorDialog::comboOf(const QString& label) const {
    for (const RowView& view : rows_)
        if (view.combo && view.item->text(0) == label)
            return view.combo;
    return nullptr;
}

QString ConfigEditorDialog::shownWord(size_t index) const {
    return index < wordLabels_.size() ? wordLabels_[index]->text() : QString();
}

void ConfigEditorDialog::accept() {
    // A base still being typed counts, as if the field had been left.
    if (baseEdit_ && baseEdit_->isModified()) {
        for (const RowView& view : rows_)
            if (view.edit == baseEdit_)
                typeBase(view.row, baseEdit_->text());
    }
    model_->store(record_);
    QDialog::accept();
}

CDialogP27333Property::CDialogP27333Property(ConfigWords& record, QWidget* parent)
    : ConfigEditorDialog(ConfigSeries::kP27333, record, QStringLiteral("P27333 Configuration"),
                         parent) {}
CDialogU803Property::CDialogU803Property(ConfigWords& record, QWidget* parent)
    : ConfigEditorDialog(ConfigSeries::kU803, record, QStringLiteral("U803 Configuration"),
                         parent) {}
CDialogU805M398Property::CDialogU805M398Property(ConfigWords& record, QWidget* parent)
    : ConfigEditorDialog(ConfigSeries::kU805M398, record, QStringLiteral("U805M398 Configuration"),
                         parent) {}
CDialogU805Property::CDialogU805Property(ConfigWords& record, QWidget* parent)
    : ConfigEditorDialog(ConfigSeries::kU805, record, QStringLiteral("U805 Configuration"),
                         parent) {}
CDialogU808Property::CDialogU808Property(ConfigWords& record, QWidget* parent)
    : ConfigEditorDialog(ConfigSeries::kU808, record, QStringLiteral("U808 Configuration"),
                         parent) {}
CDialogU812Property::CDialogU812Property(ConfigWords& record, QWidget* parent)
    : ConfigEditorDialog(ConfigSeries::kU812, record, QStringLiteral("U812 Configuration"),
                         parent) {}
CDialogUZWOTPProperty::CDialogUZWOTPProperty(ConfigWords& record, QWidget* parent)
    : ConfigEditorDialog(ConfigSeries::kUzwOtp, record, QStringLiteral("UZW OTP Configuration"),
                         parent) {}

std::unique_ptr<ConfigEditorDialog> MakeConfigEditor(ConfigSeries series, ConfigWords& record,
                                                     QWidget* parent) {
    // UZW OTP, and any value outside the listed series, falls through to the UZW OTP editor; this
    // is why the result is never null.
    switch (series) {
        case ConfigSeries::kP27333:
            return std::make_unique<CDialogP27333Property>(record, parent);
        case ConfigSeries::kU803:
            return std::make_unique<CDialogU803Property>(record, parent);
        case ConfigSeries::kU805M398:
            return std::make_unique<CDialogU805M398Property>(record, parent);
        case ConfigSeries::kU805:
            return std::make_unique<CDialogU805Property>(record, parent);
        case ConfigSeries::kU808:
            return std::make_unique<CDialogU808Property>(record, parent);
        case ConfigSeries::kU812:
            return std::make_unique<CDialogU812Property>(record, parent);
        case ConfigSeries::kUzwOtp:
            break;
    }
    return std::make_unique<CDialogUZWOTPProperty>(record, parent);
}

}  // namespace bw::ui
