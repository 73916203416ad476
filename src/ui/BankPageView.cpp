/*
 * A Qt page for one of four bank writer variants, built around a page object that MakePage picks
 * for the variant and that does its work on its own worker. The constructor lays out only the
 * groups the variant has, mirrors the station settings into the check boxes, queues a connection
 * check and starts the worker. Before a Start, a firmware check or an accepted firmware update,
 * TakeFields copies the widgets into the page. The page reports back through observer calls that
 * OnGuiThread moves to the GUI thread. runActive_, runBegun_, loggedSerial_ and hiddenSerial_
 * follow one run and decide what runFeed is told.
 */
#include "ui/BankPageView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <QVBoxLayout>

#include "config/cfgword/ConfigSeries.h"
#include "log/StrFormat.h"
#include "ui/GuiThread.h"
#include "ui/RunArea.h"
#include "ui/cfgword/ConfigEditorDialog.h"
#include "workflows/bank/DialogWriterForBankWriterOTP.h"
#include "workflows/bank/DialogWriterForBankWriterSonaric1.h"
#include "workflows/bank/DialogWriterForBankWriterSonaric2.h"
#include "workflows/bank/DialogWriterForBankWriterU812.h"

namespace bw::ui {
namespace {

// The twelve power actions of the OTP page, in the order of their numbers.
const char* const kPowerActions[] = {"VA_ENABLE",   "VA_DISABLE",   "VB_ENABLE",   "VB_DISABLE",
                                     "VPPA_ENABLE", "VPPA_DISABLE", "VPPB_ENABLE", "VPPB_DISABLE",
                                     "VDDA_ENABLE", "VDDA_DISABLE", "VDDB_ENABLE", "VDDB_DISABLE"};

// Accepts zero to eight hexadecimal digits, so an empty field is allowed and any value fits in 32
// bits. The width is ten 'D' advances plus 16 pixels.
QLineEdit* HexEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(8);
    // Eight hexadecimal digits: no wider than they need.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("DDDDDDDDDD")) + 16);
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,8}")), edit));
    return edit;
}

// An empty field reads as 0, and the text is parsed as hexadecimal, so "1000" gives 4096.
uint32_t Hex(const QLineEdit* edit) {
    return edit->text().isEmpty() ? 0u : edit->text().toUInt(nullptr, 16);
}

// kOtp, and any value outside the listed cases, gives the OTP page; BankPageVariantName falls back
// the same way.
std::unique_ptr<CBankPageFrame> MakePage(BankPageVariant variant, BankPageEnvironment env) {
    switch (variant) {
        case BankPageVariant::kSonaric1:
            return std::make_unique<CDialogWriterForBankWriterSonaric1>(std::move(env));
        case BankPageVariant::kSonaric2:
            return std::make_unique<CDialogWriterForBankWriterSonaric2>(std::move(env));
        case BankPageVariant::kU812:
            return std::make_unique<CDialogWriterForBankWriterU812>(std::move(env));
        case BankPageVariant::kOtp:
            break;
    }
    return std::make_unique<CDialogWriterForBankWriterOTP>(std::move(env));
}

// Firmware Check is offered on every page but Sonaric2. Upload is offered only on Sonaric1 and
// U812, and the SPI flash fields only on the two Sonaric pages.
bool HasFirmware(BankPageVariant v) {
    return v != BankPageVariant::kSonaric2;
}
bool HasUpload(BankPageVariant v) {
    return v == BankPageVariant::kSonaric1 || v == BankPageVariant::kU812;
}
bool HasSpiFields(BankPageVariant v) {
    return v == BankPageVariant::kSonaric1 || v == BankPageVariant::kSonaric2;
}

}  // namespace

const char* BankPageVariantName(BankPageVariant variant) {
    switch (variant) {
        case BankPageVariant::kSonaric1:
            return "Sonaric1";
        case BankPageVariant::kSonaric2:
            return "Sonaric2";
        case BankPageVariant::kU812:
            return "U812";
        case BankPageVariant::kOtp:
            break;
    }
    return "OTP";
}

