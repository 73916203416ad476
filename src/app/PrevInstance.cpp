/*
 * Lists the ids of running processes, other than the calling one, whose executable name equals the
 * base name of a given path, ignoring letter case. A failed process listing is logged and reported
 * through the optional error out-parameter, and the list returned is then empty.
 */
#include "app/PrevInstance.h"

#include <unistd.h>

#include <cctype>

#include "log/KaLog.h"
#include "platform/Paths.h"
#include "platform/ProcessList.h"
#include "platform/SystemError.h"

namespace bw {
namespace {

// Sizes are compared first. The cast to unsigned char keeps std::tolower defined for bytes above
// 127.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::vector<int> FindPrevInstances(const std::string& processFileName, int* error) {
    static const char* const kFunction = "FindPrevInstances";
    std::vector<int> found;
    std::vector<platform::ProcessInfo> processes;
    int listError = 0;
    // *error is set on both paths, so a caller can tell a failed listing from an empty result.
    if (!platform::ListProcesses(processes, &listError)) {
        GetLogger()->Log("EnumProcesses Fail:%s", kLogError,
                         platform::SystemErrorText(listError).c_str());
        if (error)
            *error = listError;
        return found;
    }
    if (error)
        *error = 0;
    const std::string wanted = platform::FileNameOf(processFileName);
    // When the path has no file-name part, nothing can match and the list stays empty.
    if (wanted.empty())
        return found;
    const int self = static_cast<int>(::getpid());
    for (const auto& p : processes) {
        // The own pid is skipped, and unnamed entries are skipped because they cannot be compared.
        if (p.pid == self || p.name.empty() || !EqualIgnoringCase(p.name, wanted))
            continue;
        GetLogger()->Log("%s:GetProcessID:%d", kLogTrace, kFunction, p.pid);
        found.push_back(p.pid);
    }
    return found;
}

}  // namespace bw
