// The command line: every option with any value, through the option table,
// the number readers and the byte-list readers. The input is the argument
// list, one argument per line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "app/AppContext.h"
#include "app/CommandLine.h"
#include "app/ConsoleText.h"

namespace {

using namespace bw;
using bw::fuzz::Require;

// Console text is kept only as long as a run lasts.
class DiscardingSink : public IConsoleSink {
public:
    using IConsoleSink::WriteConsoleText;
    void WriteConsoleText(const char* text, size_t length) override {
        if (text)
            bytes += length;
    }
    size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    size_t start = 0;
    while (start <= text.size() && args.size() < 64) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        args.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }

    DiscardingSink sink;
    RecordingPrompt prompt;
    AppContext ctx;
    ctx.console = &sink;
    ctx.prompt = &prompt;
    for (const char* name : {"U812H313", "UZW333H", "P27333SD", "U803F3A"}) {
        ChipConfigInfo chip;
        chip.ChipName = name;
        ctx.chips.Append(chip);
    }
    CommandLine cl(ctx);
    const int result = cl.ParseCommandLine(args);
    Require(result == 0 || result == 1);
    Require(ctx.request.CommandLength <= ConsoleRequest::kMaxCommandBytes);
    Require(ctx.request.UserDataLength <= ConsoleRequest::kMaxUserData);
    // A refused command line always says why.
    if (result == 0)
        Require(sink.bytes > 0);
    if (ctx.request.Help)
        cl.ShowHelp(ctx.settings.Mode);
    return 0;
}
