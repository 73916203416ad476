#pragma once
// The OTP/USB writer page as a plain object: polls the OTP writer program
// (and, when no OTP dongle answers, the USB writer program) for the device
// state, keeps the display state a view shows (labels, colours, which option
// boxes are shown, cleared, enabled), decides whether a run may start, runs
// it on its worker and receives the drivers' reports (I_ConsoleOTPWriterMsgHandler).
//
// Threads: the worker runs DeviceCheck and the runs; the display lock guards
// the device flags and texts that Display() reads from the view's thread; the
// device lock serialises polls and runs (both taken with a 2000 ms limit, else
// "Already other process access"). In console mode (a console function is
// set) the page prints its own lines and has no observer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "config/UiSettings.h"
#include "log/Prompt.h"
#include "platform/TimedLock.h"
#include "workflows/ManageThread.h"
#include "workflows/PageObserver.h"
#include "workflows/RunWitness.h"
#include "writers/tools/OTPWriterCmd.h"
#include "writers/tools/USBWriterCmd.h"

namespace bw {

struct OtpPageEnvironment {
    std::string programFolder;  // the station folder
    std::string workFolder;     // the OTP writer program's packing folder
    std::string usbDeviceId;    // the stored USB writer device id
    UiSettings* settings = nullptr;
    I_Prompt* prompt = nullptr;
    IPageObserver* observer = nullptr;
    ConsoleTextFn console;  // set: console mode
    // Told about every run for the production records; none: no records.
    IRunWitness* witness = nullptr;
};

// The five option boxes of the page.
struct OtpBoxes {
    bool blankCheck = false;
    bool erase = false;
    bool download = false;
    bool verify = false;
    bool lock = false;
    bool operator==(const OtpBoxes&) const = default;
};

// One box as the view shows it.
struct BoxView {
    bool shown = true;
    bool enabled = true;
    bool cleared = false;  // the view unticks it
    bool operator==(const BoxView&) const = default;
};

struct OtpModeView {
    std::string modeLabel;
    BoxView blankCheck, erase, download, verify, lock;
    bool startEnabled = true;
};

// What the device display (page notification code 3) shows.
struct OtpDeviceDisplay {
    std::string dongleLabel;
    uint32_t dongleColour = kStatusColourFail;
    std::string boardLabel;
    uint32_t boardColour = kStatusColourFail;
    std::string firmwareLabel;
    std::string chipLabel;
};

class CDialogWriterForOTPWriter : public I_ConsoleOTPWriterMsgHandler {
public:
    enum Command : int { kCmdIdle = 0, kCmdPoll = 1, kCmdRun = 2 };
    enum Mode : int { kModeOnline = 0, kModeOffline = 1 };
    static constexpr uint32_t kPollIntervalMs = 2000;
    static constexpr uint32_t kLockWaitMs = 2000;
    // How often the idle worker looks for a queued Start between polls.
    static constexpr uint32_t kCommandLookMs = 50;

    explicit CDialogWriterForOTPWriter(OtpPageEnvironment env);
    ~CDialogWriterForOTPWriter() override;

    // One device poll. 1 when a dongle (OTP or USB) and a chip board were found.
    int DeviceCheck();
    OtpDeviceDisplay Display() const;
    OtpModeView ModeView() const;
    void SetMode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }

    // The Start button: false (with the stop-icon message) when the devices
    // do not allow a run; otherwise stores the boxes and queues a run.
    bool Start(const OtpBoxes& boxes);
    // The run of a queued Start (worker command 2). 1 on success.
    int Run();

    // The worker: polls every 2000 ms and runs queued Starts.
    bool StartWorker();
    // Stops the worker after what it is doing; `pump` services the caller's
    // event queue meanwhile (a window waiting for its own worker).
    void StopWorker(const CManageThread::PumpHook& pump = {});
    void SetPendingCommand(int command) { command_ = command; }

    // Status as the view shows it.
    std::string statusText() const;
    uint32_t statusColour() const { return statusColour_; }
    std::string percentText() const;
    bool showPercent() const { return showPercent_; }
    const OtpBoxes& boxes() const { return boxes_; }

    // I_ConsoleOTPWriterMsgHandler.
    void ShowText(const std::string& text) override;
    void ShowResult(uint32_t colour, const std::string& text) override;
    void SetPercent(int percent) override;
    void ShowProgress(int show) override;

    COTPWriterCmd& otpDriver() { return otp_; }
    CUSBWriterCmd& usbDriver() { return usb_; }

private:
    void WorkerStep();
    // The run between its witness's beginning and end (device lock held).
    int RunWriterProgram(std::string& text);
    // The writer program's writer, named before the run (Information line)
    // and told to the witness.
    void ReportWriter();
    void Write(const std::string& text) const;
    void Notify(int code, int value);
    bool UsbWriter() const { return usbFound_ == 1; }

    OtpPageEnvironment env_;
    COTPWriterCmd otp_;
    CUSBWriterCmd usb_;
    bool otpExists_;
    bool usbExists_;

    mutable platform::TimedLock displayLock_;
    platform::TimedLock deviceLock_;
    int dongleConnected_ = 0;
    int usbFound_ = 0;
    int boardPresent_ = 0;
    long long offlineLock_ = 0;
    std::string version_;
    std::string chipName_;

    std::atomic<int> mode_{kModeOnline};
    std::atomic<int> command_{kCmdPoll};
    OtpBoxes boxes_;

    mutable std::mutex statusMutex_;
    std::string status_;
    std::atomic<uint32_t> statusColour_{kStatusColourOk};
    std::atomic<int> percent_{0};
    std::atomic<int> lastPercent_{-1};
    std::atomic<bool> showPercent_{false};

    std::unique_ptr<CManageThread> worker_;
    std::chrono::steady_clock::time_point nextPoll_{};
};

}  // namespace bw
