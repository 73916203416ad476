/*
 * Shows one page's passed, failed and yield counts, read from an IRunTally, and turns the Reset
 * button into a confirmed reset of that page. Each change (page switch, count, reset) goes to the
 * tally first and is then redrawn by Show, which reads the counts back from the tally instead of
 * keeping its own copy.
 */
#include "ui/CountersView.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace bw::ui {

CountersView::CountersView(IRunTally& tally, QWidget* parent)
    : QGroupBox(tr("Runs of this page"), parent), tally_(tally) {
    setObjectName(QStringLiteral("Counters"));
    passed_ = new QLabel(this);
    failed_ = new QLabel(this);
    yield_ = new QLabel(this);
    QFont bold = passed_->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 1);
    for (QLabel* l : {passed_, failed_, yield_})
        l->setFont(bold);
    reset_ = new QPushButton(tr("Reset"), this);
    reset_->setToolTip(tr("Start this page's counters again from zero"));
    connect(reset_, &QPushButton::clicked, this, [this] { AskReset(); });
    // The box defaults to No, so pressing Enter or closing it keeps the counts.
    confirmReset = [this] {
        return QMessageBox::question(
                   this, tr("Reset"), tr("Reset the passed and failed counts of this page?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    auto* layout = new QGridLayout(this);
    layout->addWidget(passed_, 0, 0);
    layout->addWidget(failed_, 0, 1);
    layout->addWidget(yield_, 1, 0);
    layout->addWidget(reset_, 1, 1, Qt::AlignRight);
    // This runs before any SetPage, so the first counts shown are those of the empty page name.
    Show();
}

void CountersView::SetPage(const std::string& page) {
    page_ = page;
    Show();
}

void CountersView::Count(bool passed) {
    tally_.Count(page_, passed);
    Show();
}

void CountersView::AskReset() {
    // With confirmReset emptied, the reset happens without a question.
    if (confirmReset && !confirmReset())
        return;
    tally_.Reset(page_);
    Show();
}

void CountersView::Show() {
    const RunCounts c = tally_.Counts(page_);
    passed_->setText(tr("Passed: %1").arg(c.passed));
    failed_->setText(tr("Failed: %1").arg(c.failed));
    yield_->setText(QString::fromStdString(YieldText(c)));
}

QString CountersView::passedText() const {
    return passed_->text();
}
QString CountersView::failedText() const {
    return failed_->text();
}
QString CountersView::yieldText() const {
    return yield_->text();
}

}  // namespace bw::ui
