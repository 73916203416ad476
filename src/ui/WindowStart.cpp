#include "ui/WindowStart.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "app/PrevInstance.h"
#include "config/job/UserProfile.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/StopSignals.h"
#include "ui/InstanceLink.h"
#include "ui/MainWindow.h"
#include "ui/QtPrompt.h"
#include "ui/WriterSelectDialog.h"

namespace bw::ui {
namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

int RunWindow(CBankWriterApp& app, int argc, char** argv) {
    static const char* const kFn = "RunWindow";
    AppContext& ctx = app.context();
    auto log = GetLogger();
    // The settings choose the window's layout; a style without one gets no
    // window (the reason is said, so nobody waits for a window that never comes).
    const int style = ctx.settings.UIStyle;
    if (style < 0 || style > 4) {
        ctx.prompt->Message(StrFormat("The main window has no layout for UIStyle %d of the "
                                      "settings (0 to 4); no window is shown.",
                                      style),
                            PromptIcon::Error);
        log->Log("%s: no layout for UIStyle %d", kLogError, kFn, style);
        return 1;
    }
    // Without a display Qt would abort; say what is missing instead.
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
        ctx.prompt->Message(
            "The main window needs a display (DISPLAY or WAYLAND_DISPLAY is not set); console "
            "operations run with /Console (for example /Console /h).",
            PromptIcon::Error);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(ctx.paths().exeStem));
    QtPrompt prompt(&application);
    // SIGTERM (a logout, a service stop) or Ctrl-C in the terminal closes
    // every window as its close button does, the questions of the start
    // included: a run ends after its current step with the writer closed,
    // and the process ends with 128 + the signal.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &application, [] {
        if (platform::StopSignals::Received() != 0)
            QApplication::closeAllWindows();
    });
    stopWatch.start(100);
    const auto stopped = [] { return platform::StopSignals::Received(); };

    const std::string socket = InstanceSocketPath(ctx.paths().tempFolder, ctx.settings.Mode);
    if (!app.firstInstance()) {
        for (int pid : FindPrevInstances(ctx.paths().exeName))
            log->Log("%s: earlier instance %d", kLogTrace, kFn, pid);
        if (CheckPrevInstance(ctx.paths().exeName, socket, prompt) != 1)
            return stopped() ? platform::StopSignals::ExitStatus(stopped()) : 0;
    }

    // The writer of a mode with more than one: asked for unless the operator
    // chose "don't ask" before.
    UserProfile profile;
    WriterUiChoice choice = ChooseWriterUi(ctx.settings.SupportedWriterModes, profile);
    if (choice.ask) {
        WriterSelectDialog dialog(ctx.paths().exeFolder, ctx.settings.UIStyle,
                                  profile.StoredWriterUi(), profile.WriterSelectDefault() != 0);
        if (dialog.exec() != QDialog::Accepted)  // closed before the window opened
            return stopped() ? platform::StopSignals::ExitStatus(stopped()) : 0;
        profile.StoreWriterSelection(dialog.dontAsk() ? 1 : 0, dialog.writerUi());
        if (dialog.writerUi() != CDlgWriterSelect::kWriterNone)
            choice.writerUi = dialog.writerUi();
    }

    MainWindow window(ctx, prompt, profile, choice.writerUi);
    InstanceServer server(
        socket,
        [&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
        },
        [&window] { window.close(); });
    // The window's size, within the screen it opens on (a small screen or a
    // large scale factor leaves less room; the job then scrolls).
    const QRect area = window.screen()->availableGeometry();
    window.resize(std::min(1100, area.width()), std::min(760, area.height()));
    window.show();
    const int status = application.exec();
    log->Log("%s", kLogTrace, kFn);
    if (stopped())
        return platform::StopSignals::ExitStatus(stopped());
    return status == 0 ? 0 : 1;
}

}  // namespace bw::ui
