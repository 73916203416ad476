#pragma once
// The callback interface through which the drivers of the external writer
// programs report what the programs print: step names and tool lines, result
// lines in a colour, the progress percent and whether progress is shown.
// Implemented by the pages and by the console mode. The drivers call it on the
// thread that runs the program (a page's worker), so an implementation hands
// window work to the window thread itself.
#include <cstdint>
#include <string>

namespace bw {

inline constexpr uint32_t kToolColourPass = 0x40FF00;
inline constexpr uint32_t kToolColourFail = 0x0000FF;

class I_ConsoleOTPWriterMsgHandler {
public:
    virtual ~I_ConsoleOTPWriterMsgHandler() = default;
    // Slot 0: a text line (a step name or a line of the program).
    virtual void ShowText(const std::string& text) = 0;
    // Slot 1: a result line in a colour (kToolColourPass / kToolColourFail).
    virtual void ShowResult(uint32_t colour, const std::string& text) = 0;
    // Slot 2: the progress percent, 0..100.
    virtual void SetPercent(int percent) = 0;
    // Slot 3: 1 shows the progress display, 0 hides it.
    virtual void ShowProgress(int show) = 0;
};

}  // namespace bw
