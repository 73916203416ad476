/*
 * Finds the per-user profile INI and reads or writes the USB writer's device id in it.
 * ProfileFolder picks the base folder; the path function and both accessors go through it, and
 * only storing creates the folder.
 */
#include "config/UserProfile.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/Paths.h"
#include "platform/PrivateProfile.h"

namespace bw {
namespace {

constexpr const char* kSection = "USB_Writer";
constexpr const char* kKey = "DeviceID";

std::string ProfileFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // XDG_CONFIG_HOME counts only as an absolute path; an empty or relative value falls back to
    // HOME/.config, and without a usable HOME the empty result means no profile.
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return {};
        base = platform::JoinPath(home, ".config");
    }
    return platform::JoinPath(base, "Korvane");
}

}  // namespace

std::string UserProfilePath() {
    std::string folder = ProfileFolder();
    return folder.empty() ? folder : platform::JoinPath(folder, "Burnwright.ini");
}

std::string LoadUsbWriterDeviceId() {
    std::string path = UserProfilePath();
    return path.empty() ? std::string()
                        : platform::PrivateProfile::GetString(kSection, kKey, "", path);
}

bool StoreUsbWriterDeviceId(const std::string& id) {
    std::string folder = ProfileFolder();
    if (folder.empty())
        return false;
    // The folder is set to 0700 only when this call creates it; an existing folder keeps its mode,
    // and the result of chmod is not checked before the write.
    if (!platform::DirectoryExists(folder)) {
        if (!platform::MakeDirectories(folder))
            return false;
        ::chmod(folder.c_str(), 0700);
    }
    return platform::PrivateProfile::WriteString(kSection, kKey, id, UserProfilePath());
}

}  // namespace bw