// settings_ and prompt_ are copied out of env in the initializer list, before env is moved into
// the page.
BankPageView::BankPageView(BankPageVariant variant, BankPageEnvironment env, QWidget* parent)
    : QWidget(parent), variant_(variant), settings_(env.settings), prompt_(env.prompt) {
    setObjectName(QStringLiteral("BankPage") + BankPageVariantName(variant));
    // Both fields must be set before env is moved into MakePage: the view observes its own page,
    // and the page is told it is not in console mode.
    env.observer = this;
    env.consoleMode = false;
    page_ = MakePage(variant, std::move(env));
    // The default question uses No as the default button. askYesNo can be replaced, and
    // FirmwarePrompt asks through it.
    askYesNo = [this](const QString& title, const QString& text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };

    // The writer: connection, what it told of itself, the page's series.
    auto* writer = new QGroupBox(tr("Writer"), this);
    connection_ = new QLabel(writer);
    connection_->setObjectName(QStringLiteral("connection"));
    labels_ = new QLabel(writer);
    labels_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note_ = new QLabel(writer);
    note_->setWordWrap(true);
    auto* writerLayout = new QVBoxLayout(writer);
    writerLayout->addWidget(connection_);
    writerLayout->addWidget(labels_);
    // Only the Sonaric2 page shows its supported series, a fixed text taken from the page class.
    if (variant == BankPageVariant::kSonaric2) {
        series_ = new QLabel(
            QString::fromStdString(CDialogWriterForBankWriterSonaric2::SupportedSeriesLabel()),
            writer);
        series_->setWordWrap(true);
        writerLayout->addWidget(series_);
    }
    writerLayout->addWidget(note_);
    writerLayout->addStretch();

    // The operation's check boxes and the page's own fields.
    auto* options = new QGroupBox(tr("Operation"), this);
    erase_ = new QCheckBox(QStringLiteral("Whole Chip Erase"), options);
    download_ = new QCheckBox(QStringLiteral("Download"), options);
    verify_ = new QCheckBox(QStringLiteral("Verify"), options);
    store_ = new QCheckBox(QStringLiteral("Store Middle Data"), options);
    openDirectory_ = new QLabel(QStringLiteral("<a href=\"store\">Open Directory</a>"), options);
    // The store folder is read from the settings at click time, so a folder changed later is still
    // followed.
    QObject::connect(openDirectory_, &QLabel::linkActivated, this, [this] {
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QString::fromStdString(settings_->Paths.storeFolder)));
    });
    // The link is shown only while Store Middle Data is ticked. Its starting state is set after
    // the settings are applied.
    QObject::connect(store_, &QCheckBox::toggled, openDirectory_, &QWidget::setVisible);
    auto* optionsLayout = new QGridLayout(options);
    optionsLayout->addWidget(erase_, 0, 0);
    optionsLayout->addWidget(download_, 0, 1);
    optionsLayout->addWidget(verify_, 1, 0);
    optionsLayout->addWidget(store_, 1, 1);
    optionsLayout->addWidget(openDirectory_, 2, 1);
    if (variant == BankPageVariant::kSonaric2) {
        programConfig_ = new QCheckBox(QStringLiteral("Program Config"), options);
        optionsLayout->addWidget(programConfig_, 2, 0);
    }
    if (HasSpiFields(variant)) {
        spiFields_ = new QWidget(options);
        auto* spi = new QGridLayout(spiFields_);
        spi->setContentsMargins(0, 0, 0, 0);
        spiId_ = HexEdit(spiFields_);
        spiSize_ = HexEdit(spiFields_);
        spi->addWidget(new QLabel(QStringLiteral("SPIFlash ID:"), spiFields_), 0, 0);
        spi->addWidget(spiId_, 0, 1);
        // Sonaric1 labels the size field as a maximum; Sonaric2 labels it as the size itself.
        spi->addWidget(
            new QLabel(variant == BankPageVariant::kSonaric1 ? QStringLiteral("SPIFlash Max Size:")
                                                             : QStringLiteral("SPIFlash Size:"),
                       spiFields_),
            1, 0);
        spi->addWidget(spiSize_, 1, 1);
        optionsLayout->addWidget(spiFields_, 3, 0, 1, 2);
    }
    if (variant == BankPageVariant::kOtp) {
        enableLock_ = new QCheckBox(QStringLiteral("Enable Lock"), options);
        // Ticking asks the page, which asks the operator ("Check Lock").
        QObject::connect(enableLock_, &QCheckBox::clicked, this, [this](bool checked) {
            // The cast holds because this box exists only on kOtp, for which MakePage builds the
            // OTP page. The box is then set to what the page kept, so a refused lock leaves it
            // clear.
            auto& otp = static_cast<CDialogWriterForBankWriterOTP&>(*page_);
            otp.SetEnableLock(checked);
            enableLock_->setChecked(otp.enableLock());
        });
        optionsLayout->addWidget(enableLock_, 3, 0);
    }

    // Power actions (OTP page).
    QGroupBox* powerBox = nullptr;
    if (variant == BankPageVariant::kOtp) {
        powerBox = new QGroupBox(tr("Power"), this);
        power_ = new QComboBox(powerBox);
        // Items are added in kPowerActions order, so the combo index is the action number passed
        // to OnRunPowerAction.
        for (const char* action : kPowerActions)
            power_->addItem(QString::fromLatin1(action));
        runAction_ = new QPushButton(QStringLiteral("Run"), powerBox);
        runAction_->setToolTip(QStringLiteral("Run this produce"));
        QObject::connect(runAction_, &QPushButton::clicked, this, &BankPageView::RunPowerAction);
        auto* powerLayout = new QVBoxLayout(powerBox);
        powerLayout->addWidget(power_);
        powerLayout->addWidget(runAction_, 0, Qt::AlignRight);
        powerLayout->addStretch();
    }

    // Read-back (first and U812 pages).
    QGroupBox* uploadBox = nullptr;
    if (HasUpload(variant)) {
        uploadBox = new QGroupBox(tr("Upload"), this);
        uploadFirst_ = new QRadioButton(QStringLiteral("SPIFlash1"), uploadBox);
        uploadSecond_ = new QRadioButton(QStringLiteral("SPIFlash2"), uploadBox);
        // The defaults are the first flash, start 0 and size 0x1000, which is 4096 bytes.
        uploadFirst_->setChecked(true);
        uploadStart_ = HexEdit(uploadBox);
        uploadStart_->setText(QStringLiteral("0"));
        uploadSize_ = HexEdit(uploadBox);
        uploadSize_->setText(QStringLiteral("1000"));
        upload_ = new QPushButton(QStringLiteral("Upload"), uploadBox);
        QObject::connect(upload_, &QPushButton::clicked, this, &BankPageView::AskUploadFile);
        auto* uploadLayout = new QGridLayout(uploadBox);
        uploadLayout->addWidget(uploadFirst_, 0, 0);
        uploadLayout->addWidget(uploadSecond_, 0, 1);
        uploadLayout->addWidget(new QLabel(QStringLiteral("Start Position: 0x"), uploadBox), 1, 0);
        uploadLayout->addWidget(uploadStart_, 1, 1);
        uploadLayout->addWidget(new QLabel(QStringLiteral("Upload: Size 0x"), uploadBox), 2, 0);
        uploadLayout->addWidget(uploadSize_, 2, 1);
        uploadLayout->addWidget(upload_, 3, 1);
        uploadLayout->setRowStretch(4, 1);
    }

    // Buttons beside Start; groups, Start, progress and status laid out as
    // on every writer page.
    config_ = new QPushButton(QStringLiteral("Configuration..."), this);
    QObject::connect(config_, &QPushButton::clicked, this, &BankPageView::EditConfiguration);
    if (HasFirmware(variant)) {
        firmware_ = new QPushButton(QStringLiteral("Firmware Check"), this);
        QObject::connect(firmware_, &QPushButton::clicked, this, &BankPageView::CheckFirmware);
    }
    // Groups and buttons are passed in display order. Boxes for features the variant lacks are
    // null and are left out.
    std::vector<std::pair<QWidget*, int>> groups{{writer, 1}, {options, 1}};
    if (powerBox)
        groups.emplace_back(powerBox, 1);
    if (uploadBox)
        groups.emplace_back(uploadBox, 1);
    std::vector<QWidget*> buttons{config_};
    if (firmware_)
        buttons.push_back(firmware_);
    area_ = RunArea::Build(this, groups, buttons);
    area_.start->setObjectName(QStringLiteral("start"));
    QObject::connect(area_.start, &QPushButton::clicked, this, &BankPageView::Start);
    if (variant == BankPageVariant::kSonaric2) {
        // The CRC box is appended to this widget's layout. It stays hidden until a process
        // succeeds with a non-empty summary.
        crc_ = new QPlainTextEdit(this);
        crc_->setReadOnly(true);
        crc_->setMaximumHeight(110);
        crc_->hide();
        layout()->addWidget(crc_);
    }

    // The order matters: the page initialises and applies the station's check box settings before
    // the view reads checkBoxes(), so the boxes start with the applied values.
    page_->OnInitDialog(false);
    // Each check box follows its own setting of the station: shown or
    // hidden, ticked or cleared (Whole Chip Erase can be locked as well).
    page_->ApplyCheckBoxSettings();
    const UiSettings& s = *settings_;
    const BankCheckBoxes boxes = page_->checkBoxes();
    erase_->setChecked(boxes.wholeChipErase);
    download_->setChecked(boxes.download);
    verify_->setChecked(boxes.verify);
    store_->setChecked(boxes.storeMiddleData);
    erase_->setVisible(s.Erase != 0);
    erase_->setEnabled(s.EraseEnable != 0);
    download_->setVisible(s.Download != 0);
    verify_->setVisible(s.Verify != 0);
    store_->setVisible(s.Store != 0);
    if (programConfig_) {
        programConfig_->setChecked(boxes.programConfig);
        programConfig_->setVisible(s.ProgramConfig != 0);
    }
    openDirectory_->setVisible(boxes.storeMiddleData);
    // The page shows as disconnected until the first ConnectionChecked arrives.
    ShowConnection(false);
    // The first connection check runs as soon as the worker is going.
    page_->QueueCommand(CBankPageFrame::kCheckConnection);
    page_->StartWorker();
}

