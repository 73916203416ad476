#pragma once
// The per-user profile: an INI file "Burnwright.ini" in the folder
// $XDG_CONFIG_HOME/Korvane (default ~/.config/Korvane), created 0700 when
// missing. It keeps what outlives a station folder: here the device id of the
// USB writer (section "USB_Writer", key "DeviceID"). Written atomically
// through PrivateProfile. Thread-safe (no shared state).
#include <string>

namespace bw {

// The profile file's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string UserProfilePath();

// The stored USB writer device id, empty when none is stored.
std::string LoadUsbWriterDeviceId();
// Stores the id; false when the profile cannot be written.
bool StoreUsbWriterDeviceId(const std::string& id);

}  // namespace bw
