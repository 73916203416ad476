#pragma once
// The main window: the chip (per series), the image files with their recent
// lists and file information lines, project files, export and import, the
// writer selection, related tools and help, and the writer page of the
// writer mode. It keeps the job (config/job) and hands it to the page; the
// pages do the device work on their own threads, so the window never waits
// for a run.
#include <QMainWindow>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/RunRecording.h"
#include "config/job/ProjectFile.h"
#include "config/job/UserProfile.h"
#include "platform/WatchFile.h"
#include "ui/RunTally.h"
#include "workflows/MainWindowTables.h"
#include "workflows/icp/IcpRunOptions.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace bw::ui {

class BankPageView;
class CountersView;
class IcpPageView;
class OtpPageView;
class RecordsTally;
class RunLogPane;
class VerdictPanel;
struct RunFeed;

// The name a page's runs are counted under ("ICP", "OTP/USB", "Bank U812", ...).
std::string WriterPageName(WriterPage page);

class MainWindow : public QMainWindow {
public:
    // `writerUi`: 1 the ICP writer page, 2 the OTP/USB writer page (writer
    // mode 1). `prompt` shows the window's messages and questions. `tally`
    // counts the runs (it must outlive the window); without one the window
    // counts its session's runs from the production records (RecordsTally).
    // Every run of a page is recorded as a run of this window session.
    MainWindow(AppContext& ctx, I_Prompt& prompt, UserProfile profile, int writerUi,
               IRunTally* tally = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- menu handlers (the menus ask for the file first) ----
    bool SelectChip(const std::string& name);
    bool LoadProjectFile(const std::string& path);
    bool SaveProjectFile(const std::string& path);
    bool ExportTo(const std::string& path);
    // `keepAs` empty: a quick import into the import folder (emptied by the
    // next import); else the job is kept as that project file, its images
    // in the folder beside it.
    bool ImportFrom(const std::string& path, const std::string& keepAs = "");
    void SetImageFile(ImageSlot slot, const std::string& path);
    void SetImageEnabled(ImageSlot slot, bool enabled);
    // File > Select Writer with the choice already made (the menu shows the
    // dialog): stores it and rebuilds the page.
    void ApplyWriterSelection(int writerUi, bool dontAsk);
    void CheckFirmware();

    const Job& job() const { return job_; }
    int writerUi() const { return writerUi_; }
    WriterPage activePage() const { return activePage_; }
    IcpPageView* icpView() const { return icpView_; }
    OtpPageView* otpView() const { return otpView_; }
    BankPageView* bankView() const { return bankView_; }
    QMenu* chipMenu() const { return chipMenu_; }
    // The Chip menu's entry of a chip (null when it has none).
    QAction* chipAction(const std::string& name) const;
    QPushButton* browseButton(ImageSlot slot) const { return rows_[slot].browse; }
    VerdictPanel* verdictPanel() const { return verdict_; }
    CountersView* counters() const { return counters_; }
    RunLogPane* runLog() const { return runLog_; }
    QScrollArea* jobArea() const { return jobArea_; }
    // A run Start began has not ended yet.
    bool runInProgress() const { return runInProgress_; }
    QMenu* recentMenu() const { return recentMenu_; }
    QString chipText() const;
    QString wordsText() const;
    QString packageText() const;
    QString fileInfoText(ImageSlot slot) const;
    const std::vector<std::string>& recentFiles() const { return recent_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct ImageRow {
        QCheckBox* use = nullptr;
        QComboBox* files = nullptr;
        QPushButton* browse = nullptr;
        QLabel* info = nullptr;
        std::unique_ptr<platform::CWatchFile> watch;
    };

    void BuildMenus();
    void BuildChipMenu();
    void BuildRecentMenu();
    void BuildHelpMenu(QMenu* help);
    QWidget* BuildImageRows();
    void ShowJob();
    void ShowChip();
    void ShowImage(ImageSlot slot);
    void SyncSettings();
    // Builds the page of the writer mode, writer and chip when it is not the
    // one shown (`anew`: in any case).
    void RebuildPage(bool anew = false);
    void ShutdownPages();
    // The records of the runs of `page` (its page's witness).
    std::unique_ptr<RunRecording> MakePageRecords(WriterPage page);
    void SetBusy(bool busy);
    // The job changed: the last verdict no longer speaks of it.
    void JobChanged();
    void ConnectFeed(RunFeed& feed);
    void RunStarted();
    void RunEnded(bool passed, const std::string& text);
    // What closing during a run means for the page's writer.
    std::string CloseDuringRunQuestion() const;
    std::string HalfWrittenText() const;
    void AddRecent(const std::string& path);
    void FillRunOptions(IcpRunOptions& options) const;
    void AskSelectWriter();
    void RunRelatedTool(const std::string& program);
    void Message(const std::string& text, PromptIcon icon);

    AppContext& ctx_;
    I_Prompt& prompt_;
    UserProfile profile_;
    int writerUi_;
    WriterPage activePage_ = WriterPage::kNone;
    Job job_;
    std::vector<std::string> recent_;
    bool busy_ = false;
    bool runInProgress_ = false;
    bool lastRunPassed_ = false;
    std::unique_ptr<IRunTally> ownTally_;
    IRunTally* tally_ = nullptr;
    RecordsTally* recordsTally_ = nullptr;  // the own tally, reading the records
    // This start of the window, as its runs are recorded.
    std::string session_;
    // The witness of the page shown; it outlives the page's worker.
    std::unique_ptr<RunRecording> pageRecords_;

    QLabel* chip_ = nullptr;
    QLabel* words_ = nullptr;
    QLabel* package_ = nullptr;
    std::array<ImageRow, 4> rows_;
    QStackedWidget* pages_ = nullptr;
    QWidget* pageWidget_ = nullptr;
    IcpPageView* icpView_ = nullptr;
    OtpPageView* otpView_ = nullptr;
    BankPageView* bankView_ = nullptr;
    QMenu* chipMenu_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QActionGroup* chipGroup_ = nullptr;
    std::map<std::string, QAction*> chipActions_;
    QScrollArea* jobArea_ = nullptr;
    VerdictPanel* verdict_ = nullptr;
    CountersView* counters_ = nullptr;
    RunLogPane* runLog_ = nullptr;
};

}  // namespace bw::ui
