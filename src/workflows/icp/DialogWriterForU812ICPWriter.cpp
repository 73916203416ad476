/*
 * Runs the U812 ICP page. One worker thread polls for the device and carries out requested runs,
 * uploads and firmware checks, chosen through PendingCommand. Three device bridges (the online ICP
 * dongle, the offline writer and the ICE library) are reached under one page-wide DeviceLock,
 * which detection and runs take with a timed wait. A run travels OnStart, kCmdRun, RunDispatcher,
 * DispatchLocked and the mode's process, where RunFrame opens the device, passes each step through
 * RunStep and Step, and closes it again. Status, progress and colour live in state_ under
 * stateMutex_ and go to the console or to the observer; interrupts come from shared memory, a file
 * or stop signals.
 */
#include "workflows/icp/DialogWriterForU812ICPWriter.h"
#include "workflows/icp/IcpPageParts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "config/ObjFile.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "platform/PrivateProfile.h"
#include "platform/StopSignals.h"
#include "platform/SystemError.h"

namespace bw {

using namespace icp_page;
using platform::Clock;

// ---- construction ----

CDialogWriterForU812ICPWriter::CDialogWriterForU812ICPWriter(IcpPageEnvironment env)
    : env_(std::move(env)),
      icp_(env_.buses, env_.consoleMode, env_.console, env_.settings->Paths.diagIni,
           env_.settings->Paths.exeFolder, env_.prompt),
      offline_(env_.buses, env_.consoleMode, env_.console),
      ice_(env_.settings->Mode, env_.settings->Paths.exeFolder, env_.prompt),
      shmWatcher_(flags_, CShareMemory::kDefaultName,
                  [this](const std::string& text) {
                      // The shared memory watcher's messages are printed as console warnings;
                      // outside console mode Console prints nothing.
                      Console(StrFormat("%s %s %s", "Warning:", text.c_str(), "\r\n"));
                  }),
      fileWatcher_(flags_, env_.settings->Paths.interruptIni),
      worker_([this] { WorkerStep(); }) {
    uint32_t loop = 1;
    worker_.SetLoop(&loop);
    ice_.SetDongleLockFolder(env_.buses.lockFolder);
    if (!env_.buses.writer.empty())
        ice_.ExcludeDongle();  // the chosen writer is a dongle of the buses
    // Defaults used before any OnStart; SetRunOptions later overwrites the whole options_.
    options_.MiddleDataDirectory = env_.settings->Paths.storeFolder;
    options_.ConsoleMode = env_.consoleMode ? 1 : 0;
}

// StopAll also stops both watchers and resets the interrupt file before the members go.
CDialogWriterForU812ICPWriter::~CDialogWriterForU812ICPWriter() {
    StopAll();
}

// ---- Start ----

std::string CDialogWriterForU812ICPWriter::StartRefusal(const IcpRunOptions& options) const {
    // Empty text means the run may start. A dongle is always required, a board only outside
    // offline mode. With the limit enabled the count must lie in 1 to 4294967294, so 0 and
    // 4294967295 are both refused.
    IcpPageSnapshot s = Snapshot();
    if (s.bFindDongle != 1 || (s.bFindBoard != 1 && m_ICPMode.load() != kModeOffline))
        return "Please check device exists.";
    if (options.LimitEnabled == 1 && (options.LimitCount < 1 || options.LimitCount > 4294967294LL))
        return StrFormat("Limit Number Range 1 ~ %u", 4294967294u);
    return {};
}

int CDialogWriterForU812ICPWriter::OnStart(const IcpRunOptions& options) {
    // StartLock serialises OnStart calls, so the check and the setting of options and command
    // happen together.
    std::lock_guard<std::mutex> lock(StartLock);
    std::string refusal = StartRefusal(options);
    if (!refusal.empty()) {
        if (env_.prompt)
            env_.prompt->Message(refusal, PromptIcon::Error);
        return 0;
    }
    // The options are stored before PendingCommand is set, so the worker finds them in place once
    // it sees kCmdRun.
    SetRunOptions(options);
    PendingCommand.store(kCmdRun);
    return 1;
}

// An empty middle data directory falls back to the store folder. ConsoleMode always follows the
// environment, whatever the caller passed, and the interrupt flags are enabled only when
// EnableInterrupt is 1.
void CDialogWriterForU812ICPWriter::SetRunOptions(const IcpRunOptions& options) {
    options_ = options;
    if (options_.MiddleDataDirectory.empty())
        options_.MiddleDataDirectory = env_.settings->Paths.storeFolder;
    options_.ConsoleMode = env_.consoleMode ? 1 : 0;
    flags_.SetEnabled(options_.EnableInterrupt == 1);
}

void CDialogWriterForU812ICPWriter::SetICPMode(int mode) {
    m_ICPMode.store(mode);
    GetLogger()->Log("%s: mode = %d", kLogTrace, Fn("SetICPMode").c_str(), mode);
}

// ---- worker and watchers ----

bool CDialogWriterForU812ICPWriter::StartWorker() {
    return worker_.Start();
}

int CDialogWriterForU812ICPWriter::StopWorker(const CManageThread::PumpHook& pump) {
    return worker_.Stop(pump);
}

// One pass of the worker loop. Every command other than idle and check resets PendingCommand to
// kCmdCheckDevice before it runs, so polling resumes afterwards. A command queued while it runs is
// not overwritten.
void CDialogWriterForU812ICPWriter::WorkerStep() {
    switch (PendingCommand.load()) {
        case kCmdIdle:
            // Idle: a fixed pause, but never a busy loop when pauses are scaled away.
            worker_.PauseUnlessStopped(Clock::Limit(500));
            break;
        case kCmdCheckDevice:
            // Each poll checks the firmware and then the device.
            CheckFirmwareOnlyThread();
            CheckDevice();
            // The poll interval; a stop (the end of a console run, a closing
            // window) cuts it short instead of waiting it out.
            worker_.PauseUnlessStopped(Clock::Limit(2000));
            break;
        case kCmdCheckFirmware:
            PendingCommand.store(kCmdCheckDevice);
            // The firmware check's result becomes lastRunResult_, just as a run's result does.
            lastRunResult_.store(CheckFirmwareOnlyThread());
            break;
        case kCmdRun:
            PendingCommand.store(kCmdCheckDevice);
            RunDispatcher();
            break;
        case kCmdUpload:
            PendingCommand.store(kCmdCheckDevice);
            UploadDispatcher();
            break;
        case kCmdTest:
            // kCmdTest does nothing beyond returning to polling.
            PendingCommand.store(kCmdCheckDevice);
            break;
        default:
            worker_.PauseUnlessStopped(Clock::Limit(500));
            break;
    }
}

// Turns the interrupt flags on and starts both watchers. A later SetRunOptions sets the flags from
// EnableInterrupt.
void CDialogWriterForU812ICPWriter::StartInterruptWatchers() {
    flags_.SetEnabled(true);
    shmWatcher_.Start();
    fileWatcher_.Start();
}

// Stops the worker first, then the two watchers. It then writes UpgradeFWFlag 1 to the diag ini
// when this is window instance 1 and the file exists, and sets IsInterrupt to 0 in the interrupt
// ini when that file exists.
void CDialogWriterForU812ICPWriter::StopAll() {
    auto log = GetLogger();
    worker_.Stop();
    log->Log("%s: worker stopped", kLogTrace, Fn("StopAll").c_str());
    shmWatcher_.Stop();
    log->Log("%s: shared memory watcher stopped", kLogTrace, Fn("StopAll").c_str());
    fileWatcher_.Stop();
    log->Log("%s: interrupt file watcher stopped", kLogTrace, Fn("StopAll").c_str());
    const StationPaths& paths = env_.settings->Paths;
    if (env_.windowInstance == 1 && platform::FileExists(paths.diagIni)) {
        log->Log("Write UpgradeFWFlag %d", kLogDebug, 1);
        platform::PrivateProfile::WriteString("U812", "UpgradeFWFlag", "1", paths.diagIni);
    }
    if (platform::FileExists(paths.interruptIni))
        platform::PrivateProfile::WriteString("Interrupt", "IsInterrupt", "0", paths.interruptIni);
}

// ---- status and progress ----

IcpPageSnapshot CDialogWriterForU812ICPWriter::Snapshot() const {
    // Returns a copy taken under stateMutex_, so readers never hold the lock while they use it.
    std::lock_guard<std::mutex> lock(stateMutex_);
    return state_;
}

void CDialogWriterForU812ICPWriter::Console(const std::string& line) const {
    if (env_.consoleMode && env_.console)
        env_.console(line);
}

// Stores the text under stateMutex_ and notes whether it changed. Console mode prints a nonempty
// text with an Information or Error prefix. Otherwise the observer gets any nonempty text, and a
// repaint only when the text changed, so an empty text quietly clears the status.
void CDialogWriterForU812ICPWriter::ShowStatus(const std::string& text, bool ok) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        changed = state_.StatusText != text;
        state_.StatusText = text;
    }
    if (env_.consoleMode) {
        if (!text.empty())
            Console(StrFormat(
                "%s %s %s", ok ? "Information:" : "Error:", EscapeControls(text).c_str(), "\r\n"));
    } else if (env_.observer) {
        if (!text.empty())
            env_.observer->OnStatusText(text, ok);
        if (changed)
            env_.observer->OnStatusRepaint();
    }
}

