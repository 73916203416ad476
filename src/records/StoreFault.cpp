/*
 * Turns a store failure into one line of text for the user. FaultLine joins what was being done,
 * "server" for a server or "store" for anything else, the printable name, the phrase Phrase picks
 * for the fault and, when there is one, the detail in parentheses.
 */
#include "records/StoreFault.h"

#include "records/StoreLocation.h"

namespace bw::records {
namespace {

// Only Locked and Busy carry the limit: with 5000, Locked reads "is locked by another program past
// the time limit of 5000 ms". Other, and any unlisted value, fall through to "failed".
std::string Phrase(Fault fault, uint32_t limitMs) {
    switch (fault) {
        case Fault::Locked:
            return "is locked by another program past the time limit of " +
                   std::to_string(limitMs) + " ms";
        case Fault::Busy:
            return "did not answer within the time limit of " + std::to_string(limitMs) + " ms";
        case Fault::ReadOnly:
            return "is read-only";
        case Fault::Full:
            return "is full: no space is left for it";
        case Fault::Damaged:
            return "is damaged";
        case Fault::CannotOpen:
            return "cannot be opened";
        case Fault::IoError:
            return "cannot be read or written";
        case Fault::Unreachable:
            return "cannot be reached";
        case Fault::WentAway:
            return "went away (the connection broke)";
        case Fault::Refused:
            return "refused the request";
        case Fault::Newer:
            return "was made by a newer program";
        case Fault::Other:
            break;
    }
    return "failed";
}

}  // namespace

std::string FaultLine(const FaultText& text) {
    std::string line = text.doing + ": the records " +
                       (text.noun == StoreNoun::Server ? "server " : "store ") +
                       Printable(text.shown) + " " + Phrase(text.fault, text.limitMs);
    // The detail is put on one line and made printable before use; if it ends up empty, no
    // parentheses are added.
    const std::string detail = Printable(OneLine(text.detail));
    if (!detail.empty())
        line += " (" + detail + ")";
    return line;
}

}  // namespace bw::records