BankPageView::~BankPageView() {
    Shutdown();
}

// Does nothing without a page. The stop is requested first, and then StopWorker is called with
// PumpEvents; the destructor goes through here too.
void BankPageView::Shutdown() {
    if (!page_)
        return;
    page_->RequestStop();
    page_->StopWorker(PumpEvents);
}

// Hides the status now on screen. ShowStatus blanks every status carrying this serial, and the
// next status with a new serial shows again.
void BankPageView::ClearStatus() {
    hiddenSerial_ = page_->status().serial;
    ShowStatus(page_->status());
}

void BankPageView::ChipChanged(const std::string& chipName) {
    switch (variant_) {
        case BankPageVariant::kSonaric1: {
            auto& s1 = static_cast<CDialogWriterForBankWriterSonaric1&>(*page_);
            s1.OnChipChanged(chipName);
            // The fields show the page's values in uppercase hexadecimal without a prefix, so
            // 0xEF4018 becomes "EF4018".
            spiId_->setText(QString::number(s1.spiFlashId(), 16).toUpper());
            spiSize_->setText(QString::number(s1.spiFlashMaxSize(), 16).toUpper());
            break;
        }
        case BankPageVariant::kSonaric2: {
            auto& s2 = static_cast<CDialogWriterForBankWriterSonaric2&>(*page_);
            s2.OnChipChanged(chipName);
            // The Sonaric2 page decides everything about the fields: whether they show, their
            // texts, and which of them may be edited.
            const auto fields = s2.spiFlashFields();
            spiFields_->setVisible(fields.visible);
            spiId_->setText(QString::fromStdString(fields.idText));
            spiSize_->setText(QString::fromStdString(fields.sizeText));
            spiId_->setReadOnly(!fields.idEditable);
            spiSize_->setReadOnly(!fields.sizeEditable);
            break;
        }
        // U812 and OTP have no fields that depend on the chip.
        case BankPageVariant::kU812:
        case BankPageVariant::kOtp:
            break;
    }
}