// A repeated percent still marks progress visible but returns before any output, so 42 followed by
// 42 prints once. DispatchLocked's reset of LastPercent to -1 makes the first value of a run
// always show.
void CDialogWriterForU812ICPWriter::ShowProgress(int percent) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_.ProgressVisible = true;
        if (percent == state_.LastPercent)
            return;
        state_.LastPercent = percent;
        state_.PercentText = StrFormat("%d %%", percent);
    }
    if (env_.consoleMode) {
        Console(StrFormat("%s %s %s", "Progress:", StrFormat("%d %%", percent).c_str(), "\r\n"));
    } else if (env_.observer) {
        env_.observer->OnProgress(percent);
        env_.observer->OnStatusRepaint();
    }
}

void CDialogWriterForU812ICPWriter::HideProgress() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_.ProgressVisible = false;
}

// Colour exists only for the window, so console mode ignores it.
void CDialogWriterForU812ICPWriter::SetColour(unsigned colour) {
    if (env_.consoleMode)
        return;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_.StatusColour = colour;
    }
    if (env_.observer)
        env_.observer->OnStatusRepaint();
}

// ---- helpers ----

std::string CDialogWriterForU812ICPWriter::IceChipName() const {
    // A chip's MapTo name, when set, is the name given to the ICE library in place of its own.
    return chip().MapTo.empty() ? chip().ChipName : chip().MapTo;
}

