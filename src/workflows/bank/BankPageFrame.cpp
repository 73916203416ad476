/*
 * Provides the shared machinery of a Bank writer page. A worker loop takes one command at a time
 * from an atomic command word and dispatches it through RunCommand. A timed page lock keeps
 * processes from running at the same time, and a status line is reported to the observer. Start
 * queues the download only after a connection check has found the writer; CheckConnection probes
 * it through the page's OpenWriter, ReadWriterLabels and CloseWriter. RunWriterProcess wraps each
 * process in lock, BeginProcess, the optional witness record, open writer, body, close writer and
 * EndProcess. Status fields sit under statusMutex_ and check boxes under fieldsMutex_; observers
 * are called only after the mutex is released.
 */
#include "workflows/bank/BankPageFrame.h"

#include <algorithm>
#include <thread>

#include "log/StrFormat.h"
#include "platform/Clock.h"
#include "platform/StopSignals.h"

namespace bw {

using platform::Clock;

// When the environment brings no logger, the process logger from GetLogger is used, so log_ is set
// for the page's whole life.
CBankPageFrame::CBankPageFrame(BankPageEnvironment environment, const char* className)
    : env_(std::move(environment)),
      log_(env_.log ? env_.log : std::shared_ptr<I_KaLog>(GetLogger())),
      className_(className) {
    // The worker calls WorkerStep on every turn of its loop; each turn either waits while idle or
    // runs one queued command.
    worker_.SetCallable([this] { WorkerStep(); });
    const uint32_t loop = 1;
    worker_.SetLoop(&loop);
}

// By the time this runs the derived part is already destroyed, so a derived page stops the worker
// in its own destructor first.
CBankPageFrame::~CBankPageFrame() {
    worker_.Stop();
}

// ------------------------------------------------------------- page operations

void CBankPageFrame::OnInitDialog(bool startWorker) {
    // Reads the *Enabled fields that StoreCheckBoxes writes, so the boxes come back as the last
    // Start left them.
    const UiSettings& s = *env_.settings;
    {
        std::lock_guard<std::mutex> hold(fieldsMutex_);
        boxes_.wholeChipErase = s.EraseEnabled != 0;
        boxes_.download = s.ProgramEnabled != 0;
        boxes_.verify = s.VerifyEnabled != 0;
        boxes_.storeMiddleData = s.StoreMiddleData != 0;
        boxes_.programConfig = s.ProgramConfig != 0;
    }
    if (startWorker)
        StartWorker();
}

// Reads a different set of fields (Erase, Download, Verify, Store) than OnInitDialog does; only
// ProgramConfig is common to both.
void CBankPageFrame::ApplyCheckBoxSettings() {
    const UiSettings& s = *env_.settings;
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    boxes_.wholeChipErase = s.Erase != 0;
    boxes_.download = s.Download != 0;
    boxes_.verify = s.Verify != 0;
    boxes_.storeMiddleData = s.Store != 0;
    boxes_.programConfig = s.ProgramConfig != 0;
}

// While disconnected, Start only queues a check and returns false, so the operator must press
// Start again once the check succeeds. Otherwise the boxes and fields are in place before the
// command word is set, because the worker may take the command at once.
bool CBankPageFrame::Start() {
    if (!connected_.load()) {
        QueueCommand(kCheckConnection);
        env_.prompt->Message(kNotConnectedText, PromptIcon::Exclamation);
        return false;
    }
    StoreCheckBoxes();
    TakeStartFields();
    QueueCommand(kDownload);
    return true;
}

void CBankPageFrame::StoreCheckBoxes() {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    UiSettings& s = *env_.settings;
    s.EraseEnabled = boxes_.wholeChipErase;
    s.ProgramEnabled = boxes_.download;
    s.VerifyEnabled = boxes_.verify;
    s.StoreMiddleData = boxes_.storeMiddleData;
    s.ProgramConfig = boxes_.programConfig;
}

// ------------------------------------------------------------- worker

bool CBankPageFrame::StartWorker() {
    return worker_.Start();
}

int CBankPageFrame::StopWorker(const CManageThread::PumpHook& pump) {
    return worker_.Stop(pump);
}

void CBankPageFrame::WorkerStep() {
    const uint32_t command = command_.load();
    if (command == kIdle) {
        // An idle pause; scaled time never turns it into a busy loop, and a
        // stop (a console run's end, a closing window) cuts it short.
        worker_.PauseUnlessStopped(Clock::Limit(kIdlePollMs));
        return;
    }
    // The command is taken before it runs: one queued meanwhile runs next,
    // a repeated request is merged.
    command_.store(kIdle);
    // An unknown command has already been cleared from the word, so it is logged and dropped, not
    // retried.
    if (!RunCommand(command))
        log_->Log("%s::WorkerStep:command %u is not offered by this page", kLogInfo, className_,
                  command);
}

// Clock::Limit scales the 2000 ms limit. On timeout the status turns red with kBusyText and
// lastResult becomes 0; callers must test owns_lock on the returned lock.
std::unique_lock<platform::TimedLock> CBankPageFrame::LockPage() {
    std::unique_lock<platform::TimedLock> hold(lock_, std::defer_lock);
    if (!hold.try_lock_for(Clock::Limit(kLockLimitMs))) {
        SetShowPercent(false);
        SetStatus(kBusyText, kStatusColourFail);
        lastResult_.store(0);
    }
    return hold;
}

int CBankPageFrame::CheckConnection() {
    // startBusy_ covers both the wait for the lock and the check, and it is cleared on either
    // exit.
    startBusy_.store(true);
    auto hold = LockPage();
    if (!hold.owns_lock()) {
        startBusy_.store(false);
        return 0;
    }
    const int result = CheckConnectionLocked();
    startBusy_.store(false);
    return result;
}

int CBankPageFrame::CheckConnectionLocked() {
    // The controls stay disabled for the whole check; every return path below enables them again.
    env_.observer->ControlsEnabled(false);
    SetStatus("Check Connection....", kStatusColourOk);
    const BankWriterProbe probe = ProbeWriter();
    if (!probe.found && probe.busy) {
        // A writer another run holds was waited for as long as the page
        // lock; it is left untouched.
        connected_.store(false);
        SetShowPercent(false);
        SetStatus(kBusyText, kStatusColourFail);
        log_->Log("%s::CheckConnection:%s", kLogInfo, className_, "Busy");
        env_.observer->ControlsEnabled(true);
        lastResult_.store(0);
        return 0;
    }
    connected_.store(probe.found);
    // A writer that opened but gave no version keeps the previous version number.
    if (probe.version)
        firmwareVersion_.store(*probe.version);
    {
        std::lock_guard<std::mutex> hold(statusMutex_);
        // All of these change under one lock with one serial bump. A failed probe has empty
        // labels, so the status text and labels_ are both cleared.
        status_.connectionText = probe.found ? "Connect" : "Disconnect";
        status_.colour = probe.found ? kStatusColourOk : kStatusColourFail;
        status_.text = probe.labels;
        status_.showPercent = false;
        labels_ = probe.found ? probe.labels : "";
        ++status_.serial;
    }
    // This outcome goes to the observer through ConnectionChecked, not StatusChanged.
    env_.observer->ConnectionChecked(status(), probe.found);
    if (!probe.note.empty())
        env_.observer->Note(probe.note);
    log_->Log("%s::CheckConnection:%s", kLogInfo, className_,
              probe.found ? "Connect" : "Disconnect");
    env_.observer->ControlsEnabled(true);
    lastResult_.store(probe.found ? 1 : 0);
    return probe.found ? 1 : 0;
}

bool CBankPageFrame::OpenForProcess() {
    if (OpenWriter() == 1)
        return true;
    // The failed open is logged as the OpenDevice step before the cause is sorted out.
    Step("OpenDevice", false);
    // A busy writer still exists, so the connected flag is kept and only the busy text is shown.
    if (WriterBusy()) {
        SetStatus(kBusyText, kStatusColourFail);
        return false;
    }
    SetStatus("Open Device Fail!!!", kStatusColourFail);
    // The writer is gone: what the last connection check showed of it
    // ("Connect", its firmware) no longer holds, and Start must check again.
    connected_.store(false);
    {
        std::lock_guard<std::mutex> hold(statusMutex_);
        status_.connectionText = "Disconnect";
        labels_.clear();
    }
    env_.observer->ConnectionChecked(status(), false);
    const std::string notFound = WriterNotFoundText();
    if (!notFound.empty())
        env_.observer->Note(notFound);
    return false;
}

bool CBankPageFrame::RunCommand(uint32_t command) {
    switch (command) {
        case kDownload:
            DoDownloadProcess();
            return true;
        case kCheckConnection:
            CheckConnection();
            return true;
        case kFirmwareCheck:
        case kFirmwareUpdate:
            // FirmwareOps is used here only to test whether the page offers firmware; without it
            // the command counts as unknown.
            if (!FirmwareOps())
                return false;
            if (command == kFirmwareCheck)
                CheckFirmwareProcess();
            else
                FirmwareUpdateProcess();
            return true;
        case kUpload:
            // StorageOps(1) likewise stands for whether the page has a read-back at all.
            if (!StorageOps(1))
                return false;
            UploadProcess();
            return true;
        default:
            return false;
    }
}

BankWriterProbe CBankPageFrame::ProbeWriter() {
    BankWriterProbe probe;
    probe.found = OpenWriter() == 1;
    // Busy is asked only after a failed open, and the not-found note is only filled in when the
    // writer is not busy.
    probe.busy = !probe.found && WriterBusy();
    if (!probe.found) {
        if (!probe.busy)
            probe.note = WriterNotFoundText();
        return probe;
    }
    ReadWriterLabels(probe);
    // The writer is closed only on the path where it was opened.
    CloseWriter();
    return probe;
}

void CBankPageFrame::BeginProcess(const char* name) {
    log_->Log("%s::%s:Start", kLogInfo, className_, name);
    env_.observer->ControlsEnabled(false);
    env_.observer->ProcessEnded(false, "");
    SetShowPercent(false);
    SetStatus("", kStatusColourOk);
    // With lastPercent_ at -1, the first Percent call of the new process, even Percent(0), is
    // published.
    ResetPercent();
}

int CBankPageFrame::EndProcess(const char* name, bool ok) {
    SetShowPercent(false);
    SetColour(ok ? kStatusColourOk : kStatusColourFail);
    // The result is in place before the controls come back, so a view that
    // takes their return as the end of the process reads this one.
    lastResult_.store(ok ? 1 : 0);
    env_.observer->ControlsEnabled(true);
    log_->Log("%s::%s:End %d", kLogInfo, className_, name, ok ? 1 : 0);
    return ok ? 1 : 0;
}

int CBankPageFrame::RunWriterProcess(const char* name, const std::function<bool()>& body,
                                     bool recorded) {
    auto hold = LockPage();
    // A lock timeout returns before BeginProcess, so the controls are never disabled and the busy
    // status from LockPage stays.
    if (!hold.owns_lock())
        return 0;
    BeginProcess(name);
    // The witness is used only for recorded processes and only when the environment has one.
    IRunWitness* witness = recorded ? env_.witness : nullptr;
    std::string error;
    if (witness && !witness->RunBegins(RunRequestOfJob(), &error)) {
        // Not recorded, not begun: the writer stays unopened.
        SetStatus(error, kStatusColourFail);
        log_->Log("%s::%s:%s", kLogError, className_, name, error.c_str());
        return EndProcess(name, false);
    }
    // The body runs only on an opened writer, and CloseWriter is called only in that case.
    bool ok = OpenForProcess();
    if (ok) {
        if (recorded) {
            const WriterIdentity writer = OpenWriterIdentity();
            env_.observer->Note(WriterLineText(writer));
            if (witness)
                witness->WriterOpened(writer);
        }
        ok = body();
        CloseWriter();
    }
    if (witness) {
        const BankPageStatus end = status();
        // A failed run counts as stopped when EndStep showed kStopText, a stop signal arrived, or
        // RequestStop was called.
        const bool stopped = !ok && (end.text == kStopText ||
                                     platform::StopSignals::Received() != 0 || StopRequested());
        // If the witness cannot record the end, even a successful body ends red with the witness's
        // error.
        if (!witness->RunEnds(ok, stopped, ok ? std::string() : end.text, &error)) {
            SetStatus(error, kStatusColourFail);
            log_->Log("%s::%s:%s", kLogError, className_, name, error.c_str());
            ok = false;
        }
    }
    return EndProcess(name, ok);
}

RunRequest CBankPageFrame::RunRequestOfJob() const {
    const UiSettings& s = *env_.settings;
    const CheckBoxes boxes = checkBoxes();
    std::string operations;
    // Operations are joined in this fixed order; with Erase and Verify ticked but not Download the
    // result is "erase,verify".
    for (const auto& [on, word] : {std::pair<bool, const char*>{boxes.wholeChipErase, "erase"},
                                   {boxes.download, "program"},
                                   {boxes.verify, "verify"}}) {
        if (!on)
            continue;
        if (!operations.empty())
            operations += ',';
        operations += word;
    }
    std::vector<std::string> files;
    // Each slot gets one entry, and an unused slot gets an empty string so that later slots keep
    // their positions.
    for (size_t slot = 0; slot < s.ImagePath.size(); ++slot)
        files.push_back(s.ImageInUse[slot] ? s.ImagePath[slot] : std::string());
    return {"Bank", s.CurrentChip.ChipName, operations, JobOfFiles(files)};
}

std::string ChipImageFiles(const UiSettings& s) {
    std::vector<std::string> files;
    // Only the APROM, LDROM and Data Flash slots are listed, in that order.
    for (int slot : {kSlotFlash, kSlotLdrom, kSlotDataFlash})
        files.push_back(s.ImageInUse[slot] ? s.ImagePath[slot] : std::string());
    return JobOfFiles(files);
}

void CBankPageFrame::ReportImage(const std::string& slot, const std::string& file,
                                 const std::vector<uint8_t>& bytes) {
    // The witness gets the image's size and its CRC-32 over exactly the bytes given; without a
    // witness nothing is reported.
    if (env_.witness)
        env_.witness->ImageWritten(slot, file, bytes.size(),
                                   ImageCrc32(bytes.data(), bytes.size()));
}

int CBankPageFrame::RunDownloadProcess(const std::function<bool()>& body) {
    return RunWriterProcess(
        "DoDownloadProcess",
        [this, &body] {
            // The boxes are read before the body runs, so the test below uses the settings the
            // download started with.
            const CheckBoxes boxes = checkBoxes();
            if (!body())
                return false;
            // With only Erase ticked, the body can succeed, but the run is still turned into a
            // failure below.
            if (boxes.download || boxes.verify)
                return true;
            // The line is appended to the body's last text, which stays visible above it.
            SetStatus(status().text + "\n" + kNothingWrittenText, kStatusColourFail);
            log_->Log("%s::DoDownloadProcess:%s", kLogInfo, className_, "Nothing written");
            return false;
        },
        true);
}

bool CBankPageFrame::EndStep(const char* name, bool ok, const std::string& text, bool pause) {
    Step(name, ok);
    // A step that a stop signal ended says so rather than naming a failure.
    const bool stopped = !ok && (platform::StopSignals::Received() != 0 || StopRequested());
    SetStatus(stopped ? kStopText : text, ok ? kStatusColourOk : kStatusColourFail);
    // The pause comes only after a successful step, so a failure ends the process without delay.
    if (ok && pause)
        StepPause();
    return ok;
}

bool CBankPageFrame::Step(const char* name, bool ok) {
    log_->Log("%s::%s:%s", kLogInfo, className_, name, ok ? "Success" : "Fail");
    return ok;
}

uint32_t CBankPageFrame::StepPauseMs() const {
    // Example: a station setting of 500 gives 200 and 0 gives no pause; without settings the pause
    // is 200 ms.
    const uint32_t station = env_.settings ? env_.settings->StepPauseMs : kStepPauseMs;
    return std::min(station, kStepPauseMs);
}

void CBankPageFrame::StepPause() const {
    Clock::Sleep(StepPauseMs());
}

// ------------------------------------------------------------- fields

CBankPageFrame::CheckBoxes CBankPageFrame::checkBoxes() const {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    return boxes_;
}

void CBankPageFrame::SetCheckBoxes(const CheckBoxes& boxes) {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    boxes_ = boxes;
}

BankPageStatus CBankPageFrame::status() const {
    std::lock_guard<std::mutex> hold(statusMutex_);
    return status_;
}

std::string CBankPageFrame::connectionLabels() const {
    std::lock_guard<std::mutex> hold(statusMutex_);
    return labels_;
}

// ------------------------------------------------------------- status

void CBankPageFrame::PublishStatus() {
    env_.observer->StatusChanged(status());
}

void CBankPageFrame::SetStatus(const std::string& text, uint32_t colour) {
    {
        std::lock_guard<std::mutex> hold(statusMutex_);
        status_.text = text;
        status_.colour = colour;
        ++status_.serial;
    }
    PublishStatus();
}

void CBankPageFrame::SetColour(uint32_t colour) {
    {
        std::lock_guard<std::mutex> hold(statusMutex_);
        // An unchanged colour returns without publishing; unlike SetStatus, this never bumps the
        // serial.
        if (status_.colour == colour)
            return;
        status_.colour = colour;
    }
    PublishStatus();
}

// Nothing is published here; ShowPercent or the next SetStatus makes the change visible.
void CBankPageFrame::SetShowPercent(bool show) {
    std::lock_guard<std::mutex> hold(statusMutex_);
    status_.showPercent = show;
}

void CBankPageFrame::ResetPercent() {
    std::lock_guard<std::mutex> hold(statusMutex_);
    lastPercent_ = -1;
}

void CBankPageFrame::Status(const std::string& text) {
    SetStatus(text, kStatusColourOk);
}

void CBankPageFrame::ShowPercent(bool show) {
    SetShowPercent(show);
    PublishStatus();
}

void CBankPageFrame::Percent(int percent) {
    {
        std::lock_guard<std::mutex> hold(statusMutex_);
        // A repeated value such as 42 after 42 is dropped, so the observer sees each percent once
        // per process until ResetPercent.
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        status_.percentText = StrFormat("%d %%", percent);
    }
    // The progress value reaches the observer before the status carrying the new percent text.
    env_.observer->ProgressChanged(percent);
    PublishStatus();
}

}  // namespace bw
