/*
 * Shows the writer choice of a CDlgWriterSelect as a Qt dialog. The constructor fills the list and
 * note from the logic object and presets the current row and the box from it. accept copies the
 * chosen row and the box back into the logic object before taking its result. The caller reads
 * writerUi() only after exec() returns Accepted; a cancelled dialog leaves it at kWriterNone.
 */
#include "ui/WriterSelectDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace bw::ui {

WriterSelectDialog::WriterSelectDialog(const std::string& programFolder, int family,
                                       int storedWriterUI, bool storedDontAsk, QWidget* parent)
    : QDialog(parent), logic_(programFolder, family, storedWriterUI, storedDontAsk) {
    setWindowTitle(CDlgWriterSelect::kTitle);
    auto* text = new QLabel(CDlgWriterSelect::kText, this);
    list_ = new QListWidget(this);
    for (const std::string& entry : logic_.entries())
        list_->addItem(QString::fromStdString(entry));
    note_ = new QLabel(QString::fromStdString(logic_.note()), this);
    note_->setWordWrap(true);
    // Families without a choice show neither the list nor the note.
    list_->setVisible(!logic_.entries().empty());
    note_->setVisible(!logic_.note().empty());
    if (!logic_.entries().empty())
        list_->setCurrentRow(logic_.selection());
    list_->setMinimumWidth(360);
    // Caps the list at two rows' height plus its frame and a margin. For rows 20 pixels high and a
    // 1-pixel frame that is 20 * 2 + 2 + 8 = 50 pixels, so a longer list scrolls.
    list_->setMaximumHeight(list_->sizeHintForRow(0) * 2 + 2 * list_->frameWidth() + 8);
    dontAskBox_ = new QCheckBox(CDlgWriterSelect::kDontAskText, this);
    dontAskBox_->setChecked(logic_.dontAsk());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click counts as OK and goes through the same accept as the button.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(list_);
    layout->addWidget(note_);
    layout->addWidget(dontAskBox_);
    layout->addWidget(buttons);
}

void WriterSelectDialog::accept() {
    // The selected entry counts; an assistive tool may select one without
    // moving the current row.
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    const int row = selected.isEmpty() ? list_->currentRow() : list_->row(selected.first());
    // A row of -1 (nothing selected and nothing current) keeps the logic object's own selection.
    if (row >= 0)
        logic_.Select(row);
    logic_.SetDontAsk(dontAskBox_->isChecked());
    writerUi_ = logic_.Ok(dontAsk_);
    QDialog::accept();
}

}  // namespace bw::ui
