/*
 * Prefixes a status text the way the console prints it.
 */
#include "ui/RunFeed.h"

namespace bw::ui {

std::string ConsoleLineOf(const std::string& text, bool failed) {
    return std::string(failed ? "Error: " : "Information: ") + text;
}

}  // namespace bw::ui
