#pragma once
// The lines of the last runs as the console would print them, each with the
// time it was shown; read-only, selectable and copyable as a whole.
#include <QWidget>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace bw::ui {

class RunLogPane : public QWidget {
public:
    // The pane keeps this many lines; older ones go.
    static constexpr int kMaxLines = 5000;

    explicit RunLogPane(QWidget* parent = nullptr);

    // A line of the run, with the time it is shown.
    void AddLine(const std::string& line);
    // A run begins or ends ("---- Start ----", "---- PASS ----").
    void Mark(const std::string& what);
    // The whole log onto the clipboard.
    void CopyAll() const;

    QString text() const;
    QPlainTextEdit* view() const { return text_; }

private:
    QPlainTextEdit* text_ = nullptr;
    QPushButton* copy_ = nullptr;
};

}  // namespace bw::ui
