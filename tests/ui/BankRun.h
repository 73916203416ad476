#pragma once
// Starting a Bank page's download from its view and waiting for its end, as
// an operator pressing Start would.
#include <QPushButton>

#include "ui/BankPageView.h"
#include "ui/UiFixture.h"

namespace bw::ui::test {

// Waits for the writer's connection, presses Start and waits for the end;
// true when the run ended green. (The connection check before it ends with
// the controls coming back too: only an end after the download took the
// controls counts.)
inline bool StartAndWaitForEnd(BankPageView& view) {
    EXPECT_TRUE(WaitFor([&] { return view.connectionText() == "Connect"; }))
        << view.statusText().toStdString();
    EXPECT_TRUE(WaitFor([&] { return view.startButton()->isEnabled(); }));
    bool started = false, ended = false, success = false;
    view.onControlsEnabled = [&](bool enabled) { started = started || !enabled; };
    view.onProcessEnded = [&](bool ok) {
        if (!started)
            return;
        ended = true;
        success = ok;
    };
    view.Start();
    EXPECT_TRUE(WaitFor([&] { return ended; })) << view.statusText().toStdString();
    view.onProcessEnded = nullptr;
    view.onControlsEnabled = nullptr;
    return success;
}

}  // namespace bw::ui::test
