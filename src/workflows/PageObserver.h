#pragma once
// How a writer page tells its view what happened. A page never touches a
// widget: in window mode the Qt view implements this by queuing the calls onto
// the GUI thread (blocking for OnControlsBusy and OnProcessEnded, which the
// page "sends"); in console mode a page has no observer and writes console
// lines itself. Calls come from the page's worker thread.
#include <string>

#include "log/Prompt.h"  // ConsoleTextFn

namespace bw {

class IPageObserver {
public:
    virtual ~IPageObserver() = default;
    virtual void OnProgress(int percent) = 0;    // set the progress bar position
    virtual void OnStatusRepaint() = 0;          // repaint status, colour, progress visibility
    virtual void OnDeviceStateChanged() = 0;     // dongle/board state or board information
    virtual void OnControlsBusy(bool busy) = 0;  // disable (true) or enable the controls
    virtual void OnProcessEnded(int result) = 0;
    // A status text as the console would print it (`ok` false: as an error
    // line). Every text is told, also those a repaint would pass over.
    virtual void OnStatusText(const std::string& /*text*/, bool /*ok*/) {}
};

// Status colours of a page: running and success, failure.
inline constexpr unsigned kStatusColourOk = 0x40FF00;
inline constexpr unsigned kStatusColourFail = 0x0000FF;

}  // namespace bw
