#pragma once
// What every writer page view shows the same way: its groups in one row of
// their natural height, the Start button (other buttons beside it), the
// progress bar with its percentage, and the status field in the run's
// colour, which takes the rest of the height so the verdict of a run is the
// largest thing on the page.
#include <initializer_list>
#include <string>
#include <utility>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace bw::ui {

struct RunArea {
    QPushButton* start = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* percent = nullptr;
    QLabel* status = nullptr;

    // Lays out `page`: the groups (each with its stretch factor), then Start
    // with `buttons` beside it, the bar and the status field.
    static RunArea Build(QWidget* page, std::initializer_list<std::pair<QWidget*, int>> groups,
                         std::initializer_list<QWidget*> buttons = {});

    // The status text in its page colour (0x00BBGGRR) on the dark field.
    void ShowStatus(const std::string& text, unsigned colourRef);
    void ShowProgress(bool visible);
};

}  // namespace bw::ui
