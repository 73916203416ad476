/*
 * Builds the view of the ICP writer page: device and board labels, the run options, the upload
 * choices and the shared run area. Buttons become work for the page's worker, either as pending
 * commands (device check, test, firmware check) or through OnStart and OnUpload, which take the
 * options ReadOptions gathers. The worker reports back through OnProgress and
 * OnDeviceStateChanged, which queue their widget updates onto the GUI thread. RepaintDevice and
 * RepaintStatus draw from the page's Snapshot. everChecked_, hiddenText_ and shownBoardSize_ are
 * view state that decides what those snapshots look like on screen.
 */
#include "ui/IcpPageView.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <QVBoxLayout>

#include "log/StrFormat.h"
#include "ui/GuiThread.h"
#include "ui/RunArea.h"

namespace bw::ui {
namespace {

using Page = CDialogWriterForU812ICPWriter;

// The validator is parented to the edit, so it is destroyed with it; maxLength and the pattern
// together cap the digits, e.g. eight hexadecimal digits always fit a uint32_t.
QLineEdit* NumberEdit(const char* text, int maxLength, const char* pattern, QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setMaxLength(maxLength);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)), edit));
    return edit;
}

// Empty edits give 0; the validators let only digits of the base through.
uint32_t Hex(const QLineEdit* edit) {
    // The text is read as hexadecimal, e.g. "40000" gives 0x40000 = 262144.
    return edit->text().isEmpty() ? 0u : edit->text().toUInt(nullptr, 16);
}

// Any mode other than the two named ones shows the BP00/BP01 interface.
const char* ModeText(int mode) {
    switch (mode) {
        case Page::kModeOnlineIce:
            return "ICP Interface (ICECLK,ICEDATA)";
        case Page::kModeOffline:
            return "Offline Mode";
        default:
            return "ICP Interface (BP00,BP01)";
    }
}

}  // namespace

