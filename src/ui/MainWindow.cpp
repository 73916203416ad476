#include "ui/MainWindow.h"

#include <algorithm>
#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "config/cfgword/ConfigModelFactory.h"
#include "config/job/ExportPackage.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "ui/BankPageView.h"
#include "ui/GuiThread.h"
#include "ui/IcpPageView.h"
#include "ui/OtpPageView.h"
#include "ui/WriterSelectDialog.h"

namespace bw::ui {
namespace {

// The view variant of a Bank writer page; none for the other pages.
std::optional<BankPageVariant> BankVariantOf(WriterPage page) {
    switch (page) {
        case WriterPage::kBankSonaric1:
            return BankPageVariant::kSonaric1;
        case WriterPage::kBankSonaric2:
            return BankPageVariant::kSonaric2;
        case WriterPage::kBankU812:
            return BankPageVariant::kU812;
        case WriterPage::kBankOtp:
            return BankPageVariant::kOtp;
        default:
            return std::nullopt;
    }
}

constexpr int kRelatedToolBase = 0x8000;

const char* SlotTitle(int slot) {
    static constexpr const char* kTitles[] = {"APROM File", "LDROM File", "SPI Flash File",
                                              "Data Flash File"};
    return kTitles[slot];
}

// The name a dialog gave, with `extension` added when it has none.
std::string WithExtension(const QString& path, const char* extension) {
    std::string name = path.toStdString();
    if (QFileInfo(path).suffix().isEmpty())
        name += extension;
    return name;
}

// The chip a project file names (its chip series picks its Recent submenu).
std::string ProjectChip(const std::string& path) {
    return platform::PrivateProfile::GetString("CHIP_INFO", "Chip_Name", "", path);
}

}  // namespace

MainWindow::MainWindow(AppContext& ctx, I_Prompt& prompt, UserProfile profile, int writerUi,
                       QWidget* parent)
    : QMainWindow(parent),
      ctx_(ctx),
      prompt_(prompt),
      profile_(std::move(profile)),
      writerUi_(writerUi) {
    const UiSettings& settings = ctx_.settings;
    setWindowTitle(QString::fromStdString(
        StrFormat("%s - V%s", settings.Paths.exeStem.c_str(), settings.Version.c_str())));

    // The chip of the settings, else the first of the list.
    job_.words = settings.ConfigWords;
    if (!settings.CurrentChip.ChipName.empty())
        job_.chip = settings.CurrentChip;
    else if (const ChipConfigInfo* chip = ctx_.chips.FindByName(settings.DefaultChip))
        job_.chip = *chip;
    else if (!ctx_.chips.empty())
        job_.chip = ctx_.chips[0];
    recent_ = profile_.LoadRecentFiles();

    auto* central = new QWidget(this);
    auto* chipBox = new QGroupBox(tr("Chip"), central);
    chip_ = new QLabel(chipBox);
    QFont bold = chip_->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    chip_->setFont(bold);
    words_ = new QLabel(chipBox);
    package_ = new QLabel(chipBox);
    for (QLabel* l : {chip_, words_, package_})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* chipLayout = new QHBoxLayout(chipBox);
    chipLayout->addWidget(chip_);
    chipLayout->addSpacing(24);
    chipLayout->addWidget(words_);
    chipLayout->addStretch();
    chipLayout->addWidget(package_);

    pages_ = new QStackedWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(chipBox);
    layout->addWidget(BuildImageRows());
    layout->addWidget(pages_, 1);
    setCentralWidget(central);

    BuildMenus();
    SyncSettings();
    ShowJob();
    RebuildPage();
}

MainWindow::~MainWindow() {
    ShutdownPages();
    for (ImageRow& row : rows_)
        if (row.watch)
            row.watch->Stop();
}

// ---- menus ----

void MainWindow::BuildMenus() {
    const UiSettings& settings = ctx_.settings;
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("Load..."), this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("Load"), QString(), "Ini Files (*.ini)");
        if (!path.isEmpty())
            LoadProjectFile(path.toStdString());
    });
    file->addAction(tr("Save..."), this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, tr("Save"), QString(), "Ini Files (*.ini)");
        if (!path.isEmpty())
            SaveProjectFile(WithExtension(path, ".ini"));
    });
    recentMenu_ = file->addMenu(tr("Recent"));
    file->addSeparator();
    QAction* exportAction = file->addAction(tr("Export..."), this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, tr("Export"), QString(), "Export Files (*.exp)");
        if (!path.isEmpty())
            ExportTo(WithExtension(path, ".exp"));
    });
    QAction* importAction = file->addAction(tr("Import..."), this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("Import"), QString(), "Export Files (*.exp)");
        if (!path.isEmpty())
            ImportFrom(path.toStdString());
    });
    exportAction->setVisible(settings.Export != 0);
    importAction->setVisible(settings.Import != 0);
    file->addSeparator();
    QAction* select = file->addAction(tr("Select Writer..."), this, [this] { AskSelectWriter(); });
    select->setVisible(settings.Mode == 1);
    file->addSeparator();
    file->addAction(tr("Exit"), this, [this] { close(); });

    chipMenu_ = menuBar()->addMenu(tr("&Chip"));
    BuildChipMenu();
    BuildRecentMenu();
    BuildHelpMenu(menuBar()->addMenu(tr("&Help")));
}

