/*
 * Builds a titled, read-only, monospace text view with a Copy button. AddLine stamps each line
 * with the current time and scrolls to the end. Mark wraps a word in dashes and adds it through
 * AddLine. The view drops its oldest blocks beyond kMaxLines.
 */
#include "ui/RunLogPane.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextOption>
#include <QVBoxLayout>

namespace bw::ui {

RunLogPane::RunLogPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RunLog"));
    auto* title = new QLabel(tr("Run log"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    text_ = new QPlainTextEdit(this);
    text_->setAccessibleName(QStringLiteral("Run log"));
    text_->setReadOnly(true);
    // The text can be selected by mouse or keyboard but not edited.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Each line appended is one block, so a text of several lines uses several of the kMaxLines.
    text_->setMaximumBlockCount(kMaxLines);
    // The pane is narrow beside the page: a long line wraps rather than
    // hiding its end behind a horizontal scroll bar.
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A fixed-pitch font keeps the time column aligned from line to line.
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    copy_ = new QPushButton(tr("Copy"), this);
    copy_->setToolTip(tr("Copy the whole log"));
    connect(copy_, &QPushButton::clicked, this, [this] { CopyAll(); });
    auto* head = new QHBoxLayout;
    head->addWidget(title, 1);
    head->addWidget(copy_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(head);
    layout->addWidget(text_, 1);
}

void RunLogPane::AddLine(const std::string& line) {
    // The time is read once, so every part of one text carries the same stamp.
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    // A text of several lines keeps its lines, each after the time.
    const QStringList parts = QString::fromStdString(line).split('\n');
    for (const QString& part : parts)
        text_->appendPlainText(time + "  " + part);
    // Moves to the newest line after appending.
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

void RunLogPane::Mark(const std::string& what) {
    // Example: Mark("PASS") adds "---- PASS ----" with its time.
    AddLine("---- " + what + " ----");
}

void RunLogPane::CopyAll() const {
    QApplication::clipboard()->setText(text_->toPlainText());
}

QString RunLogPane::text() const {
    return text_->toPlainText();
}

}  // namespace bw::ui
