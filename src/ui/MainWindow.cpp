/*
 * Builds the writer's main window: a chip header, four image rows and a stack holding the one
 * writer page that fits the mode, the writer choice and the chip, with a verdict panel, pass/fail
 * counters and a run log beside them. The job (chip, configuration words, image file lists) lives
 * in job_, and each change to it takes the same order: SyncSettings copies it into the shared
 * settings, ShowJob or ShowChip repaints it, RebuildPage swaps the page when another one is due,
 * and JobChanged clears the verdict and the page's status. Pages report runs through a RunFeed
 * that drives the verdict, counters and log, and their busy signal locks the menus and image rows.
 * ShutdownPages stops a page's worker before the page is replaced or the window closes.
 */
#include "ui/MainWindow.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <QAction>
#include <QActionGroup>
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
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "config/cfgword/ConfigModelFactory.h"
#include "config/job/ExportPackage.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/HostName.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "platform/StopSignals.h"
#include "ui/BankPageView.h"
#include "ui/CountersView.h"
#include "ui/GuiThread.h"
#include "ui/IcpPageView.h"
#include "ui/OtpPageView.h"
#include "ui/RecordsTally.h"
#include "ui/RunLogPane.h"
#include "ui/VerdictPanel.h"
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

// `slot` must be 0 to 3; the titles follow the slot order in which the image rows are built.
const char* SlotTitle(int slot) {
    static constexpr const char* kTitles[] = {"APROM File", "LDROM File", "SPI Flash File",
                                              "Data Flash File"};
    return kTitles[slot];
}

// The name a dialog gave, with `extension` added when it has none.
std::string WithExtension(const QString& path, const char* extension) {
    std::string name = path.toStdString();
    // Only a name without a suffix gets one: "job" becomes "job.ini", while "job.txt" stays as it
    // is.
    if (QFileInfo(path).suffix().isEmpty())
        name += extension;
    return name;
}

// The chip a project file names (its chip series picks its Recent submenu).
std::string ProjectChip(const std::string& path) {
    // The chip name comes from the CHIP_INFO section of the project file, empty when the key is
    // absent.
    return platform::PrivateProfile::GetString("CHIP_INFO", "Chip_Name", "", path);
}

}  // namespace

std::string WriterPageName(WriterPage page) {
    // Bank pages are named after their variant, so kBankU812 gives "Bank " followed by the name of
    // kU812.
    if (auto variant = BankVariantOf(page))
        return std::string("Bank ") + BankPageVariantName(*variant);
    switch (page) {
        case WriterPage::kIcp:
            return "ICP";
        case WriterPage::kOtpUsb:
            return "OTP/USB";
        default:
            return "None";
    }
}

MainWindow::MainWindow(AppContext& ctx, I_Prompt& prompt, UserProfile profile, int writerUi,
                       IRunTally* tally, QWidget* parent)
    : QMainWindow(parent),
      ctx_(ctx),
      prompt_(prompt),
      profile_(std::move(profile)),
      writerUi_(writerUi) {
    // Without a tally from the caller, the window makes and owns a RecordsTally; recordsTally_ is
    // set only in that case, and MakePageRecords links run records to counts only when it is set.
    if (!tally) {
        auto own = std::make_unique<RecordsTally>();
        recordsTally_ = own.get();
        ownTally_ = std::move(own);
        tally = ownTally_.get();
    }
    tally_ = tally;
    // The session text joins host name, process id and start time in milliseconds, so two windows
    // on one host get different sessions.
    session_ =
        StrFormat("%s %d %lld", platform::HostName().c_str(), static_cast<int>(::getpid()),
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count()));
    const UiSettings& settings = ctx_.settings;
    setWindowTitle(QString::fromStdString(
        StrFormat("%s - V%s", settings.Paths.exeStem.c_str(), settings.Version.c_str())));

    // The chip of the settings, else the first of the list.
    job_.words = settings.ConfigWords;
    // When the settings name no current chip, the default chip is unknown and the list is empty,
    // job_.chip keeps its default value.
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

    // The stack holds one page widget at a time; RebuildPage removes the old one and adds the new
    // one.
    pages_ = new QStackedWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(chipBox);
    layout->addWidget(BuildImageRows());
    layout->addWidget(pages_, 1);

    // The job and the page scroll when the screen is too small for them; the
    // verdict, the counters and the run log stand beside them, always in view.
    jobArea_ = new QScrollArea(this);
    jobArea_->setWidgetResizable(true);
    jobArea_->setFrameShape(QFrame::NoFrame);
    jobArea_->setWidget(central);
    auto* side = new QWidget(this);
    verdict_ = new VerdictPanel(side);
    counters_ = new CountersView(*tally_, side);
    // Resetting the counts always asks first, with No as the default answer.
    counters_->confirmReset = [this] {
        return prompt_.AskYesNo("Reset the passed and failed counts of this page?", false);
    };
    runLog_ = new RunLogPane(side);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(4, 4, 4, 4);
    sideLayout->addWidget(verdict_);
    sideLayout->addWidget(counters_);
    sideLayout->addWidget(runLog_, 1);
    side->setMinimumWidth(300);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    // Neither side can be collapsed to nothing, and any extra width goes three parts to the job
    // area for each part to the side.
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(jobArea_);
    splitter->addWidget(side);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    // Menus come before ShowJob because ShowChip ticks the chip's entry from chipActions_, which
    // BuildChipMenu fills; the image rows already exist for ShowImage, and the page is built last.
    BuildMenus();
    SyncSettings();
    ShowJob();
    RebuildPage();
}

