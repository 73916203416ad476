#pragma once
// What a page view tells the window about the runs its Start begins, on the
// GUI thread: the verdict panel, the session counters and the run log are
// fed from it, never from a page object directly.
#include <functional>
#include <string>

namespace bw::ui {

struct RunFeed {
    // Start was accepted: a run begins.
    std::function<void()> started;
    // A console line of the run, as the console would print it without its
    // line end ("Information: Flash Programming...", "Error: ...").
    std::function<void(const std::string& line)> line;
    // The run ended: its verdict and the page's last status text (the
    // failing step's text when it failed).
    std::function<void(bool passed, const std::string& text)> ended;

    void Started() const {
        if (started)
            started();
    }
    void Line(const std::string& text) const {
        if (line)
            line(text);
    }
    void Ended(bool passed, const std::string& text) const {
        if (ended)
            ended(passed, text);
    }
};

// The console line of a status text: "Information: <text>" or, for a
// failure, "Error: <text>".
std::string ConsoleLineOf(const std::string& text, bool failed);

}  // namespace bw::ui
