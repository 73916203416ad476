#pragma once
// One main window per writer mode and user. The window of the first instance
// listens on a local socket in the user's private temporary folder; a second
// window start that found the single-instance lock held connects to it and
// asks the operator whether to close that window or to switch to it. A
// console run holds the lock too but has no window, so it never answers and
// is never stopped.
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "log/Prompt.h"

class QLocalServer;

namespace bw::ui {

// The socket of the window of writer mode `mode`; empty without a usable
// private temporary folder (then instances cannot find each other).
std::string InstanceSocketPath(const std::string& tempFolder, int mode);

// The first instance's end: "show" brings its window to the front, "close"
// closes it (as the operator would).
class InstanceServer {
public:
    InstanceServer(const std::string& path, std::function<void()> show,
                   std::function<void()> close);
    ~InstanceServer();
    bool listening() const;

private:
    std::unique_ptr<QLocalServer> server_;
};

// The second instance's question. 1: this instance goes on starting (no
// window answered, or the operator closed the other one); 0: it ends (the
// operator keeps the other window, which is brought to the front).
int CheckPrevInstance(const std::string& exeName, const std::string& socketPath, I_Prompt& prompt);

}  // namespace bw::ui
