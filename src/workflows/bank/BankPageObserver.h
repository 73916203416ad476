#pragma once
// How a Bank writer page tells its view what happened. The page's worker
// never touches a window: it calls these from its own thread. A window view
// queues them onto its GUI thread (ControlsEnabled and ProcessEnded must wait
// until the view has handled them, the others may be posted); console mode
// writes console lines. Implementations must be callable from any thread.
#include <cstdint>
#include <string>

#include "workflows/PageObserver.h"  // the status colours

namespace bw {

// What the page's status line shows.
struct BankPageStatus {
    std::string text;
    std::string percentText;  // "%d %%"
    bool showPercent = false;
    uint32_t colour = kStatusColourOk;
    std::string connectionText;  // "Connect" / "Disconnect" after a check
    // Grows by one each time the text is set (also to the same text), so a
    // view can tell a new message from a repaint.
    uint64_t serial = 0;

    bool failed() const { return colour == kStatusColourFail; }
    // The status line: the text, then a blank and the percent while it shows.
    std::string Line() const { return showPercent ? text + " " + percentText : text; }
};

class IBankPageObserver {
public:
    virtual ~IBankPageObserver() = default;
    // A newer writer firmware was found (pages with a firmware update).
    virtual void FirmwarePrompt(uint32_t currentVersion, uint32_t newVersion) = 0;
    // The progress bar moves to `percent` (reported only when it changed).
    virtual void ProgressChanged(int percent) = 0;
    // The status line changed (a new text, colour or percent).
    virtual void StatusChanged(const BankPageStatus& status) = 0;
    // A connection check ended: progress back to 0, connection and status text.
    virtual void ConnectionChecked(const BankPageStatus& status, bool connected) = 0;
    // The page's controls (and the main window's) are disabled (false) or
    // enabled again (true).
    virtual void ControlsEnabled(bool enabled) = 0;
    // A process ended: on success the CRC summary is shown, else hidden
    // (also sent with false when a process starts).
    virtual void ProcessEnded(bool success, const std::string& crcSummary) = 0;
    // A remark for the operator beside the status (what a search for the
    // writer looked at, which writer answered); console: an Information line.
    virtual void Note(const std::string& /*text*/) {}
};

}  // namespace bw