void BankPageView::TakeFields() {
    // Starts from the page's own boxes, so fields this view has no widget for keep their values,
    // such as Program Config outside Sonaric2.
    BankCheckBoxes boxes = page_->checkBoxes();
    boxes.wholeChipErase = erase_->isChecked();
    boxes.download = download_->isChecked();
    boxes.verify = verify_->isChecked();
    boxes.storeMiddleData = store_->isChecked();
    if (programConfig_)
        boxes.programConfig = programConfig_->isChecked();
    page_->SetCheckBoxes(boxes);
    // The SPI texts go over as typed, with no conversion here.
    if (variant_ == BankPageVariant::kSonaric1)
        static_cast<CDialogWriterForBankWriterSonaric1&>(*page_).SetSpiFlashTexts(
            spiId_->text().toStdString(), spiSize_->text().toStdString());
    if (variant_ == BankPageVariant::kSonaric2)
        static_cast<CDialogWriterForBankWriterSonaric2&>(*page_).SetSpiFlashTexts(
            spiId_->text().toStdString(), spiSize_->text().toStdString());
}

// Returns false without changing anything while a run is active or when the page refuses to start.
// A started run counts as not yet begun until ProcessEnded(false) arrives, and any status hidden
// by ClearStatus shows again.
bool BankPageView::Start() {
    if (runActive_)
        return false;
    TakeFields();
    if (!page_->Start())
        return false;
    runActive_ = true;
    runBegun_ = false;
    hiddenSerial_ = 0;
    runFeed.Started();
    return true;
}