int CDialogWriterForU812ICPWriter::BoardFamily() const {
    uint32_t series = chip().SeriesEnum;
    if (series == 0x900005 || series == 0x900006)
        return 1;  // UZW
    if (series == 0x900007)
        return 3;  // UZJ
    return 0;      // U812
}

IcpCompatibilityCheck CDialogWriterForU812ICPWriter::MakeCheck() const {
    // The compatibility check uses the current options, the chip list and BoardPartNumber from the
    // latest device check.
    IcpCheckSettings settings{env_.settings->SkipDownloadCheck, env_.settings->CompatibleMode};
    return IcpCompatibilityCheck(options_, settings, *env_.chips, chip(), BoardPartNumber);
}

bool CDialogWriterForU812ICPWriter::Interrupted() const {
    // Ctrl-C or a stop request of the system ends the run like the external
    // interrupt: after the current block, with the device closed and unlocked.
    if (platform::StopSignals::Received() != 0 || stopRequested_.load())
        return true;
    // The external flags count only when the run enabled interrupts; the signals and
    // stopRequested_ always count.
    return options_.EnableInterrupt == 1 && flags_.IsInterrupted();
}

bool CDialogWriterForU812ICPWriter::LoadPureData(const std::string& path,
                                                 std::vector<uint8_t>& image) {
    image.clear();
    // With the library present, its result of 1 alone decides, and the page's own reading is not
    // used.
    if (ice_.HasLibrary())
        return ice_.LoadPureData(IceChipName(), path, image) == 1;
    // Without the ICE library the page reads the image itself: the image of an
    // object file, or the raw bytes of any other file.
    if (EndsWithObj(path)) {
        ParsedObj obj;
        if (!ReadObjectFile(path, obj))
            return false;
        image = std::move(obj.Image);
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is not a failure; only a bad stream is.
    return !in.bad();
}

// Starts from the two user configuration bytes as the low half, with 0xFFFF above them: bytes 0x34
// and 0x12 give 0xFFFF1234. An .obj flash file whose configuration word can be read replaces the
// whole word; a failed read keeps the word built here.
uint32_t CDialogWriterForU812ICPWriter::ConfigurationWord() {
    uint32_t low = static_cast<uint32_t>(options_.UserConfigLow[0]) |
                   (static_cast<uint32_t>(options_.UserConfigLow[1]) << 8);
    uint32_t word = 0xFFFF0000u | low;
    if (EndsWithObj(options_.FlashFilePath)) {
        uint32_t fromObj = 0;
        bool ok = false;
        if (ice_.HasLibrary()) {
            ok = ice_.LoadObjFile(IceChipName(), options_.FlashFilePath, fromObj) == 1;
        } else {
            ParsedObj obj;
            ok = ReadObjectFile(options_.FlashFilePath, obj);
            if (ok)
                fromObj = obj.ConfigWord;
        }
        if (ok)
            word = fromObj;
    }
    return word;
}

// Returns -1 when Store Middle Data is off, when the folder is empty, or when the file cannot be
// made.
int CDialogWriterForU812ICPWriter::OpenMiddleFile(const char* name) {
    if (options_.StoreMiddleData != 1)
        return -1;
    std::string folder = options_.MiddleDataDirectory;
    if (folder.empty())
        return -1;
    // A fresh file put in place at once: a link or another run's file under
    // the name is replaced, never written through or into.
    platform::PrivateFolder dir(folder, true);
    platform::PrivateFile fresh(dir, name);
    if (!fresh.ok() || !fresh.Commit()) {
        // The step goes on without a middle file.
        GetLogger()->Log("%s: %s", kLogError, Fn("OpenMiddleFile").c_str(), fresh.error().c_str());
        return -1;
    }
    return fresh.Release();
}

// ---- the run dispatcher and the frame ----

int CDialogWriterForU812ICPWriter::DispatchLocked(const std::function<int()>& byMode,
                                                  bool recorded) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_.LastPercent = -1;
        state_.StatusText.clear();
        state_.ProgressVisible = false;
    }
    // A run that cannot be recorded does not begin: the chip stays untouched.
    if (recorded && !WitnessBegins()) {
        lastRunResult_.store(0);
        if (env_.observer)
            env_.observer->OnProcessEnded(0);
        return 0;
    }
    int result = 0;
    {
        std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
        if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
            ShowStatus(kBusyText, false);
            HideProgress();
        } else {
            result = byMode();
        }
    }
    if (recorded)
        result = WitnessEnds(result);
    lastRunResult_.store(result);
    if (env_.observer)
        env_.observer->OnProcessEnded(result);
    return result;
}

