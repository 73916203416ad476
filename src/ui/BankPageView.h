#pragma once
// The view of a Bank writer page (all four variants over one frame): it owns
// the page object, shows what the page reports (connection and the writer's
// labels, status in its colour with the percent text, progress, the CRC
// summary of the second page) and turns its controls into page commands:
// the check boxes, Start, the firmware question, the read-back of the first
// and U812 pages, the power actions and the Enable Lock question of the OTP
// page, and the configuration editor of the chip's family. The page calls
// the view from its worker thread; every call is queued onto the GUI thread,
// and the two the page sends (controls enabled, process ended) make the
// worker wait until they were handled. The view never waits for the worker
// except when it shuts the page down, and then keeps events serviced.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/RunArea.h"
#include "workflows/bank/BankPageFrame.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace bw::ui {

enum class BankPageVariant { kSonaric1, kSonaric2, kU812, kOtp };

// "Sonaric1", "Sonaric2", "U812", "OTP": the page's name in texts and pictures.
const char* BankPageVariantName(BankPageVariant variant);

class BankPageView : public QWidget, public IBankPageObserver {
public:
    // `env.observer` is set to this view, console mode off.
    BankPageView(BankPageVariant variant, BankPageEnvironment env, QWidget* parent = nullptr);
    ~BankPageView() override;

    BankPageVariant variant() const { return variant_; }
    CBankPageFrame& page() { return *page_; }

    // The main window's chip changed (the SPI Flash fields follow it).
    void ChipChanged(const std::string& chipName);
    // The buttons' actions (Upload asks for the file first; here it is given).
    // Start: true when the download was queued (the writer was connected).
    bool Start();
    void StartUpload(const std::string& path);
    void CheckFirmware();
    void RunPowerAction();
    // Opens the configuration editor of the current chip's family (modal).
    void EditConfiguration();
    // Stops the page's worker while keeping the GUI thread's events
    // serviced; a process in progress ends after the piece it is moving.
    // Safe to call twice.
    void Shutdown();
    // The job changed: the status line shows nothing until the page shows a
    // new text.
    void ClearStatus();
    // A run Start began has not ended yet.
    bool runActive() const { return runActive_; }
    // The runs Start begins, for the window's verdict, counters and log.
    RunFeed runFeed;

    // Called on the GUI thread when the page enables/disables the controls
    // and when a process ended (its result).
    std::function<void(bool enabled)> onControlsEnabled;
    std::function<void(bool success)> onProcessEnded;
    // Called on the GUI thread after the configuration editor stored new
    // words into the settings.
    std::function<void()> onConfigurationChanged;
    // Asks a Yes/No question with a title ("Firmware Update"); a message box
    // unless replaced (scripts and tests answer it themselves).
    std::function<bool(const QString& title, const QString& text)> askYesNo;
    // Every position the progress bar was given, in order (for checks).
    const std::vector<int>& progressHistory() const { return progressHistory_; }

    // IBankPageObserver (worker thread).
    void FirmwarePrompt(uint32_t currentVersion, uint32_t newVersion) override;
    void ProgressChanged(int percent) override;
    void StatusChanged(const BankPageStatus& status) override;
    void ConnectionChecked(const BankPageStatus& status, bool connected) override;
    void ControlsEnabled(bool enabled) override;
    void ProcessEnded(bool success, const std::string& crcSummary) override;
    void Note(const std::string& text) override;

    // What the view shows (for checks and pictures).
    QString statusText() const;
    QColor statusColour() const;
    QString connectionText() const;
    QString labelsText() const;
    QString crcText() const;
    bool crcShown() const;

    QCheckBox* eraseBox() const { return erase_; }
    QCheckBox* downloadBox() const { return download_; }
    QCheckBox* verifyBox() const { return verify_; }
    QCheckBox* storeBox() const { return store_; }
    QCheckBox* programConfigBox() const { return programConfig_; }
    QCheckBox* enableLockBox() const { return enableLock_; }
    QComboBox* powerActions() const { return power_; }
    QPushButton* startButton() const { return area_.start; }
    QLineEdit* uploadSizeEdit() const { return uploadSize_; }
    QLineEdit* uploadStartEdit() const { return uploadStart_; }
    QRadioButton* uploadSecondFlash() const { return uploadSecond_; }

private:
    void ShowStatus(const BankPageStatus& status);
    void ShowConnection(bool connected);
    void EndRun(bool passed);
    void SetControlsEnabled(bool enabled);
    void TakeFields();
    void AskUploadFile();

    BankPageVariant variant_;
    UiSettings* settings_;
    I_Prompt* prompt_;
    std::unique_ptr<CBankPageFrame> page_;
    std::vector<int> progressHistory_;
    bool runActive_ = false;
    bool runBegun_ = false;  // the download took the controls
    uint64_t loggedSerial_ = 0;
    // The serial of the status the job's change cleared (none: 0).
    uint64_t hiddenSerial_ = 0;

    QLabel* connection_ = nullptr;
    QLabel* labels_ = nullptr;
    QLabel* series_ = nullptr;
    QLabel* note_ = nullptr;
    QCheckBox* erase_ = nullptr;
    QCheckBox* download_ = nullptr;
    QCheckBox* verify_ = nullptr;
    QCheckBox* store_ = nullptr;
    QCheckBox* programConfig_ = nullptr;
    QLabel* openDirectory_ = nullptr;
    QLineEdit* spiId_ = nullptr;
    QLineEdit* spiSize_ = nullptr;
    QWidget* spiFields_ = nullptr;
    QCheckBox* enableLock_ = nullptr;
    QComboBox* power_ = nullptr;
    QPushButton* runAction_ = nullptr;
    QRadioButton* uploadFirst_ = nullptr;
    QRadioButton* uploadSecond_ = nullptr;
    QLineEdit* uploadStart_ = nullptr;
    QLineEdit* uploadSize_ = nullptr;
    QPushButton* upload_ = nullptr;
    QPushButton* firmware_ = nullptr;
    QPushButton* config_ = nullptr;
    RunArea area_;
    QPlainTextEdit* crc_ = nullptr;
};

}  // namespace bw::ui