MainWindow::~MainWindow() {
    // Pages stop before the window's members go, so no page worker is left running against a
    // window being torn down; the file watchers stop after them.
    ShutdownPages();
    for (ImageRow& row : rows_)
        if (row.watch)
            row.watch->Stop();
}

// ---- menus ----

void MainWindow::BuildMenus() {
    const UiSettings& settings = ctx_.settings;
    QMenu* file = menuBar()->addMenu(tr("&File"));
    // A cancelled dialog gives an empty path, and then nothing is loaded.
    QAction* load = file->addAction(tr("Load..."), this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("Load"), QString(), "Ini Files (*.ini)");
        if (!path.isEmpty())
            LoadProjectFile(path.toStdString());
    });
    load->setShortcut(QKeySequence::Open);
    QAction* save = file->addAction(tr("Save..."), this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, tr("Save"), QString(), "Ini Files (*.ini)");
        if (!path.isEmpty())
            SaveProjectFile(WithExtension(path, ".ini"));
    });
    save->setShortcut(QKeySequence::Save);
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
        if (path.isEmpty())
            return;
        // Where to keep the job: its project file, with its images beside it.
        // Without a choice it is a quick import into the import folder, which
        // the next import empties.
        const QString keep = QFileDialog::getSaveFileName(this, tr("Keep the imported job as"),
                                                          QString(), "Ini Files (*.ini)");
        ImportFrom(path.toStdString(),
                   keep.isEmpty() ? std::string() : WithExtension(keep, ".ini"));
    });
    // Export and Import appear only when the settings turn them on, and Select Writer only in mode
    // 1.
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
    chipActions_.clear();
    // The old group goes with the old entries, which clear() has already removed; a new group ties
    // the new actions together.
    delete chipGroup_;
    // The current chip is ticked: one at most.
    chipGroup_ = new QActionGroup(this);
    // ExclusiveOptional lets every entry be unticked, which ShowChip needs when the job's chip has
    // no menu entry.
    chipGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    const auto& menus = ChipSeriesMenus();
    const auto byMenu = ChipsBySeriesMenu(ctx_.chips);
    size_t entries = 0;
    // Only the series menus that the supported series allow are added; a series without chips
    // stays visible but disabled.
    for (size_t index : OfferedChipSeriesMenus(ctx_.settings.SupportSeries)) {
        QMenu* series = chipMenu_->addMenu(menus[index].title);
        for (const ChipConfigInfo* chip : byMenu[index]) {
            const std::string name = chip->ChipName;
            QAction* action = series->addAction(QString::fromStdString(name), this,
                                                [this, name] { SelectChip(name); });
            action->setCheckable(true);
            chipGroup_->addAction(action);
            chipActions_.emplace(name, action);
            ++entries;
        }
        series->setEnabled(!byMenu[index].empty());
    }
    // The error is shown only when chips are known but none of them landed in an offered series
    // menu.
    if (entries == 0 && !ctx_.chips.empty())
        Message("Menu for chip maybe wrong", PromptIcon::Error);
}

