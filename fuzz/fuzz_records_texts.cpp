// The texts the production records take from outside: any text a run hands
// in (made storable), a server URL from the settings or the environment
// (shown without its password), a failing step (counted by its kind) and a
// time of the report's command line. The input is one such text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "records/Report.h"
#include "records/RunRecord.h"
#include "records/StoreLocation.h"

namespace {

using namespace bw::records;
using bw::fuzz::Require;

bool NoControls(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // A stored text holds no NUL, fits, and is stored again unchanged.
    const std::string stored = StorableText(text);
    Require(stored.size() <= kMaxTextLength);
    Require(stored.find('\0') == std::string::npos);
    Require(StorableText(stored) == stored);

    // Shown, a URL holds no password: what is left where one stood is "***".
    const StoreLocation server{StoreLocation::Kind::Postgres, "postgresql://" + text, false};
    const StoreLocation shown{StoreLocation::Kind::Postgres, server.Shown(), false};
    for (const std::string& secret : shown.Secrets())
        Require(secret == "***");
    Require(RedactUrl(shown.target) == shown.target);
    Require(NoControls(Printable(text)));
    const std::string line = OneLine(text);
    Require(line.find_first_of("\r\n\t") == std::string::npos);

    // A failing step's kind is its own kind.
    Require(StepKind(StepKind(text)) == StepKind(text));

    // A time read back names the day it was read from.
    int64_t ms = 0;
    if (ParseUtcTime(text, false, &ms))
        Require(UtcDay(ms) == text.substr(0, 10));
    return 0;
}
