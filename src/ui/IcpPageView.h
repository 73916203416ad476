#pragma once
// The view of the ICP writer page: it owns the page object, shows what the
// page reports (device and board state, firmware, status in its colour,
// progress) and turns the buttons into page commands. The page calls it from
// its worker thread; every call is queued onto the GUI thread, and the two
// the page "sends" (controls busy/free, process ended) make the worker wait
// until they were handled. The view never waits for the worker except when
// it shuts the page down, and then keeps the event queue serviced.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/RunArea.h"
#include "workflows/PageObserver.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace bw::ui {

class IcpPageView : public PageViewBase {
public:
    // `env.observer` is set to this view. `fillJob` adds what the main window
    // holds to the options of a run (image files, configuration bytes).
    IcpPageView(IcpPageEnvironment env, std::function<void(IcpRunOptions&)> fillJob,
                QWidget* parent = nullptr);
    ~IcpPageView() override;

    CDialogWriterForU812ICPWriter& page() { return *page_; }

    // Asked before a run that would only erase the chip (no image ticked
    // for Download or Verify).
    static constexpr const char* kEraseOnlyQuestion =
        "No image is ticked for Download or Verify: this run only erases the chip.\n"
        "Erase the chip?";
    // Start with nothing ticked that the run would do.
    static constexpr const char* kNothingToDoText =
        "Nothing to do: tick Erase, or Download or Verify with an image.";

    // The buttons' actions (the Upload button asks for the file first).
    // Start: 1 when the run was queued.
    void Test();
    int Start();
    void StartUpload(const std::string& path);
    // The firmware check of the Help menu.
    void CheckFirmware();
    // Stops the page's worker (a run ends at its next step) while keeping
    // the GUI thread's events serviced. Safe to call twice.
    void Shutdown();

    // Every position the progress bar was given, in order (for checks).
    const std::vector<int>& progressHistory() const { return progressHistory_; }

    // The rest of IPageObserver (worker thread).
    void OnProgress(int percent) override;
    void OnDeviceStateChanged() override;
    void ClearStatus() override;

    // What the view shows (for checks and screenshots).
    QString statusText() const;
    QColor statusColour() const;
    QString dongleText() const;
    QString boardText() const;
    bool progressShown() const;

    // The controls a test or a script sets.
    QCheckBox* eraseBox() const { return erase_; }
    QCheckBox* downloadBox() const { return download_; }
    QCheckBox* verifyBox() const { return verify_; }
    QPushButton* startButton() const { return start_; }
    QCheckBox* increaseBox() const { return increase_; }
    QCheckBox* fromRecordsBox() const { return fromRecords_; }
    QLineEdit* increaseFromEdit() const { return increaseFrom_; }
    QLineEdit* increaseAddressEdit() const { return increaseAddress_; }
    QLineEdit* uploadSizeEdit() const { return uploadSize_; }
    QLineEdit* uploadStartEdit() const { return uploadStart_; }

private:
    IcpRunOptions ReadOptions() const;
    void RepaintStatus() override;
    std::string PageStatusText() const override;
    void RepaintDevice();
    void SetControlsBusy(bool busy) override;
    void AskUploadFile();

    std::function<void(IcpRunOptions&)> fillJob_;
    const UiSettings* settings_;
    I_Prompt* prompt_;
    // The status text the job's change cleared; shown blank until it changes.
    std::optional<std::string> hiddenText_;
    std::unique_ptr<CDialogWriterForU812ICPWriter> page_;
    std::vector<int> progressHistory_;
    uint32_t shownBoardSize_ = 0;
    bool everChecked_ = false;

    QLabel* mode_ = nullptr;
    QLabel* dongle_ = nullptr;
    QLabel* board_ = nullptr;
    QLabel* firmware_ = nullptr;
    QLabel* boardInfo_ = nullptr;
    QLabel* lock_ = nullptr;
    QCheckBox* erase_ = nullptr;
    QCheckBox* download_ = nullptr;
    QCheckBox* verify_ = nullptr;
    QCheckBox* store_ = nullptr;
    QCheckBox* limit_ = nullptr;
    QLineEdit* limitCount_ = nullptr;
    QCheckBox* increase_ = nullptr;
    QCheckBox* fromRecords_ = nullptr;
    QLineEdit* increaseFrom_ = nullptr;
    QLineEdit* increaseAddress_ = nullptr;
    QLabel* openDirectory_ = nullptr;
    QRadioButton* uploadFirst_ = nullptr;
    QRadioButton* uploadSecond_ = nullptr;
    QLineEdit* uploadSize_ = nullptr;
    QLineEdit* uploadStart_ = nullptr;
    QPushButton* upload_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* test_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* status_ = nullptr;
    RunArea run_;
};

}  // namespace bw::ui
