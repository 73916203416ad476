#include "transport/DeviceOpen.h"

#include <cerrno>

#include "log/StrFormat.h"

namespace bw {

DeviceOpenStatus OpenStatusOfError(int error) {
    if (error == EACCES || error == EPERM)
        return DeviceOpenStatus::Denied;
    if (error == EWOULDBLOCK)
        return DeviceOpenStatus::Busy;
    return DeviceOpenStatus::Failed;
}

namespace {

std::string List(const std::vector<std::string>& items) {
    if (items.empty())
        return "none";
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += ", ";
        out += item;
    }
    return out;
}

}  // namespace

std::string NoWriterFoundText(const std::string& wanted, const DiscoveryReport* scsi,
                              const DiscoveryReport* hid) {
    std::string text = "No writer found: looked for " + wanted + ".";
    std::vector<std::string> denied;
    if (scsi) {
        text += " SCSI generic nodes seen: " + List(scsi->seen) + ".";
        denied.insert(denied.end(), scsi->denied.begin(), scsi->denied.end());
    }
    if (hid) {
        text += " hidraw nodes seen: " + List(hid->seen) + ".";
        denied.insert(denied.end(), hid->denied.begin(), hid->denied.end());
    }
    if (!denied.empty()) {
        text += StrFormat(
            " No permission to open %s: install the udev rules %s (sudo cp %s "
            "/etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger, add "
            "yourself to the plugdev group, log in again and re-plug the writer).",
            List(denied).c_str(), kUdevRulesFile, kUdevRulesFile);
    }
    return text;
}

std::string HeldWritersText(const std::vector<std::string>& held) {
    std::string names;
    for (const auto& id : held)
        names += (names.empty() ? "\"" : ", \"") + EscapeControls(id) + "\"";
    if (names.empty())
        names = "the writer";
    return StrFormat(
        "Another run holds %s: wait until it ends, or choose another writer with /Writer "
        "(/ListWriters lists them).",
        names.c_str());
}

}  // namespace bw
