/*
 * Runs the OTP/USB writer page on a worker thread. The worker calls WorkerStep again and again;
 * each step either polls the writer programs through DeviceCheck every kPollIntervalMs or performs
 * the run that Start queued. DeviceCheck stores the dongle and board flags under the display lock,
 * and Display, ModeView and Start read them back under that same lock. Run and DeviceCheck both
 * take the device lock, so a poll and a run never overlap. During a run the drivers call back into
 * ShowText, ShowResult, SetPercent and ShowProgress, which update the status state and forward it
 * to the console or the observer.
 */
#include "workflows/tools/DialogWriterForOTPWriter.h"

#include <chrono>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"

namespace bw {
namespace {

// Text reported when either timed lock cannot be taken within kLockWaitMs.
constexpr const char* kBusyText = "Already other process access";
// Console lines end with CR LF.
constexpr const char* kNewLine = "\r\n";

// Page notification codes a view acts on.
constexpr int kNotifyProgress = 1;
// Status repaints follow ShowText, ShowResult and ShowProgress, and device changes follow each
// completed DeviceCheck. Controls carry 0 when a run starts and 1 when it ends.
constexpr int kNotifyStatus = 2;
constexpr int kNotifyDevice = 3;
constexpr int kNotifyControls = 4;

}  // namespace

// The members are initialised in declaration order, so env_ is ready before both drivers are built
// from it. The tool-exists flags are read only here.
CDialogWriterForOTPWriter::CDialogWriterForOTPWriter(OtpPageEnvironment env)
    : env_(std::move(env)),
      otp_(env_.programFolder, env_.workFolder),
      usb_(env_.programFolder, env_.usbDeviceId),
      otpExists_(otp_.ToolExists()),
      usbExists_(usb_.ToolExists()) {
    // The drivers send their text, result and progress reports through this object's
    // I_ConsoleOTPWriterMsgHandler overrides.
    otp_.SetHandler(this);
    usb_.SetHandler(this);
}

// The worker's step captures this, so the worker is stopped and released before the members it
// uses are destroyed.
CDialogWriterForOTPWriter::~CDialogWriterForOTPWriter() {
    StopWorker();
}

// Output goes only to the console; with no console function the text is dropped.
void CDialogWriterForOTPWriter::Write(const std::string& text) const {
    if (env_.console)
        env_.console(text);
}

// The observer is called only outside console mode and only when one is set; unknown codes are
// ignored.
void CDialogWriterForOTPWriter::Notify(int code, int value) {
    IPageObserver* o = env_.observer;
    if (!o || env_.console)
        return;
    switch (code) {
        case kNotifyProgress:
            o->OnProgress(value);
            break;
        case kNotifyStatus:
            o->OnStatusRepaint();
            break;
        case kNotifyDevice:
            o->OnDeviceStateChanged();
            break;
        case kNotifyControls:
            // A value of 0 (run start) reports the controls busy, and 1 (run end) releases them.
            o->OnControlsBusy(value == 0);
            break;
        default:
            break;
    }
}

// Returns 0 and leaves the stored state unchanged when the device lock is held by a run or another
// poll, or when the display lock is busy after the drivers have answered.
int CDialogWriterForOTPWriter::DeviceCheck() {
    std::unique_lock<platform::TimedLock> device(deviceLock_, std::defer_lock);
    auto busy = [this] {
        Write(StrFormat("%s %s. %s", "Error:", kBusyText, kNewLine));
        GetLogger()->Log("%s, %s", kLogError, "CDialogWriterForOTPWriter::DeviceCheck", kBusyText);
        return 0;
    };
    if (!device.try_lock_for(std::chrono::milliseconds(kLockWaitMs)))
        return busy();
    // The writer programs run without the display lock: the window reads the
    // display while a poll goes on and must not wait for a program to end.
    int dongleConnected = 0;
    // These start at zero or empty, so a program that is absent reports nothing connected.
    int usbFound = 0;
    int boardPresent = 0;
    long long offlineLock = 0;
    std::string version;
    std::string chipName;
    if (otpExists_)
        otp_.GetDeviceInfo(dongleConnected, boardPresent, version, chipName, offlineLock);
    // The USB program is asked only when the OTP program found neither a dongle nor a board.
    if (dongleConnected == 0 && boardPresent == 0 && usbExists_)
        usb_.GetDeviceInfo(usbFound, boardPresent);
    {
        std::unique_lock<platform::TimedLock> display(displayLock_, std::defer_lock);
        if (!display.try_lock_for(std::chrono::milliseconds(kLockWaitMs)))
            return busy();
        // All six fields are stored together under the display lock, so a reader never sees values
        // from two different polls.
        dongleConnected_ = dongleConnected;
        usbFound_ = usbFound;
        boardPresent_ = boardPresent;
        offlineLock_ = offlineLock;
        version_ = version;
        chipName_ = chipName;
    }
    // Example: OTP 0, USB 1, board 1 gives "Device Valid", "Dongle Connect. ChipBoard Connect."
    // and a return of 1. With board 0 it gives "Invalid" and 0.
    const bool dongle = dongleConnected == 1 || usbFound == 1;
    const bool board = boardPresent == 1;
    Notify(kNotifyDevice, 0);
    Write(StrFormat("%s Device %s. %s", "Information:", dongle && board ? "Valid" : "Invalid",
                    kNewLine));
    Write(StrFormat("%s Dongle %s. ChipBoard %s.%s", "Information:",
                    dongle ? "Connect" : "Disconnect", board ? "Connect" : "Disconnect", kNewLine));
    return dongle && board ? 1 : 0;
}

// When the display lock is busy, the default display is returned: empty labels and both colours
// kStatusColourFail.
OtpDeviceDisplay CDialogWriterForOTPWriter::Display() const {
    OtpDeviceDisplay d;
    std::unique_lock<platform::TimedLock> display(displayLock_, std::defer_lock);
    if (!display.try_lock_for(std::chrono::milliseconds(kLockWaitMs)))
        return d;
    // When both dongle flags are 1, the OTP dongle is the one named in the label.
    if (dongleConnected_ == 1)
        d.dongleLabel = StrFormat("OTP Dongle-%s", "Connect");
    else if (usbFound_ == 1)
        d.dongleLabel = StrFormat("USB Dongle-%s", "Connect");
    else
        d.dongleLabel = StrFormat("Dongle-%s", "Disconnect");
    d.dongleColour = dongleConnected_ == 1 || usbFound_ == 1 ? kStatusColourOk : kStatusColourFail;
    d.boardLabel = StrFormat("Chip Board-%s", boardPresent_ == 1 ? "Connect" : "Disconnect");
    d.boardColour = boardPresent_ == 1 ? kStatusColourOk : kStatusColourFail;
    if (dongleConnected_ == 1 && !version_.empty())
        d.firmwareLabel = StrFormat("Firmware Version: %s", version_.c_str());
    // The chip name is shown only when the settings ask for board detection; with no settings it
    // is never shown.
    const bool askChipName = env_.settings && env_.settings->DetectBoardInfo != 0;
    if (dongleConnected_ == 1 && boardPresent_ == 1 && !chipName_.empty() && askChipName)
        d.chipLabel = StrFormat("Chip Name: %s", chipName_.c_str());
    return d;
}

// When the display lock is busy, usb stays false and the OTP layout is used.
OtpModeView CDialogWriterForOTPWriter::ModeView() const {
    OtpModeView v;
    const bool online = mode_ == kModeOnline;
    v.modeLabel = online ? "Online Mode" : "Offline Mode";
    // The fields are shown, enabled and cleared. "shown" is visible and usable; "hiddenCleared" is
    // hidden, enabled and unticked.
    const BoxView shown{true, true, false};
    const BoxView hiddenCleared{false, true, true};
    bool usb = false;
    {
        std::unique_lock<platform::TimedLock> display(displayLock_, std::defer_lock);
        if (display.try_lock_for(std::chrono::milliseconds(kLockWaitMs)))
            usb = usbFound_ == 1;
    }
    // USB online offers erase, download and verify. USB offline hides, disables and clears every
    // box and disables Start. OTP online offers blank check, download, verify and lock, and OTP
    // offline drops blank check as well.
    if (usb) {
        if (online) {
            v.erase = v.download = v.verify = shown;
            v.lock = v.blankCheck = hiddenCleared;
        } else {
            v.modeLabel = "Offline Mode(Not Support)";
            const BoxView off{false, false, true};
            v.blankCheck = v.erase = v.download = v.verify = v.lock = off;
            v.startEnabled = false;
        }
    } else if (online) {
        v.erase = hiddenCleared;
        v.blankCheck = v.download = v.verify = v.lock = shown;
    } else {
        v.erase = hiddenCleared;
        v.download = v.verify = v.lock = shown;
        v.blankCheck = hiddenCleared;
    }
    return v;
}

// A busy display lock counts as not allowed.
bool CDialogWriterForOTPWriter::Start(const OtpBoxes& boxes) {
    bool allowed = false;
    {
        std::unique_lock<platform::TimedLock> display(displayLock_, std::defer_lock);
        if (display.try_lock_for(std::chrono::milliseconds(kLockWaitMs))) {
            const bool board = boardPresent_ == 1;
            const bool otp = dongleConnected_ == 1;
            // A USB dongle with a board may run in either mode. An OTP dongle needs a board online
            // but not offline. Example: offline, dongleConnected_ 1 and boardPresent_ 0 is
            // allowed.
            allowed = (usbFound_ == 1 && board) || (mode_ == kModeOnline && otp && board) ||
                      (mode_ == kModeOffline && otp);
        }
    }
    if (!allowed) {
        if (env_.prompt)
            env_.prompt->Message("Please check device and board exists.", PromptIcon::Stop);
        return false;
    }
    // The boxes are kept for the worker's Run. Only erase, download and verify are written to the
    // settings.
    boxes_ = boxes;
    if (env_.settings) {
        env_.settings->Erase = boxes.erase ? 1 : 0;
        env_.settings->Download = boxes.download ? 1 : 0;
        env_.settings->Verify = boxes.verify ? 1 : 0;
    }
    {
        std::lock_guard<std::mutex> g(statusMutex_);
        status_.clear();
    }
    // The command is set last, so the worker sees kCmdRun only after the boxes are stored.
    command_ = kCmdRun;
    return true;
}

// The device lock is held for the whole run, so no poll calls the writer programs meanwhile.
int CDialogWriterForOTPWriter::Run() {
    std::unique_lock<platform::TimedLock> device(deviceLock_, std::defer_lock);
    if (!device.try_lock_for(std::chrono::milliseconds(kLockWaitMs))) {
        ShowResult(kStatusColourFail, kBusyText);
        // A run refused at once ends like any other, so a view waiting for
        // its end is not left waiting.
        if (env_.observer && !env_.console)
            env_.observer->OnProcessEnded(0);
        return 0;
    }
    // Every path that got the lock reports the controls busy here and releases them at the end.
    Notify(kNotifyControls, 0);
    const std::string file = env_.settings ? env_.settings->ImagePath[kSlotFlash] : std::string();
    std::string text;
    int result = 0;
    IRunWitness* witness = env_.witness;
    std::string error;
    RunRequest request;
    // The request is "USB" only when the USB dongle is found and no OTP dongle is, the same
    // priority RunWriterProgram uses.
    request.kind = usbFound_ == 1 && dongleConnected_ != 1 ? "USB" : "OTP";
    request.chip = env_.settings ? env_.settings->CurrentChip.ChipName : std::string();
    // Example: blank check and verify ticked give "blank,verify"; with nothing ticked the field
    // stays empty.
    for (const auto& [on, word] : {std::pair<bool, const char*>{boxes_.blankCheck, "blank"},
                                   {boxes_.erase, "erase"},
                                   {boxes_.download, "program"},
                                   {boxes_.verify, "verify"},
                                   {boxes_.lock, "lock"}}) {
        if (on)
            request.operations += (request.operations.empty() ? "" : ",") + std::string(word);
    }
    request.job = JobOfFiles({file});
    // When the witness refuses, its error becomes the text and the result stays 0.
    if (witness && !witness->RunBegins(request, &error)) {
        // The run is not begun: the writer program is not started.
        text = error;
    } else {
        ReportWriter();
        uint64_t size = 0;
        uint32_t crc = 0;
        // The image size and CRC are reported only when there is a witness and FileCrc32 succeeds.
        if (witness && FileCrc32(file, &size, &crc))
            witness->ImageWritten("Object File", file, size, crc);
        result = RunWriterProgram(text);
        // A failed run counts as stopped when a stop signal has been received.
        const bool stopped = result != 1 && platform::StopSignals::Received() != 0;
        // If the witness fails to close the run, even a success becomes a failure, with the
        // witness's error as the text.
        if (witness && !witness->RunEnds(result == 1, stopped, result == 1 ? "" : text, &error)) {
            text = error;
            result = 0;
        }
    }
    ShowText(text);
    // The one-second pause separates the plain text line from the coloured result that follows.
    platform::Clock::Sleep(1000);
    ShowResult(result == 1 ? kStatusColourOk : kStatusColourFail, text);
    Notify(kNotifyControls, 1);
    if (env_.observer && !env_.console)
        env_.observer->OnProcessEnded(result);
    return result;
}

// With an OTP dongle, the writer is named with the firmware version from the last poll. Otherwise
// it is the USB writer, named by its device id with no version.
void CDialogWriterForOTPWriter::ReportWriter() {
    WriterIdentity writer;
    if (dongleConnected_ == 1) {
        writer = {"OTP writer", "OTPWriter", version_};
    } else {
        writer = {"USB writer", "device " + usb_.DeviceId(), ""};
    }
    const std::string line = WriterLineText(writer);
    if (env_.console)
        Write(StrFormat("%s %s %s", "Information:", line.c_str(), kNewLine));
    else if (env_.observer)
        env_.observer->OnStatusText(line, true);
    if (env_.witness)
        env_.witness->WriterOpened(writer);
}

// Chooses the program from the last poll's flags. An online OTP dongle runs the OTP operation with
// blank check, download, verify and lock. An offline OTP dongle runs the SPI operation without
// blank check. A USB dongle processes the file with erase, download and verify. With nothing
// found, the result is 0 with a hint text.
int CDialogWriterForOTPWriter::RunWriterProgram(std::string& text) {
    const std::string file = env_.settings ? env_.settings->ImagePath[kSlotFlash] : std::string();
    int result = 0;
    std::string error;
    if (dongleConnected_ == 1 && mode_ == kModeOnline) {
        result = otp_.RunOTPOperation(boxes_.blankCheck, boxes_.download, boxes_.verify,
                                      boxes_.lock, file, error);
        text = result == 1 ? "OTP online work successfully" : "OTP online work unsuccessfully";
    } else if (dongleConnected_ == 1) {
        result = otp_.RunSPIOperation(boxes_.download, boxes_.verify, boxes_.lock, file, error);
        text = result == 1 ? "OTP offline work successfully" : "OTP offline work unsuccessfully";
    } else if (usbFound_ == 1) {
        // The USB driver is called only for an existing file; otherwise result stays 0.
        if (platform::FileExists(file)) {
            result = usb_.ProcessFile(file, boxes_.erase, boxes_.download, boxes_.verify);
            text = StrFormat("process file %s", result == 1 ? "successfully" : "unsuccessfully");
            error = usb_.lastError();
        } else {
            text = "File is not exist, process unsuccessfully";
        }
    } else {
        text = "Please check device and board exists.";
    }
    // On failure, a driver error, when there is one, replaces the generic text.
    if (result != 1 && !error.empty())
        text = error;
    return result;
}

void CDialogWriterForOTPWriter::WorkerStep() {
    const int command = command_;
    if (command == kCmdRun) {
        // The command returns to polling before the run, so a Start made during the run stays
        // queued for the next step instead of being overwritten.
        command_ = kCmdPoll;  // polling resumes after the run
        Run();
        // The cleared time point makes the next step poll at once, which refreshes the device
        // state after the run.
        nextPoll_ = {};
        return;
    }
    // With kCmdIdle the step neither runs nor polls; it only pauses.
    if (command == kCmdPoll) {
        auto now = std::chrono::steady_clock::now();
        if (now >= nextPoll_) {
            DeviceCheck();
            nextPoll_ = now + std::chrono::milliseconds(kPollIntervalMs);
        }
    }
    // A short look-out for a Start between polls. Real time, not the scaled
    // clock: scaled away it would spin; a stop cuts it short.
    if (worker_)
        worker_->PauseUnlessStopped(std::chrono::milliseconds(kCommandLookMs));
}

// When a worker is already running, nothing new is created.
bool CDialogWriterForOTPWriter::StartWorker() {
    if (worker_ && worker_->IsRunning())
        return true;
    worker_ = std::make_unique<CManageThread>([this] { WorkerStep(); });
    // The worker repeats its step until stopped: it polls between runs and
    // takes up every Start, not only the first thing it finds.
    const uint32_t loop = 1;
    worker_->SetLoop(&loop);
    return worker_->Start();
}

// Without a worker this does nothing. After the stop the worker is released, so StartWorker can
// create a fresh one.
void CDialogWriterForOTPWriter::StopWorker(const CManageThread::PumpHook& pump) {
    if (worker_) {
        worker_->Stop(pump);
        worker_.reset();
    }
}

// The text is copied under the mutex because the drivers' callbacks replace it from the worker.
std::string CDialogWriterForOTPWriter::statusText() const {
    std::lock_guard<std::mutex> g(statusMutex_);
    return status_;
}

// Example: percent_ 42 gives "42 %".
std::string CDialogWriterForOTPWriter::percentText() const {
    return StrFormat("%d %%", percent_.load());
}

// The text becomes the status, goes to the console, and reaches the observer as a non-error line
// when not empty.
void CDialogWriterForOTPWriter::ShowText(const std::string& text) {
    {
        std::lock_guard<std::mutex> g(statusMutex_);
        status_ = text;
    }
    Write(StrFormat("%s %s %s", "Information:", text.c_str(), kNewLine));
    if (env_.observer && !env_.console && !text.empty())
        env_.observer->OnStatusText(text, true);
    Notify(kNotifyStatus, 0);
}

// The colour chooses the "Error:" or "Information:" prefix and the observer's success flag. Empty
// text keeps the previous status.
void CDialogWriterForOTPWriter::ShowResult(uint32_t colour, const std::string& text) {
    statusColour_ = colour;
    {
        std::lock_guard<std::mutex> g(statusMutex_);
        if (!text.empty())
            status_ = text;
    }
    Write(StrFormat("%s %s %s", colour == kStatusColourFail ? "Error:" : "Information:",
                    text.c_str(), kNewLine));
    if (env_.observer && !env_.console && !text.empty())
        env_.observer->OnStatusText(text, colour != kStatusColourFail);
    Notify(kNotifyStatus, 0);
}

// A repeated percent is dropped, so each change is written and notified once.
void CDialogWriterForOTPWriter::SetPercent(int percent) {
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    percent_ = percent;
    Write(StrFormat("%s %s %s", "Progress:", percentText().c_str(), kNewLine));
    Notify(kNotifyProgress, percent);
}

// Showing progress resets lastPercent_ to -1, so a first percent equal to the previous run's last
// value is still reported.
void CDialogWriterForOTPWriter::ShowProgress(int show) {
    showPercent_ = show == 1;
    if (show == 1)
        lastPercent_ = -1;
    Notify(kNotifyStatus, 0);
}

}  // namespace bw