void MainWindow::BuildRecentMenu() {
    recentMenu_->clear();
    const auto& menus = ChipSeriesMenus();
    // Indexed by the series-menu index that ChipSeriesMenuOf returns, the same index the offered
    // menus use.
    std::array<std::vector<std::string>, 16> bySeries;
    // Walking backwards lists the newest first; a project whose chip is unknown or has no series
    // menu gets no entry.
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
    // The submenu is disabled when no related tool was found.
    tools->setEnabled(!tools->actions().isEmpty());
    help->addAction(tr("Program Folder"), this, [this] {
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QString::fromStdString(ctx_.settings.Paths.exeFolder)));
    });
    help->addAction(tr("View Help"), this, [this] {
        // The document depends on the mode, the UI style and the active page; an empty name does
        // nothing.
        const std::string document =
            HelpDocument(ctx_.settings.Mode, ctx_.settings.UIStyle, activePage_);
        if (document.empty())
            return;
        const std::string path = ctx_.settings.Paths.exeFolder + "/" + document;
        if (platform::FileExists(path))  // a missing document: nothing happens
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    });
    QMenu* firmware = help->addMenu(tr("ICP Firmware Check"));
    // Both entries run the same check.
    firmware->addAction(tr("Normal Version"), this, [this] { CheckFirmware(); });
    firmware->addAction(tr("Factory Version"), this, [this] { CheckFirmware(); });
    // Shown only in mode 1, and only when the settings turn the firmware check on.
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
    // Each slot takes two grid rows: the tick box, the file list and the browse button on the
    // first, and the watcher's info text across the file and button columns on the second.
    for (int slot = 0; slot < 4; ++slot) {
        ImageRow& row = rows_[slot];
        row.use = new QCheckBox(SlotTitle(slot), box);
        row.files = new QComboBox(box);
        row.files->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        row.files->setMinimumContentsLength(30);
        row.browse = new QPushButton("...", box);
        row.browse->setMaximumWidth(40);
        // The button shows "..."; an assistive tool and the tooltip name it.
        row.browse->setAccessibleName(QStringLiteral("Choose ") + SlotTitle(slot));
        row.browse->setToolTip(QStringLiteral("Choose the ") + SlotTitle(slot));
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
        // Index 0 is already the file in use, so only another entry is made current, which moves
        // it to the top of the list.
        connect(row.files, QOverload<int>::of(&QComboBox::activated), this, [this, s](int index) {
            if (index > 0 && index < static_cast<int>(job_.images[s].files.size()))
                SetImageFile(s, job_.images[s].files[index]);
        });
        connect(row.use, &QCheckBox::toggled, this, [this, s](bool on) { SetImageEnabled(s, on); });
        // The watcher's text is copied into a QString and set on the label through OnGuiThread, so
        // only the GUI thread touches the label.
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
    // With the list [a, b, c] and b chosen, erase gives [a, c] and insert gives [b, a, c]; a
    // longer list is then cut to its first kJobFileListLength entries.
    image.files.erase(std::remove(image.files.begin(), image.files.end(), path), image.files.end());
    image.files.insert(image.files.begin(), path);
    if (image.files.size() > kJobFileListLength)
        image.files.resize(kJobFileListLength);
    // Choosing a file also ticks its row, even when it was unticked.
    image.enabled = true;
    if (slot == kSlotFlash) {
        // Only the flash image can change the chip: ChangeSpeechChipNameFromObj may set job_.chip
        // from the file, and the package label shows what it reports.
        const ObjChipChange change = ChangeSpeechChipNameFromObj(path, ctx_.chips, job_.chip);
        if (!change.message.empty())
            Message(change.message, PromptIcon::Error);
        package_->setText(QString::fromStdString(change.packageLabel));
    }
    SyncSettings();
    ShowJob();
    // A new image may name another chip, and the chip picks the page.
    RebuildPage();
    JobChanged();
}

void MainWindow::SetImageEnabled(ImageSlot slot, bool enabled) {
    // A repeated value does nothing, so the verdict and page status are cleared only on a real
    // change.
    if (job_.images[slot].enabled == enabled)
        return;
    job_.images[slot].enabled = enabled;
    SyncSettings();
    JobChanged();
}

// ---- chip and job ----

bool MainWindow::SelectChip(const std::string& name) {
    // On failure the error is shown and no settings copy, repaint or page rebuild follows.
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
    JobChanged();
    return true;
}

