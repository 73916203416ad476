#pragma once
// The view of the OTP/USB writer page: dongle and board labels, the mode and
// its option boxes, Start, progress and status. It owns the page object and
// observes it like the ICP view (queued onto the GUI thread; busy/free and
// the end of a run make the worker wait until handled).
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/RunArea.h"
#include "workflows/PageObserver.h"
#include "workflows/tools/DialogWriterForOTPWriter.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace bw::ui {

class OtpPageView : public PageViewBase {
public:
    explicit OtpPageView(OtpPageEnvironment env, QWidget* parent = nullptr);
    ~OtpPageView() override;

    CDialogWriterForOTPWriter& page() { return *page_; }
    bool Start();
    void Shutdown();

    void OnProgress(int percent) override;
    void OnDeviceStateChanged() override;
    void ClearStatus() override;

    QString statusText() const;
    QColor statusColour() const;
    QString dongleText() const;
    QString boardText() const;
    QString modeText() const;
    QPushButton* startButton() const { return start_; }
    QCheckBox* eraseBox() const { return erase_; }
    QCheckBox* downloadBox() const { return download_; }
    QCheckBox* verifyBox() const { return verify_; }

private:
    void RepaintStatus() override;
    std::string PageStatusText() const override;
    void RepaintDevice();
    void RepaintMode();
    void SetControlsBusy(bool busy) override;

    std::unique_ptr<CDialogWriterForOTPWriter> page_;
    bool busy_ = false;
    // The status text the job's change cleared; shown blank until it changes.
    std::optional<std::string> hiddenText_;
    bool startEnabled_ = true;

    QLabel* dongle_ = nullptr;
    QLabel* board_ = nullptr;
    QLabel* firmware_ = nullptr;
    QLabel* chip_ = nullptr;
    QRadioButton* online_ = nullptr;
    QRadioButton* offline_ = nullptr;
    QLabel* mode_ = nullptr;
    QCheckBox* blankCheck_ = nullptr;
    QCheckBox* erase_ = nullptr;
    QCheckBox* download_ = nullptr;
    QCheckBox* verify_ = nullptr;
    QCheckBox* lock_ = nullptr;
    QPushButton* start_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* status_ = nullptr;
    RunArea run_;
};

}  // namespace bw::ui
