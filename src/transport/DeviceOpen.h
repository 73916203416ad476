#pragma once
// How opening a writer's device went, for the two device seams. A writer is
// held by one run at a time across processes: a backend's Open takes a lock
// on the device without waiting and answers Busy when another run holds it;
// discovery (CMassStorageChannel, CHidIO) keeps trying for at most
// kDeviceLockWaitMs, so that the refused run can say "Already other process
// access" instead of a bare open failure. Denied is a node the user may not
// open (no udev rule), which discovery names in its report.
#include <cstdint>
#include <string>
#include <vector>

namespace bw {

enum class DeviceOpenStatus : uint8_t { Opened, Failed, Busy, Denied };

constexpr uint32_t kDeviceLockWaitMs = 2000;
// The pause between two tries on a busy writer.
constexpr uint32_t kDeviceLockPollMs = 20;

// What one discovery saw, so that a run that finds no writer can say what
// it looked at: every node listed, the matching ones the user may not open,
// and whether a matching writer stayed held by another run.
struct DiscoveryReport {
    std::vector<std::string> seen;    // node paths, in listing order
    std::vector<std::string> denied;  // matching nodes refused for lack of permission
    bool busy = false;                // a matching writer stayed busy for the whole wait
    std::vector<std::string> held;    // the matching writers another run held (identifiers)
    void Clear() { *this = DiscoveryReport{}; }
};

// The udev rules that open the writers to the plugdev group: the file's name,
// and where the sources keep it.
constexpr const char* kUdevRulesName = "70-burnwright.rules";
constexpr const char* kUdevRulesFile = "data/udev/70-burnwright.rules";

// Where the rules file is for the program whose real path is `executable`:
// the copy an installation puts under its prefix (lib/udev/rules.d/ beside
// the station folder lib/burnwright/), else the one of the source tree that a
// build's station folder (build/station/) sits in. The path is absolute and
// normalised; empty when neither file exists.
std::string UdevRulesPathFor(const std::string& executable);

// The operator's line when no writer was found (without the "Information:"
// word): what was looked for (`wanted`), the SCSI generic and hidraw nodes
// seen (a null report: that bus was not searched), and, when a matching node
// could not be opened for lack of permission, the udev rules file and how to
// install it. The rules file is named by the path `rulesFile` (for the
// running program: UdevRulesPathFor its own path), or, when that is empty, by
// its name and where Burnwright keeps it.
std::string NoWriterFoundText(const std::string& wanted, const DiscoveryReport* scsi,
                              const DiscoveryReport* hid, const std::string& rulesFile);
// The same for the running program.
std::string NoWriterFoundText(const std::string& wanted, const DiscoveryReport* scsi,
                              const DiscoveryReport* hid);

// The line after "Already other process access" (without the "Information:"
// word): which writer another run holds (identifiers as /ListWriters prints
// them) and what to do.
std::string HeldWritersText(const std::vector<std::string>& held);

// Denied for EACCES and EPERM, Busy for EWOULDBLOCK, Failed otherwise.
DeviceOpenStatus OpenStatusOfError(int error);

}  // namespace bw
