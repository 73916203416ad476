#pragma once
// Message boxes and questions of the window: I_Prompt over QMessageBox. A
// page's worker may call it; the box then opens on the GUI thread and the
// worker waits for the answer (the firmware-update question is asked so).
#include <QObject>

#include "log/Prompt.h"

namespace bw::ui {

class QtPrompt : public I_Prompt {
public:
    // `anchor` lives on the GUI thread (usually the application object).
    explicit QtPrompt(QObject* anchor) : anchor_(anchor) {}
    void Message(const std::string& text, PromptIcon icon) override;
    bool AskYesNo(const std::string& text, bool safeChoice) override;

private:
    QObject* anchor_;
};

}  // namespace bw::ui
