// burnwright-window-shots: pictures of the main window as an operator sees
// it, taken from the X server the window is shown on (scripts/screenshots.sh
// runs it under Xvfb against a simulated bench).
//
//   burnwright-window-shots STATIONS BENCH IMAGE OUTDIR
//
// STATIONS: the station folders STATIONS0 to STATIONS3, each with the shipped
// settings of its writer mode (the window is shown as each mode's station
// has it; nothing is ticked for it); BENCH: a bench with an ICP
// dongle "icp0" (slow enough that a run can be seen in progress), a USB
// writer and the Bank writers bank0 (M0), bank1 (M4), bank2 (U812) and bank3
// (OTP); IMAGE: an object file for the bench's chip. Writes into OUTDIR:
// writer-select.png, main-before.png, main-during.png, main-after.png,
// main-error.png and otp-page.png; the verdict panel alone after a pass and
// after a fail, verdict-pass.png and verdict-fail.png; for each Bank page
// (writer mode 0 with a first-page and a second-page chip, modes 2 and 3)
// bank-<page>-idle.png, -during.png and -error.png; and config-<series>.png
// for every configuration editor. Exit status 0 when every picture was taken.
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/ChipDatabase.h"
#include "config/job/UserProfile.h"
#include "lib/SimBench.h"
#include "platform/Clock.h"
#include "ui/BankPageView.h"
#include "ui/IcpPageView.h"
#include "ui/MainWindow.h"
#include "ui/OtpPageView.h"
#include "ui/QtPrompt.h"
#include "ui/VerdictPanel.h"
#include "ui/WriterSelectDialog.h"
#include "ui/cfgword/ConfigEditorDialog.h"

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
    QPixmap picture = window.isWindow()
                          ? QGuiApplication::primaryScreen()->grabWindow(window.winId())
                          : window.grab();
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

// A file of `size` bytes of a fixed pattern.
std::string PatternFile(const QTemporaryDir& dir, const char* name, size_t size) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return path;
}

const char* const kBankWriters[] = {"bank0", "bank1", "bank2", "bank3"};

// The context of writer mode `mode`'s station: its settings and chips.
bool LoadStation(const std::string& stations, int mode, sim::SimBench& bench, I_Prompt& prompt,
                 AppContext& ctx) {
    std::string why;
    const StationPaths paths =
        StationPaths::ForExecutable(stations + std::to_string(mode) + "/burnwright");
    ctx.settings = UiSettings();
    if (LoadUiSettings(paths, ctx.settings, &why) != 1 || ctx.settings.Mode != mode) {
        std::fprintf(stderr, "burnwright-window-shots: mode %d: %s\n", mode, why.c_str());
        return false;
    }
    ctx.settings.Paths = paths;
    paths.CheckStoreFolder(&why);
    ctx.chips.Clear();
    ParseChipConfigInfo(mode, paths.exeFolder, ctx.chips, prompt).Parse();
    ctx.buses = bench.buses();
    ctx.prompt = &prompt;
    return true;
}