void BankPageView::EndRun(bool passed) {
    runActive_ = false;
    runBegun_ = false;
    runFeed.Ended(passed, page_->status().text);
}

void BankPageView::AskUploadFile() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save File ..."), {},
                                                      QStringLiteral("Binary Files (*.bin)"));
    if (!path.isEmpty())
        StartUpload(path.toStdString());
}

void BankPageView::StartUpload(const std::string& path) {
    // The cast below relies on HasUpload: only Sonaric1 and U812 get this far, and anything but
    // Sonaric1 is taken as U812.
    if (!HasUpload(variant_))
        return;
    BankUploadRequest request;
    request.path = path;
    request.start = Hex(uploadStart_);
    request.size = Hex(uploadSize_);
    request.storage = uploadSecond_->isChecked() ? 2 : 1;
    if (variant_ == BankPageVariant::kSonaric1)
        static_cast<CDialogWriterForBankWriterSonaric1&>(*page_).OnUpload(request);
    else
        static_cast<CDialogWriterForBankWriterU812&>(*page_).OnUpload(request);
}

void BankPageView::CheckFirmware() {
    if (!HasFirmware(variant_))
        return;
    // The fields are taken first, so the queued check sees the current check boxes and SPI texts.
    TakeFields();
    page_->QueueCommand(CBankPageFrame::kFirmwareCheck);
}

