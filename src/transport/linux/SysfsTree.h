#pragma once
// Read-only access to a sysfs tree under a root folder ("/sys" on a machine;
// tests point it at a fake tree in a temporary folder). Paths given to the
// members are relative to the root. Never throws; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw::platform {

class SysfsTree {
public:
    explicit SysfsTree(std::string root = "/sys");
    const std::string& root() const { return root_; }

    // A whole attribute file, or nothing when missing, unreadable or longer
    // than maxBytes.
    std::optional<std::vector<uint8_t>> ReadBytes(const std::string& relative,
                                                  size_t maxBytes = 4096) const;
    std::optional<std::string> ReadText(const std::string& relative, size_t maxBytes = 4096) const;
    // Entry names of a folder (links included), in natural order: "sg2"
    // before "sg10". Empty when the folder is missing.
    std::vector<std::string> List(const std::string& relative) const;
    // The components of the fully resolved path below the resolved root
    // ("devices", "pci0000:00", ..., "usb2", ...). Empty when the path does not
    // resolve or leaves the tree.
    std::vector<std::string> ResolvedComponents(const std::string& relative) const;

    // "a10" after "a9": names compared by their text, runs of digits by value.
    static bool NaturalLess(const std::string& a, const std::string& b);
    // The USB port path of a device from its resolved components: "usb 1-2.3"
    // for the deepest USB device folder ("1-2.3", bus 1, port 2, port 3 of
    // the hub there), empty when the path runs through no USB device.
    static std::string UsbPortOf(const std::vector<std::string>& components);
    // Trailing blanks, tabs, line ends and NULs removed.
    static std::string TrimRight(std::string text);

private:
    std::string Full(const std::string& relative) const;
    std::string root_;
};

}  // namespace bw::platform
