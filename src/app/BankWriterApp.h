#pragma once
// The application object: the order of start-up and the choice between a
// console run and the main window.
//
// Exit status of a console run: 0 when everything asked for was done (help
// included), 1 when it ran and failed, dropped a requested part, or start-up
// failed, 2 when the command line was refused before any writer was touched
// (unknown option, refused value, a request that cannot do what it asks, any
// arguments in writer modes 2 and 3), 130/143 when a stop signal ended it.
#include <memory>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "platform/NamedMutex.h"
#include "transport/WriterFilter.h"

namespace bw {

class CBankWriterApp {
public:
    enum ExitStatus : int { kExitOk = 0, kExitFailed = 1, kExitRefused = 2 };

    // `exePath` locates the station folder; `console` and `prompt` receive the
    // run's text; `buses` are the device seams of the process.
    CBankWriterApp(std::string exePath, DeviceBuses buses, IConsoleSink& console, I_Prompt& prompt);
    ~CBankWriterApp();
    CBankWriterApp(const CBankWriterApp&) = delete;
    CBankWriterApp& operator=(const CBankWriterApp&) = delete;

    // Start-up steps 1 to 8 and the console operation, or step 9 of a window
    // start (windowStart()). Returns TRUE (1) or FALSE (0) as the framework
    // expects; exitStatus() tells the outcome.
    int InitInstance(const std::vector<std::string>& args);
    int exitStatus() const { return exitStatus_; }
    void setExitStatus(int status) { exitStatus_ = status; }
    // No arguments: start-up went through step 8 and the main window is to
    // be shown now (by the window code, which the console path never loads).
    bool windowStart() const { return windowStart_; }
    const std::string& exePath() const { return exePath_; }
    // The first instance of this writer mode (the named mutex was free).
    bool firstInstance() const { return mutex_ && mutex_->first(); }
    AppContext& context() { return ctx_; }

private:
    std::string exePath_;
    AppContext ctx_;
    std::unique_ptr<platform::NamedMutex> mutex_;
    // The chosen writer's buses (/Writer:, BURNWRIGHT_WRITER), which the
    // context's buses point into for the run.
    std::unique_ptr<WriterFilter> writerFilter_;
    bool ChooseWriter();
    // Deciphers and reads the chip database of the writer mode (once, when
    // first needed); its messages go to the prompt, and an error among them
    // fails the run.
    void ReadChipDatabase();
    // After a settings file that does not exist: where a station folder is.
    void SayWhereTheStationIs(const std::string& settingsFile);
    bool chipDatabaseErrors_ = false;
    int exitStatus_ = kExitOk;
    bool windowStart_ = false;
};

}  // namespace bw