void MainWindow::BuildChipMenu() {
    chipMenu_->clear();
    const auto& menus = ChipSeriesMenus();
    const auto byMenu = ChipsBySeriesMenu(ctx_.chips);
    size_t entries = 0;
    for (size_t index : OfferedChipSeriesMenus(ctx_.settings.SupportSeries)) {
        QMenu* series = chipMenu_->addMenu(menus[index].title);
        for (const ChipConfigInfo* chip : byMenu[index]) {
            const std::string name = chip->ChipName;
            series->addAction(QString::fromStdString(name), this,
                              [this, name] { SelectChip(name); });
            ++entries;
        }
        series->setEnabled(!byMenu[index].empty());
    }
    if (entries == 0 && !ctx_.chips.empty())
        Message("Menu for chip maybe wrong", PromptIcon::Error);
}

void MainWindow::BuildRecentMenu() {
    recentMenu_->clear();
    const auto& menus = ChipSeriesMenus();
    std::array<std::vector<std::string>, 16> bySeries;
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {  // newest first
        const ChipConfigInfo* chip = ctx_.chips.FindByName(ProjectChip(*it));
        if (!chip)
            continue;
        if (auto menu = ChipSeriesMenuOf(chip->SeriesEnum))
            bySeries[*menu].push_back(*it);
    }
    for (size_t index : OfferedChipSeriesMenus(ctx_.settings.SupportSeries)) {
        QMenu* series = recentMenu_->addMenu(menus[index].title);
        for (const std::string& path : bySeries[index])
            series->addAction(QString::fromStdString(path), this,
                              [this, path] { LoadProjectFile(path); });
        series->setEnabled(!bySeries[index].empty());
    }
}

void MainWindow::BuildHelpMenu(QMenu* help) {
    const UiSettings& settings = ctx_.settings;
    QMenu* tools = help->addMenu(tr("Related Tool"));
    for (const RelatedTool& tool :
         FindRelatedTools(settings.Tools, profile_, UserProfile::SystemPaths(), kRelatedToolBase)) {
        const std::string program = tool.program;
        tools->addAction(QString::fromStdString(tool.name), this,
                         [this, program] { RunRelatedTool(program); });
    }
    tools->setEnabled(!tools->actions().isEmpty());
    help->addAction(tr("Program Folder"), this, [this] {
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QString::fromStdString(ctx_.settings.Paths.exeFolder)));
    });
    help->addAction(tr("View Help"), this, [this] {
        const std::string document =
            HelpDocument(ctx_.settings.Mode, ctx_.settings.UIStyle, activePage_);
        if (document.empty())
            return;
        const std::string path = ctx_.settings.Paths.exeFolder + "/" + document;
        if (platform::FileExists(path))  // a missing document: nothing happens
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    });
    QMenu* firmware = help->addMenu(tr("ICP Firmware Check"));
    firmware->addAction(tr("Normal Version"), this, [this] { CheckFirmware(); });
    firmware->addAction(tr("Factory Version"), this, [this] { CheckFirmware(); });
    firmware->menuAction()->setVisible(settings.ICPFirmwareCheck != 0 && settings.Mode == 1);
    help->addSeparator();
    help->addAction(tr("About"), this,
                    [this] { QMessageBox::about(this, "Version", windowTitle()); });
}

void MainWindow::RunRelatedTool(const std::string& program) {
    // The tool runs beside the window; the window stays usable meanwhile.
    if (!QProcess::startDetached(QString::fromStdString(program), {}))
        GetLogger()->Log("Run Related Tool:%s Fail", kLogError, program.c_str());
}

