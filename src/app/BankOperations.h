#pragma once
// The console operation of writer mode 0 (Bank writers for microcontrollers)
// and the console view of a Bank writer page.
#include <cstdint>
#include <mutex>
#include <string>

#include "app/AppContext.h"
#include "workflows/bank/BankPageObserver.h"

namespace bw {

// Runs the download of the Bank writer page that serves the chip of /Device
// with the images and /CFG0, /CFG1 of the command line, writing the page's
// steps as console lines, then "Information: Terminated to do operation... ".
// Returns 1 when the page's process ended with "All Process Success!!!", 0
// otherwise (no /Device, a chip no page of this build serves, no writer, a
// failed step). Runs on the calling thread; the page's worker does the work.
int DoBankOperation(AppContext& ctx);

// How many of /CFG0, /CFG1 the page of the chip series writes into the
// writer (2 both, 1 /CFG0 alone, 0 none): the second page takes both words of
// its families; the first page the words of its information block, and for a
// series whose Data Flash address the words give, both when a Data Flash file
// is placed by them.
int BankWordsTaken(uint32_t seriesEnum, bool dataFlashFile);

// A Bank writer page seen through the console: every new status text becomes
// "Information: <text> \r\n" (or "Error:" when the page shows it in red; a
// text of several lines gives one console line each), every new percentage
// "Progress: <n> % \r\n", a connection check its "Connect"/"Disconnect" line,
// and a successful process its CRC summary lines. Thread-safe.
class CConsoleBankPageObserver : public IBankPageObserver {
public:
    explicit CConsoleBankPageObserver(IConsoleSink& console) : console_(console) {}

    void FirmwarePrompt(uint32_t currentVersion, uint32_t newVersion) override;
    void ProgressChanged(int percent) override;
    void StatusChanged(const BankPageStatus& status) override;
    void ConnectionChecked(const BankPageStatus& status, bool connected) override;
    void ControlsEnabled(bool) override {}
    void ProcessEnded(bool success, const std::string& crcSummary) override;
    void Note(const std::string& text) override;

private:
    void WriteLines(const char* word, const std::string& text);
    void WriteStatus(const BankPageStatus& status);

    IConsoleSink& console_;
    std::mutex mutex_;
    uint64_t lastSerial_ = 0;
};

}  // namespace bw
