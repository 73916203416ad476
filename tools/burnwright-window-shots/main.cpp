// burnwright-window-shots: pictures of the main window as an operator sees
// it, taken from the X server the window is shown on (scripts/screenshots.sh
// runs it under Xvfb against a simulated bench).
//
//   burnwright-window-shots STATION BENCH IMAGE OUTDIR
//
// STATION: a station folder in writer mode 1; BENCH: a bench with an ICP
// dongle "icp0" (slow enough that a run can be seen in progress) and a USB
// writer; IMAGE: an object file for the bench's chip. Writes into OUTDIR:
// writer-select.png, main-before.png, main-during.png, main-after.png,
// main-error.png and otp-page.png. Exit status 0 when every picture was taken.
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <functional>
#include <string>

#include "config/ChipDatabase.h"
#include "config/job/UserProfile.h"
#include "lib/SimBench.h"
#include "platform/Clock.h"
#include "ui/IcpPageView.h"
#include "ui/MainWindow.h"
#include "ui/OtpPageView.h"
#include "ui/QtPrompt.h"
#include "ui/WriterSelectDialog.h"

namespace {

using namespace bw;

// Services the GUI thread until `done` holds or `limitMs` passed.
bool WaitFor(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Lets the X server draw what the window last painted.
void Settle(int ms) {
    WaitFor([] { return false; }, ms);
}

bool Shot(QWidget& window, const std::string& path, int settleMs = 400) {
    Settle(settleMs);
    QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window.winId());
    if (picture.isNull() || !picture.save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "burnwright-window-shots: cannot save %s\n", path.c_str());
        return false;
    }
    std::printf("%s (%dx%d)\n", path.c_str(), picture.width(), picture.height());
    return true;
}

// The window fills the screen, as a maximised window would.
void Fill(QWidget& window) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window.move(area.topLeft());
    window.resize(area.size());
    window.show();
}

// An operator's message boxes would cover the window; here they are noted.
class NotingPrompt : public I_Prompt {
public:
    void Message(const std::string& text, PromptIcon) override {
        std::printf("message: %s\n", text.c_str());
    }
    bool AskYesNo(const std::string& text, bool) override {
        std::printf("question (answered No): %s\n", text.c_str());
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: burnwright-window-shots STATION BENCH IMAGE OUTDIR\n");
        return 2;
    }
    const std::string station = argv[1];
    const std::string image = argv[3];
    const std::string out = std::string(argv[4]) + "/";
    QApplication app(argc, argv);

    std::string why;
    auto bench = sim::SimBench::Open(argv[2], &why);
    if (!bench) {
        std::fprintf(stderr, "burnwright-window-shots: %s\n", why.c_str());
        return 1;
    }
    AppContext ctx;
    const StationPaths paths = StationPaths::ForExecutable(station + "/burnwright");
    if (LoadUiSettings(paths, ctx.settings, &why) != 1) {
        std::fprintf(stderr, "burnwright-window-shots: %s\n", why.c_str());
        return 1;
    }
    paths.CheckStoreFolder(&why);
    NotingPrompt prompt;
    ParseChipConfigInfo parser(ctx.settings.Mode, paths.exeFolder, ctx.chips, prompt);
    parser.Parse();
    ctx.buses = bench->buses();
    ctx.prompt = &prompt;
    bool ok = true;

    {
        ui::WriterSelectDialog dialog(paths.exeFolder, ctx.settings.UIStyle, 1, false);
        dialog.show();
        ok &= Shot(dialog, out + "writer-select.png");
    }
    {
        ui::MainWindow window(ctx, prompt, UserProfile(), 1);
        Fill(window);
        window.SelectChip("U812H313");
        window.SetImageFile(kSlotFlash, image);
        ui::IcpPageView* view = window.icpView();
        view->Test();
        ok &= WaitFor([&] { return view->boardText() == "Chip Board-Connect"; }, 20000);
        ok &= Shot(window, out + "main-before.png");

        int result = -1;
        view->onProcessEnded = [&](int r) { result = r; };
        ok &= view->Start() == 1;
        ok &= WaitFor(
            [&] {
                const auto& shown = view->progressHistory();
                return view->statusText() == "Flash Programming..." && !shown.empty() &&
                       shown.back() >= 30;
            },
            60000);
        ok &= Shot(window, out + "main-during.png", 60);
        ok &= WaitFor([&] { return result != -1; }, 120000);
        ok &= Shot(window, out + "main-after.png");

        // A writer that refuses every request once the run has begun.
        auto windowBusy = view->onBusy;
        view->onBusy = [&](bool busy) {
            windowBusy(busy);
            if (busy)
                bench->SetFault("icp0", sim::FaultKind::Status, std::nullopt, &why);
        };
        result = -1;
        ok &= view->Start() == 1;
        ok &= WaitFor([&] { return result != -1; }, 60000);
        ok &= Shot(window, out + "main-error.png");
        bench->ClearFaults("icp0", &why);
    }
    {
        ui::MainWindow window(ctx, prompt, UserProfile(), 2);
        Fill(window);
        ui::OtpPageView* view = window.otpView();
        ok &= WaitFor([&] { return view->dongleText().contains("Connect"); }, 20000);
        ok &= Shot(window, out + "otp-page.png");
    }
    return ok ? 0 : 1;
}
