#pragma once
// The session counters of the page shown: passed, failed, yield, and a
// reset. It reads and counts through IRunTally (the window's session, or a
// store of production records), one page at a time.
#include <QGroupBox>
#include <functional>
#include <string>

#include "ui/RunTally.h"

class QLabel;
class QPushButton;

namespace bw::ui {

class CountersView : public QGroupBox {
public:
    explicit CountersView(IRunTally& tally, QWidget* parent = nullptr);

    // The page whose runs are shown and counted from now on.
    void SetPage(const std::string& page);
    // A run of the page ended.
    void Count(bool passed);
    // Asks, then resets the page's counts (the Reset button).
    void AskReset();

    // Asked before a reset; a message box unless replaced.
    std::function<bool()> confirmReset;

    QString passedText() const;
    QString failedText() const;
    QString yieldText() const;
    QPushButton* resetButton() const { return reset_; }

private:
    void Show();

    IRunTally& tally_;
    std::string page_;
    QLabel* passed_ = nullptr;
    QLabel* failed_ = nullptr;
    QLabel* yield_ = nullptr;
    QPushButton* reset_ = nullptr;
};

}  // namespace bw::ui