IcpPageView::IcpPageView(IcpPageEnvironment env, std::function<void(IcpRunOptions&)> fillJob,
                         QWidget* parent)
    : PageViewBase(parent),
      fillJob_(std::move(fillJob)),
      settings_(env.settings),
      prompt_(env.prompt) {
    const UiSettings& settings = *env.settings;
    // The page reports to this view instead of a console. It is built before any widget, so the
    // repaints at the end of the constructor can read its snapshot.
    env.observer = this;
    env.consoleMode = false;
    env.console = {};
    env.windowInstance = 1;
    page_ = std::make_unique<Page>(std::move(env));

    // Device and board.
    auto* device = new QGroupBox(tr("Device"), this);
    mode_ = new QLabel(device);
    dongle_ = new QLabel(device);
    board_ = new QLabel(device);
    firmware_ = new QLabel(device);
    boardInfo_ = new QLabel(device);
    lock_ = new QLabel(device);
    auto* deviceLayout = new QVBoxLayout(device);
    for (QLabel* l : {mode_, dongle_, board_, firmware_, boardInfo_, lock_}) {
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        deviceLayout->addWidget(l);
    }
    deviceLayout->addStretch();

    // Run options.
    auto* options = new QGroupBox(tr("Operation"), this);
    erase_ = new QCheckBox("Erase", options);
    download_ = new QCheckBox("Download", options);
    verify_ = new QCheckBox("Verify", options);
    store_ = new QCheckBox("Store Middle Data", options);
    limit_ = new QCheckBox("Set Limit:", options);
    limitCount_ = NumberEdit("1", 10, "[0-9]{0,10}", options);
    increase_ = new QCheckBox("Increase Number", options);
    // The number is then the next of the production records' series (the
    // page's worker takes it at Start); the "From" value starts a new series.
    fromRecords_ = new QCheckBox("next from the records", options);
    fromRecords_->setToolTip(
        "Take each chip's number from the production records (no number is given twice, also "
        "on other stations sharing them); \"Increase Number From\" starts a series that is new");
    increaseFrom_ = NumberEdit("18000000", 8, "[0-9A-Fa-f]{0,8}", options);
    increaseAddress_ = NumberEdit("40000", 5, "[0-9A-Fa-f]{0,5}", options);
    openDirectory_ = new QLabel("<a href=\"store\">Open Directory</a>", options);
    erase_->setChecked(settings.Erase != 0);
    // Erase keeps its stored check but can be clicked only when EraseEnable is set;
    // SetControlsBusy and ReadOptions keep to the same switch.
    erase_->setEnabled(settings.EraseEnable != 0);
    download_->setChecked(settings.Download != 0);
    verify_->setChecked(settings.Verify != 0);
    store_->setChecked(settings.Store != 0);
    const std::string storeFolder = settings.Paths.storeFolder;
    // The folder is captured as a copy, so the link opens the folder the settings named when the
    // view was built.
    connect(openDirectory_, &QLabel::linkActivated, this, [storeFolder](const QString&) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(storeFolder)));
    });
    auto* optionsLayout = new QGridLayout(options);
    optionsLayout->addWidget(erase_, 0, 0);
    optionsLayout->addWidget(download_, 0, 1);
    optionsLayout->addWidget(verify_, 0, 2);
    optionsLayout->addWidget(store_, 1, 0, 1, 2);
    optionsLayout->addWidget(openDirectory_, 1, 2);
    optionsLayout->addWidget(limit_, 2, 0);
    optionsLayout->addWidget(limitCount_, 2, 1, 1, 2);
    optionsLayout->addWidget(increase_, 3, 0, 1, 2);
    optionsLayout->addWidget(fromRecords_, 3, 2);
    optionsLayout->addWidget(new QLabel("Increase Number From 0x", options), 4, 0, 1, 2);
    optionsLayout->addWidget(increaseFrom_, 4, 2);
    optionsLayout->addWidget(new QLabel("Write Address in Flash 0x", options), 5, 0, 1, 2);
    optionsLayout->addWidget(increaseAddress_, 5, 2);

    // Upload.
    auto* upload = new QGroupBox(tr("Upload"), this);
    uploadFirst_ = new QRadioButton("Flash", upload);
    uploadSecond_ = new QRadioButton("SPIFlash", upload);
    uploadFirst_->setChecked(true);
    uploadSize_ = NumberEdit("10000", 8, "[0-9A-Fa-f]{0,8}", upload);
    uploadStart_ = NumberEdit("0", 8, "[0-9A-Fa-f]{0,8}", upload);
    upload_ = new QPushButton("Upload", upload);
    upload_->setToolTip("Click to upload file");
    // Eight hexadecimal digits stay readable however narrow the page gets.
    for (QLineEdit* edit : {uploadSize_, uploadStart_})
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("DDDDDDDD")) +
                              12);
    auto* uploadLayout = new QGridLayout(upload);
    uploadLayout->addWidget(uploadFirst_, 0, 0, 1, 2);
    uploadLayout->addWidget(uploadSecond_, 1, 0, 1, 2);
    uploadLayout->addWidget(new QLabel("Start 0x", upload), 2, 0);
    uploadLayout->addWidget(uploadStart_, 2, 1);
    uploadLayout->addWidget(new QLabel("Size 0x", upload), 3, 0);
    uploadLayout->addWidget(uploadSize_, 3, 1);
    uploadLayout->addWidget(upload_, 4, 0, 1, 2);

    // Start, progress and status.
    test_ = new QPushButton("Test", this);
    // The run area supplies Start, the progress bar, the percent text and the status label; they
    // are kept as members so the rest of the view reaches them directly.
    run_ = RunArea::Build(this, {{device, 3}, {options, 3}, {upload, 2}}, {test_});
    start_ = run_.start;
    start_->setToolTip("Click to process file");
    progress_ = run_.progress;
    percent_ = run_.percent;
    status_ = run_.status;

    connect(start_, &QPushButton::clicked, this, [this] { Start(); });
    connect(test_, &QPushButton::clicked, this, [this] { Test(); });
    connect(upload_, &QPushButton::clicked, this, [this] { AskUploadFile(); });

    RepaintDevice();
    RepaintStatus();
    // The page looks for its dongle and board from the start, and again
    // every poll period, so what it shows follows a dongle being attached or
    // removed without the Test button.
    page_->SetPendingCommand(Page::kCmdCheckDevice);
    // The command is set before the worker starts, so it is already waiting when the worker
    // begins.
    page_->StartWorker();
}

IcpPageView::~IcpPageView() {
    Shutdown();
}

void IcpPageView::Shutdown() {
    if (!page_)
        return;
    page_->RequestStop();
    // PumpEvents keeps the GUI thread's events serviced while StopWorker waits, so updates the
    // worker queued onto this thread can still run.
    page_->StopWorker(PumpEvents);
    page_->StopAll();
}

