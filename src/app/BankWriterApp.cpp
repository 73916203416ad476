#include "app/BankWriterApp.h"

#include <algorithm>
#include <csignal>

#include "app/CommandLine.h"
#include "app/ConsoleOperations.h"
#include "app/ConsoleRecords.h"
#include "app/JobOperations.h"
#include "app/OptionUse.h"
#include "app/WriterChoice.h"
#include "config/ChipDatabase.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "platform/SystemError.h"

namespace bw {
namespace {

// Passes messages on and notes whether one of them was an error: start-up
// goes on after a chip database error, but the run must not end as a success.
class ErrorNotingPrompt : public I_Prompt {
public:
    explicit ErrorNotingPrompt(I_Prompt& inner) : inner_(inner) {}
    void Message(const std::string& text, PromptIcon icon) override {
        if (icon == PromptIcon::Error || icon == PromptIcon::Stop)
            errors_ = true;
        inner_.Message(text, icon);
    }
    bool AskYesNo(const std::string& text, bool safeChoice) override {
        return inner_.AskYesNo(text, safeChoice);
    }
    bool errors() const { return errors_; }

private:
    I_Prompt& inner_;
    bool errors_ = false;
};

}  // namespace

CBankWriterApp::CBankWriterApp(std::string exePath, DeviceBuses buses, IConsoleSink& console,
                               I_Prompt& prompt)
    : exePath_(std::move(exePath)) {
    ctx_.buses = buses;
    ctx_.console = &console;
    ctx_.prompt = &prompt;
    // A log file that cannot be written is said once; the run goes on.
    GetLogger()->SetProblemHandler([&console](const std::string& text) {
        console.WriteConsoleText(StrFormat("%s %s; the run goes on without it. %s",
                                           ConsoleText::Warning, text.c_str(),
                                           ConsoleText::NewLine));
    });
}

CBankWriterApp::~CBankWriterApp() {
    GetLogger()->SetProblemHandler(nullptr);
}

bool CBankWriterApp::ChooseWriter() {
    const ConsoleRequest& r = ctx_.request;
    // The lists name every writer; help needs none.
    if (r.Help || r.ListChips || r.ListWriters)
        return true;
    const std::string identifier = ChosenWriter(r);
    if (identifier.empty())
        return true;
    const std::vector<WriterEntry> writers = FindWriters(ctx_.buses);
    const bool present = std::any_of(writers.begin(), writers.end(), [&](const WriterEntry& w) {
        return w.identifier == identifier;
    });
    if (!present) {
        // Refused before any writer is opened, so no device sees a request.
        ctx_.Write(
            StrFormat("%s No writer \"%s\" (%s) is attached; /ListWriters lists the "
                      "writers found. %s",
                      ConsoleText::Error, EscapeControls(identifier).c_str(),
                      r.WriterGiven ? "/Writer" : kWriterVariable, ConsoleText::NewLine));
        GetLogger()->Log("%s: no writer %s", kLogError, "CBankWriterApp::ChooseWriter",
                         identifier.c_str());
        return false;
    }
    writerFilter_ = std::make_unique<WriterFilter>(ctx_.buses, identifier);
    ctx_.buses = writerFilter_->buses();
    GetLogger()->Log("%s: writer %s", kLogTrace, "CBankWriterApp::ChooseWriter",
                     identifier.c_str());
    return true;
}

void CBankWriterApp::ReadChipDatabase() {
    ErrorNotingPrompt chipPrompt(*ctx_.prompt);
    ParseChipConfigInfo parser(ctx_.settings.Mode, platform::FolderOf(exePath_), ctx_.chips,
                               chipPrompt);
    if (parser.Parse() != 1)
        chipPrompt.Message("Chip Parser Failed!!!", PromptIcon::Error);
    // The file and what is wrong with it, so nobody takes a damaged database
    // for a chip the program does not know.
    if (!parser.problem().empty())
        chipPrompt.Message(parser.problem(), PromptIcon::Error);
    chipDatabaseErrors_ = chipPrompt.errors();
}

void CBankWriterApp::SayWhereTheStationIs(const std::string& settingsFile) {
    // The program reads its station files beside itself. A freshly built
    // build/bin/burnwright has none; the build stages a station beside it.
    const std::string staged =
        platform::JoinPath(platform::FolderOf(platform::FolderOf(exePath_)), "station");
    std::string text = StrFormat(
        "The program runs in a station folder, which holds it with its settings (%s) and chip "
        "database (%s). ",
        EscapeControls(platform::FileNameOf(settingsFile)).c_str(), ParseChipConfigInfo::kFileName);
    if (platform::FileExists(platform::JoinPath(staged, "burnwright.ini")))
        text += StrFormat("The build staged one at %s: run %s, or copy that folder.",
                          EscapeControls(staged).c_str(),
                          EscapeControls(platform::JoinPath(staged, "burnwright")).c_str());
    else
        text +=
            "The build stages one at build/station (cmake --build build --target "
            "burnwright_station); copy that folder and run the program in it, or install the "
            "program (cmake --install build).";
    ctx_.prompt->Message(text, PromptIcon::Information);
}

int CBankWriterApp::InitInstance(const std::vector<std::string>& args) {
    static const char* kFn = "CBankWriterApp::InitInstance";
    // 2. Paths; the store folder must exist before any run writes middle files.
    // A refused folder is only logged here: the run that needs it says why
    // and fails, a run that does not (help, a connection check) goes on.
    StationPaths paths = StationPaths::ForExecutable(exePath_);
    std::string folderProblem;
    const bool storeUsable = paths.CheckStoreFolder(&folderProblem);

    // 3. Settings; the reason follows the message, so nobody has to guess.
    std::string why;
    if (LoadUiSettings(paths, ctx_.settings, &why) != 1) {
        ctx_.prompt->Message("Loading setting fail, please contact software engineer.",
                             PromptIcon::Error);
        if (!why.empty())
            ctx_.prompt->Message(why, PromptIcon::Error);
        if (!platform::FileExists(paths.settingsFile))
            SayWhereTheStationIs(paths.settingsFile);
        exitStatus_ = kExitFailed;
        return 0;
    }

    // 4. Chip database of the writer mode: read when an operation first needs
    // a chip (a failure leaves the list empty and fails the run), so help and
    // the lists that need no chip do not pay for deciphering it.
    ctx_.readChips = [this] { ReadChipDatabase(); };

    // 5. Logger.
    auto logger = GetLogger();
    logger->Log("%s", kLogTrace, kFn);
    if (!storeUsable)
        logger->Log("%s:%s", kLogError, kFn, folderProblem.c_str());

    // 6. One named mutex per writer mode, held for the life of the process.
    mutex_ = std::make_unique<platform::NamedMutex>(
        StrFormat("UI_Burnwright_Mode_%d", ctx_.settings.Mode));
    logger->Log("%s:CreateMutex Result:%d", kLogTrace, kFn, firstInstance() ? 1 : 0);

    // 7. Command line.
    CommandLine commandLine(ctx_);
    if (commandLine.ParseCommandLine(args) == 0) {
        exitStatus_ = kExitRefused;
        return 0;
    }

    // 8. Console run.
    if (ctx_.request.Console) {
        const int mode = ctx_.settings.Mode;
        if ((mode == 2 || mode == 3) && ctx_.request.Help) {
            // These modes run from the window; their help says so.
            if (!CheckOptionsActedOn(ctx_)) {
                exitStatus_ = kExitRefused;
                return 0;
            }
            return CommandLine(ctx_).ShowWindowModeHelp(mode);
        }
        if (mode != 0 && mode != 1) {
            // Nothing would run: say so rather than end with a silent success.
            ctx_.Write(
                StrFormat("%s Writer mode %d has no console operations; only writer "
                          "modes 0 and 1 run from the command line. %s",
                          ConsoleText::Error, mode, ConsoleText::NewLine));
            exitStatus_ = kExitRefused;
            return 0;
        }
        // A saved job (/Project with /Operation) gives what the options would.
        if (!ApplySavedJob(ctx_) || !CheckConsoleRequest(ctx_)) {
            exitStatus_ = kExitRefused;
            return 0;
        }
        // A run that programs is recorded: the store is opened before the
        // chip is touched (while the writer is chosen and the chip list read,
        // for a run without a serial number), the record written with the
        // status below.
        ConsoleRecords records(ctx_);
        if (!records.Prepare()) {
            exitStatus_ = kExitFailed;
            return 0;
        }
        if (!ChooseWriter()) {
            exitStatus_ = kExitFailed;
            return 0;
        }
        if (OperationNeedsChips(ChooseConsoleOperation(ctx_)))
            ctx_.NeedChips();
        int result = mode == 1 ? RunConsoleIcp(ctx_) : RunConsoleBank(ctx_);
        exitStatus_ = result == 1 && !chipDatabaseErrors_ ? kExitOk : kExitFailed;
        if (int signal = platform::StopSignals::Received(); signal != 0) {
            ctx_.Write(StrFormat("%s Stopped by %s. %s", ConsoleText::Error,
                                 signal == SIGINT ? "SIGINT (Ctrl-C)" : "SIGTERM",
                                 ConsoleText::NewLine));
            exitStatus_ = platform::StopSignals::ExitStatus(signal);
            result = 0;
        }
        exitStatus_ = records.Finish(exitStatus_);
        return exitStatus_ == kExitOk ? result : 0;
    }

    // 9. Window start. The single-instance question and the window itself
    // belong to the window code (src/ui); the console path never creates it.
    if (!firstInstance())
        logger->Log("CreateMutex Fail:%s", kLogError,
                    platform::SystemErrorText(mutex_->error()).c_str());
    ctx_.NeedChips();  // the window shows the chips of the writer mode
    windowStart_ = true;
    return 1;
}

}  // namespace bw
