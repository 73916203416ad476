/*
 * Turns the prompts of a windowless run into console lines: a message takes the prefix of its
 * icon, and a question is written with its safe choice appended and answered with that choice.
 */
#include "app/ConsolePrompt.h"

namespace bw {

void ConsolePrompt::Message(const std::string& text, PromptIcon icon) {
    const char* prefix = ConsoleText::Information;
    if (icon == PromptIcon::Error || icon == PromptIcon::Stop)
        prefix = ConsoleText::Error;
    if (icon == PromptIcon::Exclamation)
        prefix = ConsoleText::Warning;
    sink_.WriteConsoleText(std::string(prefix) + " " + text + ConsoleText::NewLine);
}

bool ConsolePrompt::AskYesNo(const std::string& text, bool safeChoice) {
    sink_.WriteConsoleText(std::string(ConsoleText::Information) + " " + text + " " +
                           (safeChoice ? "Yes" : "No") + ConsoleText::NewLine);
    // No input is read, so the caller always gets safeChoice.
    return safeChoice;
}

}  // namespace bw