void MainWindow::SyncSettings() {
    UiSettings& s = ctx_.settings;
    // Pages get a pointer to these settings, so they see a job change only after this copy.
    s.CurrentChip = job_.chip;
    s.ConfigWords = job_.words;
    for (int slot = 0; slot < 4; ++slot) {
        s.ImagePath[slot] = job_.images[slot].current();
        // A slot counts as in use only when ticked and with a file, so a ticked row with an empty
        // list gives 0.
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
    // The chip's entry is ticked; when the chip has none, any ticked entry is unticked so the menu
    // names no other chip.
    if (QAction* current = chipAction(job_.chip.ChipName))
        current->setChecked(true);
    else if (QAction* checked = chipGroup_ ? chipGroup_->checkedAction() : nullptr)
        checked->setChecked(false);
}

QAction* MainWindow::chipAction(const std::string& name) const {
    const auto it = chipActions_.find(name);
    return it == chipActions_.end() ? nullptr : it->second;
}

QString MainWindow::wordsText() const {
    // No configuration model for the chip's series leaves the label empty; otherwise the model's
    // name, a colon and each word follow, so a two-word model shows "name: w0 w1".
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
        // Signals are blocked while the row is refilled, so setting the tick here does not call
        // back into SetImageEnabled.
        const QSignalBlocker a(row.use);
        const QSignalBlocker b(row.files);
        row.use->setChecked(image.enabled);
        row.files->clear();
        for (const std::string& f : image.files)
            row.files->addItem(QString::fromStdString(f));
        row.files->setCurrentIndex(image.files.empty() ? -1 : 0);
    }
    // The info line is cleared and the watcher restarted on the current file, tagged with the
    // slot, and the watcher fills the line again; with no file the watcher stops and the line
    // stays empty.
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
    // The list is saved to the profile at once and the Recent menu is rebuilt from it.
    recent_ = AddRecentFile(recent_, path);
    profile_.SaveRecentFiles(recent_);
    BuildRecentMenu();
}

bool MainWindow::LoadProjectFile(const std::string& path) {
    // LoadProject fills job_; the project joins Recent only after the job is shown and the page
    // rebuilt.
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
    JobChanged();
    AddRecent(path);
    return true;
}

bool MainWindow::SaveProjectFile(const std::string& path) {
    // The warning is shown before any error, so both reach the operator when a save fails.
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
    // One message serves both outcomes: the success text or the failure's own text.
    Message(r.ok ? kExportSuccessText : r.text, r.ok ? PromptIcon::Information : PromptIcon::Error);
    return r.ok;
}

bool MainWindow::ImportFrom(const std::string& path, const std::string& keepAs) {
    // Without a keep path the job is unpacked into the import folder and does not join Recent;
    // with one it is kept at that project path, which does join Recent.
    const ImportResult r = keepAs.empty()
                               ? ImportAll(path, ctx_.settings.Paths.importFolder, ctx_.chips, job_)
                               : ImportJob(path, keepAs, ctx_.chips, job_);
    if (!r.ok) {
        Message(r.text, PromptIcon::Error);
        return false;
    }
    if (!r.warning.empty())
        Message(r.warning, PromptIcon::Exclamation);
    if (!keepAs.empty())
        AddRecent(keepAs);
    SyncSettings();
    ShowJob();
    RebuildPage();
    JobChanged();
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
    // kWriterNone keeps the present writer choice, but the "don't ask" answer is still stored and
    // the page is still rebuilt.
    if (writerUi != CDlgWriterSelect::kWriterNone)
        writerUi_ = writerUi;
    // The chip is selected again and the page built anew for the choice.
    SelectChip(job_.chip.ChipName);
    // SelectChip may already have rebuilt the page when the choice changes its kind; the forced
    // rebuild makes a new page even when the kind stays.
    RebuildPage(true);
}