int CDialogWriterForU812ICPWriter::RunDispatcher() {
    return DispatchLocked(
        [this] {
            switch (m_ICPMode.load()) {
                case kModeOnlineIce:
                    return ProcessOnlineICEThread();
                case kModeOnlineIcp:
                    ice_.CheckFirmware(IceChipName());  // its result does not steer the run
                    return ProcessOnlineICPThread();
                default:
                    return ProcessOfflineICPThread();
            }
        },
        true);
}

// Common frame of every run. It marks the controls busy, resets the per-run state, opens the
// device through open, runs steps, and then calls close even when the open failed. Only a steps
// result of 1 gives 1 and a success status with the elapsed time, so 1534 ms shows as 1.534 sec. A
// failed open shows its text and prints any openNote_ on the console.
int CDialogWriterForU812ICPWriter::RunFrame(
    const char* function, bool (CDialogWriterForU812ICPWriter::*open)(std::string&),
    void (CDialogWriterForU812ICPWriter::*close)(),
    int (CDialogWriterForU812ICPWriter::*steps)(std::string&)) {
    auto log = GetLogger();
    std::string fn = Fn(function);
    log->Log("%s: enter", kLogTrace, fn.c_str());
    if (env_.observer)
        env_.observer->OnControlsBusy(true);
    SetColour(kStatusColourOk);

    int result = 0;
    std::string text;
    // No pause is owed before the first step of a run.
    pausePending_ = false;
    stepNotes_.clear();
    targetFlashSize_ = 0;  // each run finds its target anew
    if ((this->*open)(text)) {
        ReportWriter();
        auto start = Clock::Now();
        if ((this->*steps)(text) == 1) {
            double seconds =
                std::chrono::duration<double, std::milli>(Clock::Now() - start).count() / 1000.0;
            HideProgress();
            ShowStatus(StrFormat("All Process Success...%.3f sec", seconds), true);
            result = 1;
        }
    } else {
        ShowStatus(text, false);
        if (!openNote_.empty())
            Console(StrFormat("%s %s %s", "Information:", openNote_.c_str(), "\r\n"));
    }
    HideProgress();
    (this->*close)();
    // The checked flash and SPI Flash images are cleared after close, so the next run checks its
    // files anew.
    checkedFlash_ = {};
    checkedSpiFlash_ = {};
    SetColour(result == 1 ? kStatusColourOk : kStatusColourFail);
    if (env_.observer)
        env_.observer->OnControlsBusy(false);
    log->Log("%s: exit %d", kLogTrace, fn.c_str(), result);
    return result;
}

