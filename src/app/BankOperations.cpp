/*
 * Runs the console download of a Bank writer page and shows what the page reports as console
 * lines. DoBankOperation checks that /Device was given, marks as in use each image slot that has a
 * path, puts /CFG0 and /CFG1 into the settings unless a saved job brought its own words, and hands
 * the context to RunPage for the page that serves the chip series. RunPage builds the page around
 * a console observer and queues a connection check, then a download only when a writer was found;
 * each command runs by starting and stopping the page's worker. The observer takes its mutex
 * around every write and skips a status serial it has already written.
 */
#include "app/BankOperations.h"

#include "config/cfgword/ConfigModelFactory.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "workflows/bank/BankChipImages.h"
#include "workflows/bank/BankPackage.h"
#include "workflows/bank/DialogWriterForBankWriterSonaric1.h"
#include "workflows/bank/DialogWriterForBankWriterSonaric2.h"
#include "writers/bank/BankWriterProtocol.h"

namespace bw {
namespace {

using CT = ConsoleText;
using Sonaric1 = CDialogWriterForBankWriterSonaric1;
using Sonaric2 = CDialogWriterForBankWriterSonaric2;

// Runs the download of a page as the Start button does: the job goes only to
// a writer that the connection check found, so a writer of the wrong family
// or none is named instead of a bare open failure.
template <typename Page>
int RunPage(AppContext& ctx) {
    // The environment holds the addresses of this observer and of the context's records; StopAll
    // runs before the page and the observer go out of scope on return.
    CConsoleBankPageObserver observer(*ctx.console);
    BankPageEnvironment env;
    env.settings = &ctx.settings;
    env.chips = &ctx.chips;
    env.buses = ctx.buses;
    env.observer = &observer;
    env.prompt = ctx.prompt;
    env.consoleMode = true;
    env.witness = ctx.witness;
    Page page(env);
    page.OnInitDialog(false);
    page.OnChipChanged(ctx.settings.CurrentChip.ChipName);

    // connected() is read only after the worker has been started and stopped for the check, so the
    // download is never queued on a guess.
    page.QueueCommand(Page::kCheckConnection);
    page.StartWorker();
    page.StopWorker();
    // Stays 0 when the check found no writer; the observer has already written the connection line
    // that says why.
    int result = 0;
    if (page.connected()) {
        page.QueueCommand(Page::kDownload);
        page.StartWorker();
        page.StopWorker();
        result = page.lastResult();
    }
    page.StopAll();
    return result;
}

}  // namespace

// Splits on '\n', drops one trailing '\r' and writes each non-empty piece as its own line. For
// "A\r\nB\n" the pieces are "A", "B" and the empty one after the last '\n', which is skipped; the
// `<=` lets that last piece be looked at, and start = size + 1 ends the loop. Empty text writes
// nothing.
void CConsoleBankPageObserver::WriteLines(const char* word, const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            console_.WriteConsoleText(StrFormat("%s %s %s", word, line.c_str(), CT::NewLine));
        start = end + 1;
    }
}

// Called with the mutex held. lastSerial_ starts at 0, so a status with serial 0 is never written,
// and a repeat of the same serial writes nothing.
void CConsoleBankPageObserver::WriteStatus(const BankPageStatus& status) {
    if (status.serial == lastSerial_)
        return;
    lastSerial_ = status.serial;
    WriteLines(status.failed() ? CT::Error : CT::Information, status.text);
}

void CConsoleBankPageObserver::FirmwarePrompt(uint32_t currentVersion, uint32_t newVersion) {
    std::lock_guard<std::mutex> hold(mutex_);
    console_.WriteConsoleText(StrFormat("%s Current F/W Version is %s, have F/W Version %s %s",
                                        CT::Warning, BankVersionText(currentVersion).c_str(),
                                        BankVersionText(newVersion).c_str(), CT::NewLine));
}

void CConsoleBankPageObserver::ProgressChanged(int percent) {
    std::lock_guard<std::mutex> hold(mutex_);
    const std::string text = StrFormat("%d %%", percent);
    console_.WriteConsoleText(StrFormat("%s %s %s", CT::Progress, text.c_str(), CT::NewLine));
}

void CConsoleBankPageObserver::StatusChanged(const BankPageStatus& status) {
    std::lock_guard<std::mutex> hold(mutex_);
    WriteStatus(status);
}

void CConsoleBankPageObserver::ConnectionChecked(const BankPageStatus& status, bool connected) {
    std::lock_guard<std::mutex> hold(mutex_);
    WriteLines(connected ? CT::Information : CT::Error, status.connectionText);
    WriteStatus(status);
}

// A failed process writes no CRC lines; its failure reaches the console through the status text.
void CConsoleBankPageObserver::ProcessEnded(bool success, const std::string& crcSummary) {
    if (!success)
        return;
    std::lock_guard<std::mutex> hold(mutex_);
    WriteLines(CT::Information, crcSummary);
}

void CConsoleBankPageObserver::Note(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    WriteLines(CT::Information, text);
}

// Second page: 2 when the series has a config pair, else 0. First page: 2 when a Data Flash file
// is given and the series takes its Data Flash address from the words, otherwise the count of its
// information block words. A series served by neither page gives 0.
int BankWordsTaken(uint32_t seriesEnum, bool dataFlashFile) {
    if (Sonaric2::ServesSeries(seriesEnum))
        return ConfigPairForSeries(seriesEnum, ConfigWords{}) ? 2 : 0;
    if (!Sonaric1::ServesSeries(seriesEnum))
        return 0;
    if (dataFlashFile && Sonaric1DataFlashBase(seriesEnum, ConfigWords{}))
        return 2;
    return Sonaric1InfoBlockWords(seriesEnum);
}

int DoBankOperation(AppContext& ctx) {
    const ConsoleRequest& r = ctx.request;
    UiSettings& s = ctx.settings;
    if (r.DeviceText.empty()) {
        ctx.Write(StrFormat("%s %s Please use the /Device to set the chip item. %s",
                            CT::Information, CT::Terminated, CT::NewLine));
        return 0;
    }
    // The in-use flags follow the paths alone: a slot with a path is used, an empty one is not,
    // whatever an earlier option set.
    for (size_t slot = 0; slot < s.ImagePath.size(); ++slot)
        s.ImageInUse[slot] = s.ImagePath[slot].empty() ? 0 : 1;

    const uint32_t series = s.CurrentChip.SeriesEnum;
    int result = 0;
    // A saved job brings its own words (/Project).
    if (Sonaric2::ServesSeries(series)) {
        if (!r.WordsFromProject)
            AssignConsoleWords(s.ConfigWords, series, r.Config0, r.Config1);
        result = RunPage<Sonaric2>(ctx);
    } else if (Sonaric1::ServesSeries(series)) {
        if (!r.WordsFromProject)
            AssignConsoleWords(s.ConfigWords, series, r.Config0, r.Config1);
        // The first page's writer has no erase of its own.
        s.EraseEnabled = 0;
        result = RunPage<Sonaric1>(ctx);
    }
    // Written whatever the result, also when no page serves the series and result stays 0.
    ctx.Write(
        StrFormat("%s %s to do operation... %s", CT::Information, CT::Terminated, CT::NewLine));
    return result;
}

}  // namespace bw