// fillJob_ gets the last word and can set fields no control sets here, such as FlashFileEnabled
// and SPIFlashFileEnabled, which Start reads.
IcpRunOptions IcpPageView::ReadOptions() const {
    IcpRunOptions o;
    // A disabled Erase box counts as unchecked, so a stored check cannot erase while EraseEnable
    // is off.
    o.EraseEnabled = erase_->isChecked() && erase_->isEnabled() ? 1 : 0;
    o.ProgramEnabled = download_->isChecked() ? 1 : 0;
    o.VerifyEnabled = verify_->isChecked() ? 1 : 0;
    o.StoreMiddleData = store_->isChecked() ? 1 : 0;
    o.LimitEnabled = limit_->isChecked() ? 1 : 0;
    // The limit is decimal, up to ten digits, so it is read as a 64-bit value: 9999999999 would
    // overflow 32 bits.
    o.LimitCount = limitCount_->text().isEmpty() ? 0 : limitCount_->text().toLongLong();
    o.IncreaseNumberEnabled = increase_->isChecked() ? 1 : 0;
    o.IncreaseNumberStart = Hex(increaseFrom_);
    o.IncreaseNumberOffset = Hex(increaseAddress_);
    // Taking numbers from the records also needs Increase Number; without it the records box has
    // no effect.
    o.IncreaseNumberFromRecords = increase_->isChecked() && fromRecords_->isChecked() ? 1 : 0;
    o.UploadFirstChoice = uploadFirst_->isChecked() ? 1 : 0;
    o.UploadSecondChoice = uploadSecond_->isChecked() ? 1 : 0;
    o.UploadSize = Hex(uploadSize_);
    o.UploadStart = Hex(uploadStart_);
    if (fillJob_)
        fillJob_(o);
    return o;
}

void IcpPageView::Test() {
    if (runActive_)
        return;  // a queued run must not be replaced
    // Marking the device as checked switches the labels from Checking to Connect or Disconnect,
    // using the snapshot's current findings.
    everChecked_ = true;
    page_->SetPendingCommand(Page::kCmdTest);
    RepaintDevice();
}

// Returns 1 when the page accepted the run, else 0. Outside offline mode the options must do
// something first. For example, Download with no image enabled, no Increase Number and Erase off
// shows the nothing-to-do message. The same options with Erase on ask whether to erase only.
int IcpPageView::Start() {
    if (runActive_)
        return 0;
    const IcpRunOptions o = ReadOptions();
    if (page_->icpMode() != Page::kModeOffline) {
        // What the run would write or compare on the chip.
        const bool images = o.FlashFileEnabled == 1 || o.SPIFlashFileEnabled == 1;
        const bool writes = ((o.ProgramEnabled == 1 || o.VerifyEnabled == 1) && images) ||
                            o.IncreaseNumberEnabled == 1;
        if (!writes && o.EraseEnabled != 1) {
            if (prompt_)
                prompt_->Message(kNothingToDoText, PromptIcon::Exclamation);
            return 0;
        }
        // Without a prompt, an erase-only run goes ahead unasked.
        if (!writes && prompt_ && !prompt_->AskYesNo(kEraseOnlyQuestion, false))
            return 0;
    }
    if (page_->OnStart(o) != 1)
        return 0;
    // A new run drops the hidden text, so the run's texts show at once, even one equal to the text
    // ClearStatus hid.
    hiddenText_.reset();
    BeginRun();
    return 1;
}

void IcpPageView::CheckFirmware() {
    page_->SetPendingCommand(Page::kCmdCheckFirmware);
}

void IcpPageView::AskUploadFile() {
    const QString path =
        QFileDialog::getSaveFileName(this, "Save File ...", QString(), "Binary Files (*.bin)");
    // A cancelled dialog gives an empty path, and then nothing is uploaded.
    if (!path.isEmpty())
        StartUpload(path.toStdString());
}

void IcpPageView::StartUpload(const std::string& path) {
    if (runActive_)
        return;
    // An upload uses the same options as a run plus the chosen path; it is ignored while a run is
    // active.
    IcpRunOptions o = ReadOptions();
    o.UploadPath = path;
    page_->OnUpload(o);
}

// ---- what the page reports ----

void IcpPageView::OnProgress(int percent) {
    // Called from the worker. The update is queued onto the GUI thread without waiting, and each
    // value is also appended to progressHistory_ in the order it arrives.
    OnGuiThread(
        this,
        [this, percent] {
            progressHistory_.push_back(percent);
            progress_->setValue(percent);
            percent_->setText(QString::fromStdString(StrFormat("%d %%", percent)));
        },
        false);
}

void IcpPageView::OnDeviceStateChanged() {
    OnGuiThread(
        this,
        [this] {
            // Any report from the page ends the Checking state for good.
            everChecked_ = true;
            RepaintDevice();
        },
        false);
}

