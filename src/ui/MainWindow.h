#pragma once
// The main window: the chip (per series), the image files with their recent
// lists and file information lines, project files, export and import, the
// writer selection, related tools and help, and the writer page of the
// writer mode. It keeps the job (config/job) and hands it to the page; the
// pages do the device work on their own threads, so the window never waits
// for a run.
#include <QMainWindow>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "config/job/ProjectFile.h"
#include "config/job/UserProfile.h"
#include "platform/WatchFile.h"
#include "workflows/MainWindowTables.h"
#include "workflows/icp/IcpRunOptions.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace bw::ui {

class BankPageView;
class IcpPageView;
class OtpPageView;

class MainWindow : public QMainWindow {
public:
    // `writerUi`: 1 the ICP writer page, 2 the OTP/USB writer page (writer
    // mode 1). `prompt` shows the window's messages and questions.
    MainWindow(AppContext& ctx, I_Prompt& prompt, UserProfile profile, int writerUi,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- menu handlers (the menus ask for the file first) ----
    bool SelectChip(const std::string& name);
    bool LoadProjectFile(const std::string& path);
    bool SaveProjectFile(const std::string& path);
    bool ExportTo(const std::string& path);
    bool ImportFrom(const std::string& path);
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
    void SetBusy(bool busy);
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
};

}  // namespace bw::ui