// ---- image rows ----

QWidget* MainWindow::BuildImageRows() {
    auto* box = new QGroupBox(tr("Files"), this);
    auto* grid = new QGridLayout(box);
    grid->setColumnStretch(1, 1);
    for (int slot = 0; slot < 4; ++slot) {
        ImageRow& row = rows_[slot];
        row.use = new QCheckBox(SlotTitle(slot), box);
        row.files = new QComboBox(box);
        row.files->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        row.files->setMinimumContentsLength(30);
        row.browse = new QPushButton("...", box);
        row.browse->setMaximumWidth(40);
        row.info = new QLabel(box);
        row.info->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(row.use, slot * 2, 0);
        grid->addWidget(row.files, slot * 2, 1);
        grid->addWidget(row.browse, slot * 2, 2);
        grid->addWidget(row.info, slot * 2 + 1, 1, 1, 2);
        const auto s = static_cast<ImageSlot>(slot);
        connect(row.browse, &QPushButton::clicked, this, [this, s] {
            const QString path = QFileDialog::getOpenFileName(
                this, SlotTitle(s), QString(), "Image Files (*.bin *.obj);;All Files (*)");
            if (!path.isEmpty())
                SetImageFile(s, path.toStdString());
        });
        connect(row.files, QOverload<int>::of(&QComboBox::activated), this, [this, s](int index) {
            if (index > 0 && index < static_cast<int>(job_.images[s].files.size()))
                SetImageFile(s, job_.images[s].files[index]);
        });
        connect(row.use, &QCheckBox::toggled, this, [this, s](bool on) { SetImageEnabled(s, on); });
        row.watch = std::make_unique<platform::CWatchFile>(
            [this, slot](const std::string& text, uintptr_t) {
                OnGuiThread(
                    this,
                    [this, slot, line = QString::fromStdString(text)] {
                        rows_[slot].info->setText(line);
                    },
                    false);
            });
        // The ICP writer takes the flash and the SPI flash images only.
        const bool shown = ctx_.settings.Mode != 1 || slot == kSlotFlash || slot == kSlotSpiFlash;
        for (QWidget* w : std::initializer_list<QWidget*>{row.use, row.files, row.browse, row.info})
            w->setVisible(shown);
    }
    return box;
}

void MainWindow::SetImageFile(ImageSlot slot, const std::string& path) {
    // The chosen file goes first (the image in use); an equal entry moves up,
    // and the list keeps its ten newest entries.
    JobImage& image = job_.images[slot];
    image.files.erase(std::remove(image.files.begin(), image.files.end(), path), image.files.end());
    image.files.insert(image.files.begin(), path);
    if (image.files.size() > kJobFileListLength)
        image.files.resize(kJobFileListLength);
    image.enabled = true;
    if (slot == kSlotFlash) {
        const ObjChipChange change = ChangeSpeechChipNameFromObj(path, ctx_.chips, job_.chip);
        if (!change.message.empty())
            Message(change.message, PromptIcon::Error);
        package_->setText(QString::fromStdString(change.packageLabel));
    }
    SyncSettings();
    ShowJob();
    // A new image may name another chip, and the chip picks the page.
    RebuildPage();
}

void MainWindow::SetImageEnabled(ImageSlot slot, bool enabled) {
    if (job_.images[slot].enabled == enabled)
        return;
    job_.images[slot].enabled = enabled;
    SyncSettings();
}

// ---- chip and job ----

bool MainWindow::SelectChip(const std::string& name) {
    const ProjectResult r = SelectChipByName(ctx_.chips, name, job_.chip);
    if (!r.ok) {
        Message(r.text, PromptIcon::Error);
        return false;
    }
    SyncSettings();
    ShowChip();
    RebuildPage();
    // The same Bank page may serve the new chip: its SPI Flash fields follow.
    if (bankView_)
        bankView_->ChipChanged(job_.chip.ChipName);
    return true;
}

void MainWindow::SyncSettings() {
    UiSettings& s = ctx_.settings;
    s.CurrentChip = job_.chip;
    s.ConfigWords = job_.words;
    for (int slot = 0; slot < 4; ++slot) {
        s.ImagePath[slot] = job_.images[slot].current();
        s.ImageInUse[slot] = job_.images[slot].enabled && !s.ImagePath[slot].empty() ? 1 : 0;
    }
}

