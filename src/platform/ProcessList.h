#pragma once
// The running processes of the machine, read from /proc.
//
// Each entry carries the process id and the base name of its executable (the
// target of /proc/<pid>/exe, without a " (deleted)" mark left by an
// executable replaced on disk). The link can only be read for processes the
// caller may inspect (its own user's, or all with privilege); the others,
// kernel threads included, are listed with an empty name.
//
// Error contract: ListProcesses returns false when /proc cannot be read and
// leaves the errno in *error (when given); processes that end while the list
// is read are simply missing. Thread-safe (no shared state).
#include <string>
#include <vector>

namespace bw::platform {

struct ProcessInfo {
    int pid = 0;
    std::string name;  // executable base name; empty when it cannot be read
};

bool ListProcesses(std::vector<ProcessInfo>& out, int* error = nullptr);

// The executable base name of one process, empty when unknown or not readable.
std::string ProcessExecutableName(int pid);

}  // namespace bw::platform
