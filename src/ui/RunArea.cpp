/*
 * Build creates Start, the progress bar, the percentage and the status field as children of the
 * page, so Qt parenting owns them. It lays them out beneath the groups and returns their pointers.
 * PageViewBase moves the worker's observer calls onto the GUI thread. Repaints and status lines
 * are queued (false); busy/free and the end of a process wait for the view (true). BeginRun and
 * EndRun bracket a Start run through runActive_, so only such a run reaches runFeed.
 */
#include "ui/RunArea.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/GuiThread.h"

namespace bw::ui {
namespace {

// Adds `points` to the current point size and makes the text bold.
void Enlarge(QWidget* w, int points) {
    QFont font = w->font();
    font.setPointSize(font.pointSize() + points);
    font.setBold(true);
    w->setFont(font);
}

}  // namespace

RunArea RunArea::Build(QWidget* page, const std::vector<std::pair<QWidget*, int>>& groups,
                       const std::vector<QWidget*>& buttons) {
    RunArea a;
    a.start = new QPushButton("Start", page);
    a.start->setMinimumHeight(48);
    Enlarge(a.start, 4);
    a.start->setShortcut(QKeySequence(kStartKey));
    // The key stands small at the button's right edge; the button's text
    // (and the name an assistive tool finds it by) stays "Start".
    auto* key = new QLabel(QKeySequence(kStartKey).toString(QKeySequence::NativeText), a.start);
    // Clicks on the key label pass through to the button underneath.
    key->setAttribute(Qt::WA_TransparentForMouseEvents);
    key->setAccessibleName(QStringLiteral("Shortcut"));
    // A layout on the button itself: the stretch pushes the label to the right edge, 10 px in from
    // it.
    auto* keyRow = new QHBoxLayout(a.start);
    keyRow->setContentsMargins(0, 0, 10, 0);
    keyRow->addStretch();
    keyRow->addWidget(key);
    a.progress = new QProgressBar(page);
    a.progress->setRange(0, 100);
    // The text inside the bar stays hidden; the percent label beside it shows the number.
    a.progress->setTextVisible(false);
    a.percent = new QLabel(page);
    a.percent->setMinimumWidth(60);
    a.status = new QLabel(page);
    a.status->setWordWrap(true);
    a.status->setMinimumHeight(44);
    a.status->setAlignment(Qt::AlignCenter);
    a.status->setAutoFillBackground(true);
    // The Expanding vertical policy and stretch 1 in the page layout give the status field all the
    // height left over.
    a.status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    Enlarge(a.status, 3);

    auto* row = new QWidget(page);
    // Maximum vertical policy keeps the groups' row at its natural height.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* top = new QHBoxLayout(row);
    top->setContentsMargins(0, 0, 0, 0);
    for (const auto& [group, stretch] : groups)
        top->addWidget(group, stretch);
    auto* buttonRow = new QHBoxLayout;
    // Start gets stretch 4 and each extra button stretch 1, so Start is wider.
    buttonRow->addWidget(a.start, 4);
    for (QWidget* button : buttons)
        buttonRow->addWidget(button, 1);
    auto* bar = new QHBoxLayout;
    bar->addWidget(a.progress, 1);
    bar->addWidget(a.percent);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(row);
    layout->addLayout(buttonRow);
    layout->addLayout(bar);
    layout->addWidget(a.status, 1);
    // Paints the empty dark status field from the start, before any status exists.
    a.ShowStatus("", 0);
    return a;
}

void RunArea::ShowStatus(const std::string& text, unsigned colourRef) {
    status->setText(QString::fromStdString(text));
    QPalette palette = status->palette();
    // The background is always the same dark grey; only the text colour follows colourRef.
    palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::WindowText, ColourOf(colourRef));
    status->setPalette(palette);
}

void RunArea::ShowProgress(bool visible) {
    progress->setVisible(visible);
    percent->setVisible(visible);
}

void PageViewBase::OnStatusRepaint() {
    OnGuiThread(
        this, [this] { RepaintStatus(); }, false);
}

void PageViewBase::OnControlsBusy(bool busy) {
    OnGuiThread(
        this,
        [this, busy] {
            // The page's own controls change first, then the window is told.
            SetControlsBusy(busy);
            if (onBusy)
                onBusy(busy);
        },
        true);
}

void PageViewBase::OnProcessEnded(int result) {
    OnGuiThread(
        this,
        [this, result] {
            // The status field is repainted before the feed and the window hear of the end, so
            // both see the final text.
            RepaintStatus();
            EndRun(result, PageStatusText());
            if (onProcessEnded)
                onProcessEnded(result);
        },
        true);
}

void PageViewBase::OnStatusText(const std::string& text, bool ok) {
    OnGuiThread(
        this,
        [this, text, ok] {
            // Lines arriving when no Start run is active are dropped.
            if (runActive_)
                runFeed.Line(ConsoleLineOf(text, !ok));
        },
        false);
}

void PageViewBase::BeginRun() {
    runActive_ = true;
    runFeed.Started();
}

void PageViewBase::EndRun(int result, const std::string& statusText) {
    if (!runActive_)
        return;  // an upload or another process, not a run of Start
    runActive_ = false;
    // Only result 1 counts as a pass; any other value ends the run as failed.
    runFeed.Ended(result == 1, statusText);
}

}  // namespace bw::ui
