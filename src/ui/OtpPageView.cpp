/*
 * Runs the OTP/USB writer page: it owns a CDialogWriterForOTPWriter that does the device work on
 * its worker thread, and shows that page's device labels, online/offline choice, operation boxes
 * and a shared run area. The view is the page's observer, so progress and device changes arrive
 * through OnProgress and OnDeviceStateChanged, which hand the repaint to the GUI thread. Start
 * turns the ticked, visible boxes into OtpBoxes and begins a run only if none is active and the
 * page accepts them. Shutdown stops the worker while events are pumped, and the destructor calls
 * it.
 */
#include "ui/OtpPageView.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/GuiThread.h"
#include "ui/RunArea.h"

namespace bw::ui {
namespace {

// Only the text colour role changes, so the label keeps the window's background.
void Paint(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Page colours are bright (made for a dark status field); device labels
// stand on the window's background, so they get darker tones of the same hue.
QColor LabelColour(uint32_t colourRef) {
    // Every value other than kStatusColourOk comes out dark red.
    return colourRef == kStatusColourOk ? QColor(0x00, 0x80, 0x00) : QColor(0xC0, 0x00, 0x00);
}

// A cleared box loses its tick, but hiding alone keeps it; Start ignores hidden boxes, so a hidden
// ticked box does not run.
void Apply(QCheckBox* box, const BoxView& view) {
    box->setVisible(view.shown);
    box->setEnabled(view.enabled);
    if (view.cleared)
        box->setChecked(false);
}

}  // namespace

OtpPageView::OtpPageView(OtpPageEnvironment env, QWidget* parent) : PageViewBase(parent) {
    // The settings pointer is read before `env` is moved into the page.
    const UiSettings* settings = env.settings;
    env.observer = this;
    env.console = {};
    page_ = std::make_unique<CDialogWriterForOTPWriter>(std::move(env));

    auto* device = new QGroupBox(tr("Device"), this);
    dongle_ = new QLabel(device);
    board_ = new QLabel(device);
    firmware_ = new QLabel(device);
    chip_ = new QLabel(device);
    auto* deviceLayout = new QVBoxLayout(device);
    for (QLabel* l : {dongle_, board_, firmware_, chip_})
        deviceLayout->addWidget(l);
    deviceLayout->addStretch();

    auto* options = new QGroupBox(tr("Operation"), this);
    online_ = new QRadioButton("Online", options);
    offline_ = new QRadioButton("Offline", options);
    online_->setChecked(true);
    mode_ = new QLabel(options);
    blankCheck_ = new QCheckBox("Blank Check", options);
    erase_ = new QCheckBox("Erase", options);
    download_ = new QCheckBox("Download", options);
    verify_ = new QCheckBox("Verify", options);
    lock_ = new QCheckBox("Lock", options);
    // Without settings these three boxes start unticked; Blank Check and Lock never take a
    // setting.
    if (settings) {
        erase_->setChecked(settings->Erase != 0);
        download_->setChecked(settings->Download != 0);
        verify_->setChecked(settings->Verify != 0);
    }
    // Hidden boxes leave no holes: the boxes stand in one row.
    auto* modes = new QHBoxLayout;
    modes->addWidget(online_);
    modes->addWidget(offline_);
    modes->addStretch();
    auto* boxes = new QHBoxLayout;
    for (QCheckBox* box : {blankCheck_, erase_, download_, verify_, lock_})
        boxes->addWidget(box);
    boxes->addStretch();
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addLayout(modes);
    optionsLayout->addWidget(mode_);
    optionsLayout->addLayout(boxes);
    optionsLayout->addStretch();

    run_ = RunArea::Build(this, {{device, 1}, {options, 1}});
    start_ = run_.start;
    progress_ = run_.progress;
    percent_ = run_.percent;
    status_ = run_.status;

    connect(start_, &QPushButton::clicked, this, [this] { Start(); });
    // The page learns the new mode before RepaintMode, since the mode label and boxes are read
    // back from the page's ModeView.
    connect(online_, &QRadioButton::toggled, this, [this](bool on) {
        page_->SetMode(on ? CDialogWriterForOTPWriter::kModeOnline
                          : CDialogWriterForOTPWriter::kModeOffline);
        RepaintMode();
    });

    RepaintDevice();
    RepaintStatus();
    // The page polls its writers from the moment it is shown.
    page_->SetPendingCommand(CDialogWriterForOTPWriter::kCmdPoll);
    page_->StartWorker();
}

OtpPageView::~OtpPageView() {
    Shutdown();
}

void OtpPageView::Shutdown() {
    // Also safe when the constructor has not yet made the page.
    if (page_)
        page_->StopWorker(PumpEvents);
}

bool OtpPageView::Start() {
    OtpBoxes boxes;
    // isHidden, not isVisible: isVisible is false whenever the page itself is not shown, while
    // isHidden only reflects the box's own hiding.
    auto ticked = [](const QCheckBox* b) { return b->isChecked() && !b->isHidden(); };
    boxes.blankCheck = ticked(blankCheck_);
    boxes.erase = ticked(erase_);
    boxes.download = ticked(download_);
    boxes.verify = ticked(verify_);
    boxes.lock = ticked(lock_);
    // Because of the short-circuit, the page is not asked to start while this view still has a run
    // active.
    if (runActive_ || !page_->Start(boxes))
        return false;
    // A status cleared before this run is shown again once the run begins.
    hiddenText_.reset();
    BeginRun();
    return true;
}

void OtpPageView::OnProgress(int percent) {
    OnGuiThread(
        this, [this, percent] { progress_->setValue(percent); }, false);
}

void OtpPageView::OnDeviceStateChanged() {
    OnGuiThread(
        this, [this] { RepaintDevice(); }, false);
}

void OtpPageView::SetControlsBusy(bool busy) {
    busy_ = busy;
    for (QWidget* w : std::initializer_list<QWidget*>{online_, offline_, blankCheck_, erase_,
                                                      download_, verify_, lock_})
        w->setEnabled(!busy);
    // Start needs both a free page and the mode's permission; RepaintMode keeps startEnabled_
    // current.
    start_->setEnabled(!busy && startEnabled_);
    if (!busy)
        RepaintMode();
}

void OtpPageView::RepaintStatus() {
    const std::string text = page_->statusText();
    // A cleared text stays blank only while the page still reports that same text; e.g. after
    // ClearStatus hides "Pass", the next different status text is shown again.
    if (hiddenText_ && *hiddenText_ != text)
        hiddenText_.reset();
    run_.ShowStatus(hiddenText_ ? std::string() : text, page_->statusColour());
    run_.ShowProgress(page_->showPercent());
    percent_->setText(QString::fromStdString(page_->percentText()));
}

void OtpPageView::RepaintDevice() {
    const OtpDeviceDisplay d = page_->Display();
    dongle_->setText(QString::fromStdString(d.dongleLabel));
    Paint(dongle_, LabelColour(d.dongleColour));
    board_->setText(QString::fromStdString(d.boardLabel));
    Paint(board_, LabelColour(d.boardColour));
    firmware_->setText(QString::fromStdString(d.firmwareLabel));
    chip_->setText(QString::fromStdString(d.chipLabel));
    RepaintMode();
}

void OtpPageView::RepaintMode() {
    const OtpModeView v = page_->ModeView();
    mode_->setText(QString::fromStdString(v.modeLabel));
    Apply(blankCheck_, v.blankCheck);
    Apply(erase_, v.erase);
    Apply(download_, v.download);
    Apply(verify_, v.verify);
    Apply(lock_, v.lock);
    startEnabled_ = v.startEnabled;
    start_->setEnabled(!busy_ && startEnabled_);
    // Apply enables boxes as the mode view says, so during a run they are disabled again here; the
    // radio buttons are not touched by Apply and stay disabled from SetControlsBusy.
    if (busy_)
        for (QCheckBox* b : {blankCheck_, erase_, download_, verify_, lock_})
            b->setEnabled(false);
}

std::string OtpPageView::PageStatusText() const {
    return page_->statusText();
}

void OtpPageView::ClearStatus() {
    // The current text is remembered rather than erased, so RepaintStatus can show the next
    // different text.
    hiddenText_ = page_->statusText();
    RepaintStatus();
}

QString OtpPageView::statusText() const {
    return status_->text();
}

QColor OtpPageView::statusColour() const {
    return status_->palette().color(QPalette::WindowText);
}

QString OtpPageView::boardText() const {
    return board_->text();
}

QString OtpPageView::dongleText() const {
    return dongle_->text();
}

QString OtpPageView::modeText() const {
    return mode_->text();
}

}  // namespace bw::ui