void BankPageView::RunPowerAction() {
    if (variant_ != BankPageVariant::kOtp)
        return;
    // The combo index is the action's number in kPowerActions, from 0 for VA_ENABLE to 11 for
    // VDDB_DISABLE.
    static_cast<CDialogWriterForBankWriterOTP&>(*page_).OnRunPowerAction(power_->currentIndex());
}

void BankPageView::EditConfiguration() {
    // Only chips whose series has configuration words get the editor. Otherwise an information
    // message appears, only when a prompt exists, and nothing changes.
    const auto series = ConfigSeriesForChip(settings_->CurrentChip.SeriesEnum);
    if (!series) {
        if (prompt_)
            prompt_->Message("The current chip has no configuration words.",
                             PromptIcon::Information);
        return;
    }
    auto editor = MakeConfigEditor(*series, settings_->ConfigWords, this);
    // onConfigurationChanged runs only when the dialog is accepted and a handler is set.
    if (editor->exec() == QDialog::Accepted && onConfigurationChanged)
        onConfigurationChanged();
}

// ---- observer (worker thread) ----

void BankPageView::FirmwarePrompt(uint32_t currentVersion, uint32_t newVersion) {
    OnGuiThread(
        this,
        [this, currentVersion, newVersion] {
            // Each version packs four bytes, most significant first, shown as two-digit
            // hexadecimal: 0x01020A03 reads "01.02.0A.03".
            const std::string text = StrFormat(
                "Current F/W Version is %.2X.%.2X.%.2X.%.2X\nHave F/W Version is "
                "%.2X.%.2X.%.2X.%.2X\nDo you want to update F/W now ?\n",
                currentVersion >> 24, (currentVersion >> 16) & 0xFF, (currentVersion >> 8) & 0xFF,
                currentVersion & 0xFF, newVersion >> 24, (newVersion >> 16) & 0xFF,
                (newVersion >> 8) & 0xFF, newVersion & 0xFF);
            const bool yes =
                askYesNo(QStringLiteral("Firmware Update"), QString::fromStdString(text));
            // On yes, the fields are taken before answering, so the update runs with the current
            // widgets. The page gets an answer either way.
            if (yes)
                TakeFields();
            page_->AnswerFirmwarePrompt(yes);
        },
        false);
}

void BankPageView::ProgressChanged(int percent) {
    OnGuiThread(
        this,
        [this, percent] {
            // Every reported percent is kept in progressHistory_, repeats included.
            progressHistory_.push_back(percent);
            area_.progress->setValue(percent);
        },
        false);
}

void BankPageView::StatusChanged(const BankPageStatus& status) {
    OnGuiThread(
        this,
        [this, status] {
            // The status is shown whether or not a run is active; only the run log depends on
            // runActive_.
            ShowStatus(status);
            if (!runActive_)
                return;
            // Each serial is logged once and empty texts are skipped, so a repeated report of the
            // same status adds no line.
            if (status.serial != loggedSerial_ && !status.text.empty()) {
                loggedSerial_ = status.serial;
                runFeed.Line(ConsoleLineOf(status.text, status.failed()));
            }
            // The page lock was held elsewhere: the download never began.
            if (!runBegun_ && status.failed() && status.text == CBankPageFrame::kBusyText)
                EndRun(false);
        },
        false);
}

void BankPageView::ConnectionChecked(const BankPageStatus& status, bool connected) {
    OnGuiThread(
        this,
        [this, status, connected] {
            // A connection check resets the progress to 0 and refreshes the labels the page
            // learned from the writer.
            area_.progress->setValue(0);
            ShowConnection(connected);
            labels_->setText(QString::fromStdString(page_->connectionLabels()));
            ShowStatus(status);
        },
        false);
}

