#pragma once
// What every writer page view shows the same way: its groups in one row of
// their natural height, the Start button (other buttons beside it), the
// progress bar with its percentage, and the status field in the run's
// colour, which takes the rest of the height so the verdict of a run is the
// largest thing on the page.
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/RunFeed.h"
#include "workflows/PageObserver.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace bw::ui {

struct RunArea {
    // Start from the keyboard; the key is shown on the button.
    static constexpr Qt::Key kStartKey = Qt::Key_F5;

    QPushButton* start = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* percent = nullptr;
    QLabel* status = nullptr;

    // Lays out `page`: the groups (each with its stretch factor), then Start
    // with `buttons` beside it, the bar and the status field.
    static RunArea Build(QWidget* page, const std::vector<std::pair<QWidget*, int>>& groups,
                         const std::vector<QWidget*>& buttons = {});

    // The status text in its page colour (0x00BBGGRR) on the dark field.
    void ShowStatus(const std::string& text, unsigned colourRef);
    void ShowProgress(bool visible);
};

// The part of IPageObserver both page views handle alike: status repaints
// are queued onto the GUI thread; controls busy/free and the end of a run are
// "sent" (the worker waits until the view handled them) and passed on to the
// window through the callbacks.
class PageViewBase : public QWidget, public IPageObserver {
public:
    using QWidget::QWidget;

    // Called on the GUI thread.
    std::function<void(bool busy)> onBusy;
    std::function<void(int result)> onProcessEnded;
    // The runs Start begins, for the window's verdict, counters and log.
    RunFeed runFeed;

    void OnStatusRepaint() override;
    void OnControlsBusy(bool busy) override;
    void OnProcessEnded(int result) override;
    void OnStatusText(const std::string& text, bool ok) override;

    // The job changed: the status line no longer speaks of it and shows
    // nothing until the page shows a new text.
    virtual void ClearStatus() = 0;
    // A run Start began has not ended yet.
    bool runActive() const { return runActive_; }

protected:
    virtual void RepaintStatus() = 0;
    // The page's status text as it stands.
    virtual std::string PageStatusText() const = 0;
    // A run Start began: the feed is told.
    void BeginRun();
    // The page reported a process's end; the run's, when one is going on.
    void EndRun(int result, const std::string& statusText);

    bool runActive_ = false;
    // Enables or disables the page's own controls.
    virtual void SetControlsBusy(bool busy) = 0;
};

}  // namespace bw::ui