// Turns a step's result into continue or stop. A nonempty text is shown as ok or error according
// to the result. A failure with no text shows "Process Fail!!!"; any failure prints each collected
// note as an Error line and returns false. Success drops the notes and sets a pause before the
// next step.
bool CDialogWriterForU812ICPWriter::Step(int result, const std::string& text) {
    HideProgress();
    if (!text.empty())
        ShowStatus(text, result == 1);
    if (result != 1) {
        if (text.empty())
            ShowStatus("Process Fail!!!", false);
        for (const std::string& note : stepNotes_)
            Console(StrFormat("%s %s %s", "Error:", note.c_str(), "\r\n"));
        stepNotes_.clear();
        return false;
    }
    stepNotes_.clear();
    pausePending_ = true;
    return true;
}

void CDialogWriterForU812ICPWriter::AddStepNote(std::string note) {
    GetLogger()->Log("%s: %s", kLogError, Fn("Step").c_str(), note.c_str());
    stepNotes_.push_back(std::move(note));
}

// Adds a step note when the writer no longer answers. Online ICP asks for the CID and offline mode
// asks for the firmware version; a mass-storage link whose last call timed out counts as not
// answering without being asked. ICE and any other mode add nothing.
void CDialogWriterForU812ICPWriter::NoteWhenTheWriterStoppedAnswering() {
    bool answers = true;
    switch (m_ICPMode.load()) {
        case kModeOnlineIcp: {
            // A drive that let a request run out its time limit is not asked
            // again: the question would wait as long once more.
            if (icp_.transportMode() == kIcpTransportMass &&
                icp_.link().mass().lastCallTimedOut()) {
                answers = false;
                break;
            }
            uint32_t cid = 0;
            answers = icp_.GetCID(cid) == 1;
            break;
        }
        case kModeOffline: {
            if (offline_.transportMode() != kIcpTransportHid &&
                offline_.link().mass().lastCallTimedOut()) {
                answers = false;
                break;
            }
            std::string version;
            uint32_t value = 0;
            answers = (offline_.transportMode() == kIcpTransportHid
                           ? offline_.HidGetFirmwareVersion(version, value)
                           : offline_.MassGetFirmwareVersion(version, value)) == 1;
            break;
        }
        default:
            break;
    }
    if (!answers)
        AddStepNote("The writer stopped answering (disconnected or reset).");
}

// Sleeps StepPauseMs only when the previous step succeeded, then clears the request so the pause
// is not repeated.
void CDialogWriterForU812ICPWriter::PauseBeforeStep() {
    if (pausePending_)
        Clock::Sleep(env_.settings->StepPauseMs);
    pausePending_ = false;
}

bool CDialogWriterForU812ICPWriter::RunStep(
    int (CDialogWriterForU812ICPWriter::*step)(std::string&), std::string& text) {
    PauseBeforeStep();
    // Between steps too: an interrupt that came during the pause must not
    // let the next step (an erase, say) begin.
    if (Interrupted()) {
        text = kInterruptText;
        return Step(0, text);
    }
    return Step((this->*step)(text), text);
}

// openNote_ is cleared first, so a note from an earlier failed open is not printed again.
bool CDialogWriterForU812ICPWriter::OpenIcp(std::string& text) {
    openNote_.clear();
    if (icp_.OpenDevice() != 1) {
        // Another run (this process or another) holds the dongle: it was
        // waited for as long as the page's own lock and is left untouched.
        DongleOpenFailure(icp_.link(), "Open Device Fail!!!", text, openNote_);
        return false;
    }
    // IcpInterface records the transport this open used.
    IcpInterface = static_cast<int>(icp_.transportMode());
    return true;
}

void CDialogWriterForU812ICPWriter::CloseIcp() {
    icp_.CloseDevice();
}

// kDongleBusy gives the busy text. Any other result than 1 is reported as the chip not matching
// the obj file, naming the chip and BoardPartNumber.
bool CDialogWriterForU812ICPWriter::OpenIce(std::string& text) {
    openNote_.clear();
    const uint32_t connected = ice_.Connect(IceChipName());
    if (connected == CU812OnlineICECmd::kDongleBusy) {
        text = kBusyText;  // another run has the ICE dongle
        return false;
    }
    if (connected != 1) {
        text = StrFormat(
            "Forbidden: You are downloading a %s obj file, but the download target chip %s is "
            "not compatible with this obj file.",
            chip().ChipName.c_str(), BoardPartNumber.c_str());
        return false;
    }
    return true;
}

void CDialogWriterForU812ICPWriter::CloseIce() {
    ice_.Disconnect();
}

}  // namespace bw