void MainWindow::ShowJob() {
    ShowChip();
    for (int slot = 0; slot < 4; ++slot)
        ShowImage(static_cast<ImageSlot>(slot));
}

void MainWindow::ShowChip() {
    chip_->setText(QString::fromStdString(job_.chip.ChipName));
    words_->setText(wordsText());
}

QString MainWindow::wordsText() const {
    auto model = MakeConfigModelForChip(job_.chip.SeriesEnum);
    if (!model)
        return {};
    model->load(job_.words);
    std::string text = std::string(model->name()) + ":";
    for (size_t i = 0; i < model->wordCount(); ++i)
        text += " " + model->wordText(i);
    return QString::fromStdString(text);
}

void MainWindow::ShowImage(ImageSlot slot) {
    ImageRow& row = rows_[slot];
    const JobImage& image = job_.images[slot];
    {
        const QSignalBlocker a(row.use);
        const QSignalBlocker b(row.files);
        row.use->setChecked(image.enabled);
        row.files->clear();
        for (const std::string& f : image.files)
            row.files->addItem(QString::fromStdString(f));
        row.files->setCurrentIndex(image.files.empty() ? -1 : 0);
    }
    row.info->clear();
    if (image.current().empty())
        row.watch->Stop();
    else
        row.watch->Watch(image.current(), static_cast<uintptr_t>(slot));
}

QString MainWindow::chipText() const {
    return chip_->text();
}

QString MainWindow::packageText() const {
    return package_->text();
}

QString MainWindow::fileInfoText(ImageSlot slot) const {
    return rows_[slot].info->text();
}

void MainWindow::AddRecent(const std::string& path) {
    recent_ = AddRecentFile(recent_, path);
    profile_.SaveRecentFiles(recent_);
    BuildRecentMenu();
}

bool MainWindow::LoadProjectFile(const std::string& path) {
    const ProjectResult r = LoadProject(path, ctx_.chips, job_);
    if (!r.ok) {
        Message(r.text, PromptIcon::Error);
        return false;
    }
    if (!r.warning.empty())
        Message(r.warning, PromptIcon::Exclamation);
    SyncSettings();
    ShowJob();
    RebuildPage();
    AddRecent(path);
    return true;
}

bool MainWindow::SaveProjectFile(const std::string& path) {
    const ProjectResult r = SaveProject(path, job_);
    if (!r.warning.empty())
        Message(r.warning, PromptIcon::Exclamation);
    if (!r.ok) {
        Message(r.text, PromptIcon::Error);
        return false;
    }
    AddRecent(path);
    return true;
}

bool MainWindow::ExportTo(const std::string& path) {
    // The project file is packed from the store folder; a folder refused (or
    // removed since start-up) is named instead of a bare failure.
    std::string problem;
    if (!ctx_.settings.Paths.CheckStoreFolder(&problem)) {
        Message(problem, PromptIcon::Error);
        return false;
    }
    const PackageResult r = ExportAll(path, job_, ctx_.settings.Paths.storeFolder);
    if (!r.warning.empty())
        Message(r.warning, PromptIcon::Exclamation);
    Message(r.ok ? kExportSuccessText : r.text, r.ok ? PromptIcon::Information : PromptIcon::Error);
    return r.ok;
}

bool MainWindow::ImportFrom(const std::string& path) {
    const ImportResult r = ImportAll(path, ctx_.settings.Paths.importFolder, ctx_.chips, job_);
    if (!r.ok) {
        Message(r.text, PromptIcon::Error);
        return false;
    }
    SyncSettings();
    ShowJob();
    RebuildPage();
    Message(kImportSuccessText, PromptIcon::Information);
    return true;
}

void MainWindow::Message(const std::string& text, PromptIcon icon) {
    prompt_.Message(text, icon);
}

// ---- writer pages ----

