#pragma once
// The prompt of a window-less run: a message becomes a console line with the
// prefix of its icon ("Error:" for error and stop, "Warning:" for exclamation,
// "Information:" otherwise); a question is written as a line and answered with
// its safe choice.
#include "app/ConsoleText.h"
#include "log/Prompt.h"

namespace bw {

class ConsolePrompt : public I_Prompt {
public:
    explicit ConsolePrompt(IConsoleSink& sink) : sink_(sink) {}
    void Message(const std::string& text, PromptIcon icon) override;
    bool AskYesNo(const std::string& text, bool safeChoice) override;

private:
    IConsoleSink& sink_;
};

}  // namespace bw
