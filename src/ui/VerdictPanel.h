#pragma once
// The verdict of the last run, readable from across the bench: PASS or FAIL
// in large type with a shape of its own (a ticked circle, a crossed
// octagon), so it reads without telling red from green; the text of the
// step that decided it (the failing step's text on a failure) below it, and
// the time the verdict was reached. It shows what the window tells it; it
// knows nothing of pages or writers.
#include <QColor>
#include <QDateTime>
#include <QFrame>
#include <QString>

class QLabel;

namespace bw::ui {

class VerdictIcon;

class VerdictPanel : public QFrame {
public:
    enum class State { Idle, Running, Pass, Fail };

    explicit VerdictPanel(QWidget* parent = nullptr);

    // No verdict (the job changed, or nothing ran yet).
    void ShowIdle();
    // A run is going on: the earlier verdict is gone.
    void ShowRunning();
    // The run's verdict, the text that decided it and when.
    void ShowVerdict(bool passed, const QString& detail, const QDateTime& at);

    State state() const { return state_; }
    QString word() const;
    QString detail() const;
    QString timeText() const;

    // The panel's colours in each state: the text on its background has a
    // contrast ratio of at least 4.5:1.
    static QColor Background(State state);
    static QColor Foreground(State state);
    // The contrast ratio of two colours (1 to 21) by relative luminance.
    static double ContrastRatio(const QColor& a, const QColor& b);
    // The pixel size of the verdict word at scale 1: 64 px makes capitals
    // about 12 mm tall on a common 1280x800 screen, some 20 minutes of arc
    // at two metres, which reads at a glance.
    static constexpr int kWordPixels = 64;

private:
    void Show(State state, const QString& word, const QString& detail, const QString& time);

    State state_ = State::Idle;
    VerdictIcon* icon_ = nullptr;
    QLabel* word_ = nullptr;
    QLabel* detail_ = nullptr;
    QLabel* time_ = nullptr;
};

}  // namespace bw::ui