void MainWindow::RebuildPage(bool anew) {
    const WriterPage page = ActiveWriterPage(ctx_.settings.Mode, writerUi_, job_.chip.SeriesEnum);
    // Nothing happens when the same page kind is already shown and no rebuild is forced; a chip
    // switch within one Bank variant keeps the page, and SelectChip then passes the chip on
    // through ChipChanged.
    if (page == activePage_ && pageWidget_ && !anew)
        return;
    // The old worker stops before its widget is deleted and before pageRecords_ is replaced,
    // because env.witness points at the records object.
    ShutdownPages();
    if (pageWidget_) {
        pages_->removeWidget(pageWidget_);
        delete pageWidget_;
        pageWidget_ = nullptr;
        // The view pointers named the deleted widget, so they are cleared with it.
        icpView_ = nullptr;
        otpView_ = nullptr;
        bankView_ = nullptr;
    }
    // The old page's worker has stopped: its witness goes with it.
    pageRecords_ = MakePageRecords(page);
    activePage_ = page;
    if (page == WriterPage::kIcp) {
        IcpPageEnvironment env;
        env.buses = ctx_.buses;
        env.settings = &ctx_.settings;
        env.chips = &ctx_.chips;
        env.prompt = &prompt_;
        env.witness = pageRecords_.get();
        // The ICP page reads the images and configuration bytes through FillRunOptions when a run
        // starts, so later job changes still reach it.
        icpView_ = new IcpPageView(
            env, [this](IcpRunOptions& o) { FillRunOptions(o); }, pages_);
        icpView_->onBusy = [this](bool busy) { SetBusy(busy); };
        ConnectFeed(icpView_->runFeed);
        pageWidget_ = icpView_;
    } else if (page == WriterPage::kOtpUsb) {
        OtpPageEnvironment env;
        env.programFolder = ctx_.settings.Paths.exeFolder;
        const std::string& temp = ctx_.settings.Paths.tempFolder;
        // Without a temporary folder the OTP page gets an empty work folder; otherwise
        // "OTP_Writer" is appended directly to the folder path.
        env.workFolder = temp.empty() ? std::string() : temp + "OTP_Writer";
        env.usbDeviceId = profile_.UsbWriterDeviceId();
        env.settings = &ctx_.settings;
        env.prompt = &prompt_;
        env.witness = pageRecords_.get();
        otpView_ = new OtpPageView(env, pages_);
        otpView_->onBusy = [this](bool busy) { SetBusy(busy); };
        ConnectFeed(otpView_->runFeed);
        pageWidget_ = otpView_;
    } else if (auto variant = BankVariantOf(page)) {
        BankPageEnvironment env;
        env.settings = &ctx_.settings;
        env.chips = &ctx_.chips;
        env.buses = ctx_.buses;
        env.prompt = &prompt_;
        env.witness = pageRecords_.get();
        bankView_ = new BankPageView(*variant, env, pages_);
        // The Bank page reports whether its controls are enabled, the opposite of busy.
        bankView_->onControlsEnabled = [this](bool enabled) { SetBusy(!enabled); };
        // The editor writes the settings' words; the job keeps them from now on.
        bankView_->onConfigurationChanged = [this] {
            job_.words = ctx_.settings.ConfigWords;
            ShowChip();
            JobChanged();
        };
        ConnectFeed(bankView_->runFeed);
        // The new Bank page is told the chip at once, so its SPI Flash fields match the chip.
        bankView_->ChipChanged(job_.chip.ChipName);
        pageWidget_ = bankView_;
    } else {
        // Without a page, the stack shows a note: in mode 1 it points to Select Writer, and
        // otherwise it says the chip has no page.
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
    // A fresh page has no run, so a run flag left by the old page is cleared and the verdict goes
    // back to idle.
    runInProgress_ = false;
    counters_->SetPage(WriterPageName(page));
    verdict_->ShowIdle();
    // Tab goes from the file choice straight to Start.
    QPushButton* start = icpView_    ? icpView_->startButton()
                         : otpView_  ? otpView_->startButton()
                         : bankView_ ? bankView_->startButton()
                                     : nullptr;
    // The last visible browse button in slot order; in mode 1 only the flash and SPI flash rows
    // can qualify.
    QWidget* lastFile = nullptr;
    for (const ImageRow& row : rows_)
        if (!row.browse->isHidden())
            lastFile = row.browse;
    if (start && lastFile)
        QWidget::setTabOrder(lastFile, start);
}

std::unique_ptr<RunRecording> MainWindow::MakePageRecords(WriterPage page) {
    // Records belong to this window's session and the page's name; with the window's own tally
    // they also read that page's counts and add to them.
    auto records = std::make_unique<RunRecording>(ctx_.settings);
    const std::string name = WriterPageName(page);
    if (RecordsTally* tally = recordsTally_)
        records->ForWindow(
            session_, name, [tally, name] { return tally->Since(name); },
            [tally, name](const records::RunCounts& counts) { tally->Counted(name, counts); });
    else
        records->ForWindow(session_, name);
    return records;
}

void MainWindow::ConnectFeed(RunFeed& feed) {
    // The feed drives the window: a start marks the log, each line goes to the log, and the end
    // sets the verdict and the counters.
    feed.started = [this] { RunStarted(); };
    feed.line = [this](const std::string& line) { runLog_->AddLine(line); };
    feed.ended = [this](bool passed, const std::string& text) { RunEnded(passed, text); };
}

void MainWindow::RunStarted() {
    // The pass flag is cleared when a run starts, so a run stopped before its end counts as not
    // passed when the window closes.
    runInProgress_ = true;
    lastRunPassed_ = false;
    verdict_->ShowRunning();
    const std::string file = job_.images[kSlotFlash].current();
    runLog_->Mark("Start: " + WriterPageName(activePage_) + ", " + job_.chip.ChipName +
                  (file.empty() ? std::string() : ", " + file));
}

void MainWindow::RunEnded(bool passed, const std::string& text) {
    runInProgress_ = false;
    lastRunPassed_ = passed;
    verdict_->ShowVerdict(passed, QString::fromStdString(text), QDateTime::currentDateTime());
    // Each ended run adds one to the counters, passed or failed.
    counters_->Count(passed);
    runLog_->Mark(passed ? "PASS" : "FAIL");
}

void MainWindow::JobChanged() {
    // Any job change makes an earlier verdict and page status stale.
    verdict_->ShowIdle();
    if (icpView_)
        icpView_->ClearStatus();
    if (otpView_)
        otpView_->ClearStatus();
    if (bankView_)
        bankView_->ClearStatus();
}

void MainWindow::ShutdownPages() {
    // Each view's Shutdown keeps GUI events serviced while it waits, so a run that ends during the
    // wait still reaches RunEnded.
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
    // A flag is 1 only when the row is ticked and has a file, and the path is passed even when the
    // flag is 0.
    o.FlashFileEnabled = flash.enabled && !flash.current().empty() ? 1 : 0;
    o.FlashFilePath = flash.current();
    o.SPIFlashFileEnabled = spi.enabled && !spi.current().empty() ? 1 : 0;
    o.SPIFlashFilePath = spi.current();
    // Only the U812 configuration bytes go to the ICP run.
    o.UserConfigLow = job_.words.U812.Bytes;
    o.MiddleDataDirectory = ctx_.settings.Paths.storeFolder;
}

void MainWindow::CheckFirmware() {
    // Without an ICP page the menu entry does nothing.
    if (icpView_)
        icpView_->CheckFirmware();
}

void MainWindow::SetBusy(bool busy) {
    busy_ = busy;
    // While a writer works the job stays as the run took it.
    menuBar()->setEnabled(!busy);
    // The whole menu bar, the counters' reset button and the image rows are locked during a run;
    // the page's own controls are left to the page.
    counters_->resetButton()->setEnabled(!busy);
    for (ImageRow& row : rows_)
        for (QWidget* w : std::initializer_list<QWidget*>{row.use, row.files, row.browse})
            w->setEnabled(!busy);
}

std::string MainWindow::CloseDuringRunQuestion() const {
    // The OTP page ends its run through the writer program, so its question differs from the one
    // that warns of a half-written chip.
    if (activePage_ == WriterPage::kOtpUsb)
        return "A run is in progress. The window closes when the writer program has ended it.\n"
               "Close anyway?";
    return std::string(
               "A run is in progress. Closing now stops it after the block it is "
               "writing, and ") +
           (bankView_ ? "the writer's storage" : "the chip") +
           " is left half written.\nClose anyway?";
}

std::string MainWindow::HalfWrittenText() const {
    if (bankView_)
        return "The run was stopped before its end: the writer's storage is half written. Press "
               "Start again before the writer programs any chip.";
    return "The run was stopped before its end: the chip is half written. Program it again "
           "before it leaves the bench.";
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A stop signal closes the window without questions (nobody may be
    // there to answer); the run then ends as the signal says.
    const bool signalled = platform::StopSignals::Received() != 0;
    if (runInProgress_ && !signalled && !prompt_.AskYesNo(CloseDuringRunQuestion(), false)) {
        event->ignore();
        return;
    }
    // Read before ShutdownPages, during which RunEnded may clear runInProgress_ and set
    // lastRunPassed_.
    const bool stopping = runInProgress_;
    // A run in progress ends after its current block; the window keeps its
    // events serviced while it waits, so the run's end reaches the verdict.
    ShutdownPages();
    // The warning is given only when a run was going on and did not end as passed; with a signal
    // it is only logged.
    if (stopping && !lastRunPassed_) {
        GetLogger()->Log("%s", kLogError, HalfWrittenText().c_str());
        if (!signalled)
            Message(HalfWrittenText(), PromptIcon::Exclamation);
    }
    event->accept();
}

}  // namespace bw::ui
