#pragma once
// The one way the system shows a message box or asks the operator a question.
// The main window implements it with dialogs; console mode writes the message
// as a console line ("Error:" for error and stop icons, "Warning:" for
// exclamation, "Information:" otherwise), logs it, and answers questions with
// their safe choice. Implementations must be callable from any thread.
#include <functional>
#include <string>
#include <vector>

namespace bw {

// Writes one console line (the console sink of the process, bound by the app):
// what a window-less page or command class uses to talk to the operator.
using ConsoleTextFn = std::function<void(const std::string& line)>;

enum class PromptIcon { Error, Stop, Exclamation, Information, Question };

class I_Prompt {
public:
    virtual ~I_Prompt() = default;
    virtual void Message(const std::string& text, PromptIcon icon) = 0;
    // Returns true for "Yes". `safeChoice` is the answer a window-less run gives.
    virtual bool AskYesNo(const std::string& text, bool safeChoice) = 0;
};

// Collects messages and answers with the safe choice; for tests (one thread).
class RecordingPrompt : public I_Prompt {
public:
    struct Entry {
        std::string text;
        PromptIcon icon;
    };
    void Message(const std::string& text, PromptIcon icon) override {
        entries.push_back({text, icon});
    }
    bool AskYesNo(const std::string& text, bool safeChoice) override {
        entries.push_back({text, PromptIcon::Question});
        return safeChoice;
    }
    std::vector<Entry> entries;
};

}  // namespace bw