// One Bank page in the main window of writer mode `mode`: idle once its
// writer answered, during a run (the writers are slowed down), and after a
// run the writer failed.
bool BankShots(const std::string& stations, I_Prompt& prompt, sim::SimBench& bench, int mode,
               const std::string& chip,
               const std::vector<std::pair<ImageSlot, std::string>>& images, const std::string& out,
               const std::string& name) {
    std::string why;
    AppContext ctx;
    if (!LoadStation(stations, mode, bench, prompt, ctx))
        return false;
    ui::MainWindow window(ctx, prompt, UserProfile(), 0);
    Fill(window);
    bool ok = window.SelectChip(chip);
    for (const auto& [slot, path] : images)
        window.SetImageFile(slot, path);
    ui::BankPageView* view = window.bankView();
    if (!view) {
        std::fprintf(stderr, "burnwright-window-shots: no Bank page for %s\n", chip.c_str());
        return false;
    }
    ok &= WaitFor([&] { return view->connectionText() == "Connect"; }, 20000);
    ok &= Shot(window, out + "bank-" + name + "-idle.png");

    bool started = false, ended = false;
    view->onControlsEnabled = [&](bool enabled) { started = started || !enabled; };
    view->onProcessEnded = [&](bool) { ended = ended || started; };
    for (const char* writer : kBankWriters)
        bench.SetLatency(writer, 40, &why);
    view->Start();
    ok &= WaitFor(
        [&] {
            const auto& shown = view->progressHistory();
            return ended || (!shown.empty() && shown.back() >= 20);
        },
        60000);
    ok &= Shot(window, out + "bank-" + name + "-during.png", 60);
    ok &= WaitFor([&] { return ended; }, 180000);
    for (const char* writer : kBankWriters)
        bench.SetLatency(writer, 0, &why);

    // A writer that refuses every request once the run has begun.
    started = ended = false;
    view->onControlsEnabled = [&](bool enabled) {
        if (!enabled && !started)
            for (const char* writer : kBankWriters)
                bench.SetFault(writer, sim::FaultKind::Status, std::nullopt, &why, 2);
        started = started || !enabled;
    };
    view->Start();
    ok &= WaitFor([&] { return ended; }, 60000);
    ok &= Shot(window, out + "bank-" + name + "-error.png");
    for (const char* writer : kBankWriters)
        bench.ClearFaults(writer, &why);
    view->onControlsEnabled = nullptr;
    view->onProcessEnded = nullptr;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: burnwright-window-shots STATIONS BENCH IMAGE OUTDIR\n");
        return 2;
    }
    const std::string stations = argv[1];
    const std::string image = argv[3];
    const std::string out = std::string(argv[4]) + "/";
    QApplication app(argc, argv);

    std::string why;
    auto bench = sim::SimBench::Open(argv[2], &why);
    if (!bench) {
        std::fprintf(stderr, "burnwright-window-shots: %s\n", why.c_str());
        return 1;
    }
    NotingPrompt prompt;
    AppContext ctx;
    if (!LoadStation(stations, 1, *bench, prompt, ctx))
        return 1;
    const StationPaths paths = ctx.settings.Paths;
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
        ok &= Shot(*window.verdictPanel(), out + "verdict-pass.png");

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
        ok &= Shot(*window.verdictPanel(), out + "verdict-fail.png");
        bench->ClearFaults("icp0", &why);
    }
    {
        ui::MainWindow window(ctx, prompt, UserProfile(), 2);
        Fill(window);
        ui::OtpPageView* view = window.otpView();
        ok &= WaitFor([&] { return view->dongleText().contains("Connect"); }, 20000);
        ok &= Shot(window, out + "otp-page.png");
    }

    // The Bank writer pages and the configuration editors.
    QTemporaryDir files;
    const std::string aprom = PatternFile(files, "aprom.bin", 0x6000);
    const std::string spi = PatternFile(files, "spi.bin", 0x30000);
    ok &= BankShots(stations, prompt, *bench, 0, "U803F6A", {{kSlotFlash, aprom}}, out, "first");
    ok &= BankShots(stations, prompt, *bench, 0, "P27333SD",
                    {{kSlotFlash, aprom}, {kSlotSpiFlash, spi}}, out, "second");
    ok &= BankShots(stations, prompt, *bench, 2, "U812H313",
                    {{kSlotFlash, aprom}, {kSlotSpiFlash, spi}}, out, "u812");
    ok &= BankShots(stations, prompt, *bench, 3, "UZW061O", {{kSlotFlash, aprom}}, out, "otp");
    for (ConfigSeries series : kAllConfigSeries) {
        auto editor = ui::MakeConfigEditor(series, ctx.settings.ConfigWords);
        editor->show();
        ok &= Shot(*editor, out + "config-" + std::string(ConfigSeriesName(series)) + ".png");
    }
    return ok ? 0 : 1;
}