void MainWindow::AskSelectWriter() {
    WriterSelectDialog dialog(ctx_.settings.Paths.exeFolder, ctx_.settings.UIStyle,
                              profile_.StoredWriterUi(), profile_.WriterSelectDefault() != 0, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ApplyWriterSelection(dialog.writerUi(), dialog.dontAsk());
}

void MainWindow::ApplyWriterSelection(int writerUi, bool dontAsk) {
    profile_.StoreWriterSelection(dontAsk ? 1 : 0, writerUi);
    if (writerUi != CDlgWriterSelect::kWriterNone)
        writerUi_ = writerUi;
    // The chip is selected again and the page built anew for the choice.
    SelectChip(job_.chip.ChipName);
    RebuildPage(true);
}

void MainWindow::RebuildPage(bool anew) {
    const WriterPage page = ActiveWriterPage(ctx_.settings.Mode, writerUi_, job_.chip.SeriesEnum);
    if (page == activePage_ && pageWidget_ && !anew)
        return;
    ShutdownPages();
    if (pageWidget_) {
        pages_->removeWidget(pageWidget_);
        delete pageWidget_;
        pageWidget_ = nullptr;
        icpView_ = nullptr;
        otpView_ = nullptr;
        bankView_ = nullptr;
    }
    activePage_ = page;
    if (page == WriterPage::kIcp) {
        IcpPageEnvironment env;
        env.buses = ctx_.buses;
        env.settings = &ctx_.settings;
        env.chips = &ctx_.chips;
        env.prompt = &prompt_;
        icpView_ = new IcpPageView(
            env, [this](IcpRunOptions& o) { FillRunOptions(o); }, pages_);
        icpView_->onBusy = [this](bool busy) { SetBusy(busy); };
        pageWidget_ = icpView_;
    } else if (page == WriterPage::kOtpUsb) {
        OtpPageEnvironment env;
        env.programFolder = ctx_.settings.Paths.exeFolder;
        const std::string& temp = ctx_.settings.Paths.tempFolder;
        env.workFolder = temp.empty() ? std::string() : temp + "OTP_Writer";
        env.usbDeviceId = profile_.UsbWriterDeviceId();
        env.settings = &ctx_.settings;
        env.prompt = &prompt_;
        otpView_ = new OtpPageView(env, pages_);
        otpView_->onBusy = [this](bool busy) { SetBusy(busy); };
        pageWidget_ = otpView_;
    } else if (auto variant = BankVariantOf(page)) {
        BankPageEnvironment env;
        env.settings = &ctx_.settings;
        env.chips = &ctx_.chips;
        env.buses = ctx_.buses;
        env.prompt = &prompt_;
        bankView_ = new BankPageView(*variant, env, pages_);
        bankView_->onControlsEnabled = [this](bool enabled) { SetBusy(!enabled); };
        // The editor writes the settings' words; the job keeps them from now on.
        bankView_->onConfigurationChanged = [this] {
            job_.words = ctx_.settings.ConfigWords;
            ShowChip();
        };
        bankView_->ChipChanged(job_.chip.ChipName);
        pageWidget_ = bankView_;
    } else {
        auto* label = new QLabel(ctx_.settings.Mode == 1
                                     ? tr("No writer is selected; choose one with File > Select "
                                          "Writer.")
                                     : tr("No writer page for the selected chip."),
                                 pages_);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        pageWidget_ = label;
    }
    pages_->addWidget(pageWidget_);
    pages_->setCurrentWidget(pageWidget_);
}

void MainWindow::ShutdownPages() {
    if (icpView_)
        icpView_->Shutdown();
    if (otpView_)
        otpView_->Shutdown();
    if (bankView_)
        bankView_->Shutdown();
}

void MainWindow::FillRunOptions(IcpRunOptions& o) const {
    const JobImage& flash = job_.images[kSlotFlash];
    const JobImage& spi = job_.images[kSlotSpiFlash];
    o.FlashFileEnabled = flash.enabled && !flash.current().empty() ? 1 : 0;
    o.FlashFilePath = flash.current();
    o.SPIFlashFileEnabled = spi.enabled && !spi.current().empty() ? 1 : 0;
    o.SPIFlashFilePath = spi.current();
    o.UserConfigLow = job_.words.U812.Bytes;
    o.MiddleDataDirectory = ctx_.settings.Paths.storeFolder;
}

void MainWindow::CheckFirmware() {
    if (icpView_)
        icpView_->CheckFirmware();
}

void MainWindow::SetBusy(bool busy) {
    busy_ = busy;
    // While a writer works the job stays as the run took it.
    menuBar()->setEnabled(!busy);
    for (ImageRow& row : rows_)
        for (QWidget* w : std::initializer_list<QWidget*>{row.use, row.files, row.browse})
            w->setEnabled(!busy);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A run in progress ends at its next step; the window keeps its events
    // serviced while it waits.
    ShutdownPages();
    event->accept();
}

}  // namespace bw::ui