void BankPageView::ControlsEnabled(bool enabled) {
    OnGuiThread(
        this,
        [this, enabled] {
            SetControlsEnabled(enabled);
            if (onControlsEnabled)
                onControlsEnabled(enabled);
            // The controls come back at the end of every process, after its
            // result and final colour are set.
            if (enabled) {
                ShowStatus(page_->status());
                // A run is ended here only once ProcessEnded has marked it begun. A lastResult of
                // 1 counts as passed, and anything else as failed.
                if (runActive_ && runBegun_)
                    EndRun(page_->lastResult() == 1);
                // onProcessEnded fires for every process that gives the controls back, whether or
                // not a run started it.
                if (onProcessEnded)
                    onProcessEnded(page_->lastResult() == 1);
            }
        },
        true);
}

void BankPageView::ProcessEnded(bool success, const std::string& crcSummary) {
    // Sent with false when a process starts too: only the CRC summary
    // follows it; the end of the process is told by the controls coming back.
    OnGuiThread(
        this,
        [this, success, crcSummary] {
            // Sent with false as a process begins: the download Start
            // queued has taken the controls.
            if (!success && runActive_)
                runBegun_ = true;
            // The summary replaces the text every time. The box shows only for a success with a
            // non-empty summary and is hidden otherwise.
            if (crc_) {
                crc_->setPlainText(QString::fromStdString(crcSummary));
                crc_->setVisible(success && !crcSummary.empty());
            }
        },
        true);
}

void BankPageView::Note(const std::string& text) {
    OnGuiThread(
        this,
        [this, text] {
            // The note label always takes the text, run or not.
            note_->setText(QString::fromStdString(text));
            // A remark during a run (the writer it opened) goes into its log.
            if (runActive_)
                runFeed.Line(ConsoleLineOf(text, false));
        },
        false);
}

// ---- GUI thread ----

void BankPageView::ShowStatus(const BankPageStatus& status) {
    // Serial 0 is never hidden, so Start's reset to 0 lets every status show again.
    const bool hidden = hiddenSerial_ != 0 && status.serial == hiddenSerial_;
    area_.ShowStatus(hidden ? std::string() : status.text, status.colour);
    // The percent text shows only when the status asks for it and the status is not hidden.
    area_.percent->setText(
        status.showPercent && !hidden ? QString::fromStdString(status.percentText) : QString());
}

void BankPageView::ShowConnection(bool connected) {
    connection_->setText(connected ? QStringLiteral("Connect") : QStringLiteral("Disconnect"));
    // As the ICP page shows its dongle: dark green found, dark red lost.
    QPalette palette = connection_->palette();
    palette.setColor(QPalette::WindowText,
                     connected ? QColor(0x00, 0x80, 0x00) : QColor(0xC0, 0x00, 0x00));
    connection_->setPalette(palette);
}

void BankPageView::SetControlsEnabled(bool enabled) {
    // Widgets the variant lacks are null and are skipped. Whole Chip Erase is then set once more,
    // so an EraseEnable of 0 keeps it disabled even while enabling.
    for (QWidget* w : std::initializer_list<QWidget*>{
             erase_, download_, verify_, store_, programConfig_, spiFields_, enableLock_, power_,
             runAction_, uploadFirst_, uploadSecond_, uploadStart_, uploadSize_, upload_, firmware_,
             config_, area_.start})
        if (w)
            w->setEnabled(enabled);
    erase_->setEnabled(enabled && settings_->EraseEnable != 0);
}

QString BankPageView::statusText() const {
    return area_.status->text();
}
QColor BankPageView::statusColour() const {
    return area_.status->palette().color(QPalette::WindowText);
}
QString BankPageView::connectionText() const {
    return connection_->text();
}
QString BankPageView::labelsText() const {
    return labels_->text();
}
QString BankPageView::crcText() const {
    return crc_ ? crc_->toPlainText() : QString();
}
bool BankPageView::crcShown() const {
    // isHidden reflects the box's own hidden flag, so the answer holds even while the page itself
    // is not on screen.
    return crc_ && !crc_->isHidden();
}

}  // namespace bw::ui
