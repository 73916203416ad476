#pragma once
// Finding earlier instances of this program, for a window start that found
// the single-instance lock already held. The question to the operator (close
// the other instance or switch to it) is asked by the main window.
#include <string>
#include <vector>

namespace bw {

// The ids of running processes, other than this one, whose executable base
// name equals the file name of `processFileName` ignoring letter case
// (a path may be given; its folder is ignored). Processes of other users
// whose executable cannot be read are not found.
//
// When the process list cannot be read, logs "EnumProcesses Fail:%s" at
// level 1, returns an empty list and sets *error (when given) to the errno;
// otherwise *error is 0. Each match is logged at level 5. Thread-safe.
std::vector<int> FindPrevInstances(const std::string& processFileName, int* error = nullptr);

}  // namespace bw
