#pragma once
// Which writer a run uses when several are attached: /ListWriters lists the
// writers on both buses with the identifiers /Writer: (or BURNWRIGHT_WRITER,
// which the option overrides) accepts; a chosen identifier keeps every
// operation of the run on exactly that writer (WriterFilter).
#include <string>
#include <vector>

#include "app/AppContext.h"

namespace bw {

// The environment variable naming the writer when /Writer: is not given.
inline constexpr const char* kWriterVariable = "BURNWRIGHT_WRITER";

struct WriterEntry {
    std::string identifier;  // the port, or the node path when no port is known
    std::string kind;        // "ICP dongle", "Bank writer"
    std::string transport;   // "mass storage", "HID"
    std::string identity;    // what the writer tells without a run
    std::string product;     // a bank writer's product text (what its class opens it by)
};

// The writers present now: the USB drives of the ICP dongle and of the bank
// writers, then the HID ICP dongles, each bus in its own order. Other drives
// and HID devices are left out.
std::vector<WriterEntry> FindWriters(const DeviceBuses& buses);

// One "Information:" line per writer found (or one saying none was). Result 1.
int ListWriters(AppContext& ctx);

// The chosen identifier: the option's value when given, else the variable's
// when set and not empty, else empty (the first writer found, as always).
std::string ChosenWriter(const ConsoleRequest& request);

}  // namespace bw
