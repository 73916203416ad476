/*
 * Opens message boxes and yes/no questions on the GUI thread for whichever thread calls. Each call
 * passes true to OnGuiThread, so the caller waits until the box closes and its answer is set.
 */
#include "ui/QtPrompt.h"

#include <QApplication>
#include <QMessageBox>

#include "ui/GuiThread.h"

namespace bw::ui {
namespace {

// Error and Stop both map to Critical. Information, and any value the switch does not list, falls
// through to Information.
QMessageBox::Icon IconOf(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Error:
        case PromptIcon::Stop:
            return QMessageBox::Critical;
        case PromptIcon::Exclamation:
            return QMessageBox::Warning;
        case PromptIcon::Question:
            return QMessageBox::Question;
        case PromptIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

QString Title() {
    QWidget* window = QApplication::activeWindow();
    // With no active window, for example when the application is in the background, the
    // application name titles the box.
    return window ? window->windowTitle() : QCoreApplication::applicationName();
}

}  // namespace

void QtPrompt::Message(const std::string& text, PromptIcon icon) {
    OnGuiThread(
        anchor_,
        [&] {
            QMessageBox box(IconOf(icon), Title(), QString::fromStdString(text), QMessageBox::Ok,
                            QApplication::activeWindow());
            box.exec();
        },
        true);
}

bool QtPrompt::AskYesNo(const std::string& text, bool safeChoice) {
    // yes starts at the safe answer and only the box's reply overwrites it. The lambda captures it
    // by reference, which holds only because the call waits.
    bool yes = safeChoice;
    OnGuiThread(
        anchor_,
        [&] {
            QMessageBox box(QMessageBox::Question, Title(), QString::fromStdString(text),
                            QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
            // The safe answer is the default button, so Enter chooses it.
            box.setDefaultButton(safeChoice ? QMessageBox::Yes : QMessageBox::No);
            yes = box.exec() == QMessageBox::Yes;
        },
        true);
    return yes;
}

}  // namespace bw::ui