void IcpPageView::SetControlsBusy(bool busy) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             download_, verify_, store_, limit_, limitCount_, increase_, fromRecords_,
             increaseFrom_, increaseAddress_, uploadFirst_, uploadSecond_, uploadSize_,
             uploadStart_, upload_, start_, test_})
        w->setEnabled(!busy);
    // Erase is enabled only when the view is not busy and the settings allow it, so ending a run
    // never unlocks an erase the settings forbid.
    erase_->setEnabled(!busy && settings_->EraseEnable != 0);
}

void IcpPageView::RepaintStatus() {
    const IcpPageSnapshot s = page_->Snapshot();
    // The hidden text stays hidden only while the page still reports that same text. For example,
    // ClearStatus hides text A; when the page later reports text B, hiddenText_ is dropped and B
    // shows.
    if (hiddenText_ && *hiddenText_ != s.StatusText)
        hiddenText_.reset();
    run_.ShowStatus(hiddenText_ ? std::string() : s.StatusText, s.StatusColour);
    run_.ShowProgress(s.ProgressVisible);
}

std::string IcpPageView::PageStatusText() const {
    return page_->Snapshot().StatusText;
}

void IcpPageView::ClearStatus() {
    hiddenText_ = page_->Snapshot().StatusText;
    RepaintStatus();
}

void IcpPageView::RepaintDevice() {
    const IcpPageSnapshot s = page_->Snapshot();
    const int mode = page_->icpMode();
    mode_->setText(ModeText(mode));
    // In offline mode the two upload choices get new names, the first naming the second SPI flash.
    // The option fields they set stay the same.
    if (mode == Page::kModeOffline) {
        uploadFirst_->setText("Second SPI Flash(Flash + Info.Block)");
        uploadSecond_->setText("First SPI Flash");
    } else {
        uploadFirst_->setText("Flash");
        uploadSecond_->setText("SPIFlash");
    }
    // Before the first check or report, both labels read Checking in their normal colour. After
    // that, found == 1 means Connect in green, and any other value means Disconnect in red.
    auto state = [this](int found) {
        return !everChecked_ ? "Checking" : found == 1 ? "Connect" : "Disconnect";
    };
    auto paint = [this](QLabel* label, int found) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, !everChecked_ ? palette.color(QPalette::WindowText)
                                               : found == 1  ? QColor(0x00, 0x80, 0x00)
                                                             : QColor(0xC0, 0x00, 0x00));
        label->setPalette(palette);
    };
    dongle_->setText(QString::fromStdString(StrFormat("USB Dongle-%s", state(s.bFindDongle))));
    board_->setText(QString::fromStdString(StrFormat("Chip Board-%s", state(s.bFindBoard))));
    paint(dongle_, s.bFindDongle);
    paint(board_, s.bFindBoard);
    firmware_->setText(
        s.FirmwareVersion.empty()
            ? QString()
            : QString::fromStdString(StrFormat("Firmware Version: %s", s.FirmwareVersion.c_str())));
    // Board details show only when the settings ask for them and the board was found. The size is
    // shown in KiB, e.g. 262144 bytes as Size:256K.
    const bool boardInfo = settings_->DetectBoardInfo != 0 && s.bFindBoard == 1;
    boardInfo_->setVisible(boardInfo);
    if (boardInfo)
        boardInfo_->setText(QString::fromStdString(
            StrFormat("Part Number:%s\nCID:%s\nPDID:%s,Size:%dK", s.Board.BoardPartNumber.c_str(),
                      s.Board.CidText.c_str(), s.Board.PdidText.c_str(),
                      static_cast<int>(s.Board.BoardSize / 1024))));
    lock_->setVisible(settings_->DetectBoardLock != 0);
    lock_->setText(
        QString::fromStdString(StrFormat("Lock Status: %s", s.Board.LockStatus.c_str())));
    // A newly found board size becomes the size of the next upload.
    if (s.Board.BoardSize != 0 && s.Board.BoardSize != shownBoardSize_) {
        shownBoardSize_ = s.Board.BoardSize;
        uploadSize_->setText(QString::fromStdString(StrFormat("%X", s.Board.BoardSize)));
    }
}

QString IcpPageView::statusText() const {
    return status_->text();
}

QColor IcpPageView::statusColour() const {
    return status_->palette().color(QPalette::WindowText);
}

QString IcpPageView::dongleText() const {
    return dongle_->text();
}

QString IcpPageView::boardText() const {
    return board_->text();
}

bool IcpPageView::progressShown() const {
    // isHidden is used rather than isVisible, so the answer holds even while the page itself is
    // not on screen.
    return !progress_->isHidden();
}

}  // namespace bw::ui
