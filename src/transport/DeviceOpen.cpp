/*
 * Maps an errno from opening a device to a DeviceOpenStatus, and composes the operator's lines for
 * when no writer is found or another run holds one. NoWriterFoundText lists, for each searched
 * bus, the nodes its DiscoveryReport saw. Only when some report holds denied nodes does it add how
 * to install the udev rules. The rules are named by the file UdevRulesPathFor finds from the
 * executable's path or, failing that, by where the sources keep them.
 */
#include "transport/DeviceOpen.h"

#include <cerrno>
#include <filesystem>

#include "log/StrFormat.h"
#include "platform/Paths.h"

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
    // "none" keeps the sentence readable when a bus showed no nodes.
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

std::string UdevRulesPathFor(const std::string& executable) {
    if (executable.empty())
        return {};
    const std::string folder = platform::FolderOf(executable);
    // The installation's copy is tried before the source tree's. For an executable in
    // /usr/lib/burnwright the first candidate is /usr/lib/udev/rules.d/70-burnwright.rules.
    for (const std::string& relative : {std::string("../udev/rules.d/") + kUdevRulesName,
                                        std::string("../../") + kUdevRulesFile}) {
        const std::filesystem::path candidate =
            std::filesystem::path(platform::JoinPath(folder, relative)).lexically_normal();
        // lexically_normal folds the ".." parts without touching the disk. A relative executable
        // path gives a relative candidate, which is refused.
        if (candidate.is_absolute() && platform::FileExists(candidate.string()))
            return candidate.string();
    }
    return {};
}

std::string NoWriterFoundText(const std::string& wanted, const DiscoveryReport* scsi,
                              const DiscoveryReport* hid) {
    return NoWriterFoundText(wanted, scsi, hid, UdevRulesPathFor(platform::ExecutablePath()));
}

std::string NoWriterFoundText(const std::string& wanted, const DiscoveryReport* scsi,
                              const DiscoveryReport* hid, const std::string& rulesFile) {
    std::string text = "No writer found: looked for " + wanted + ".";
    std::vector<std::string> denied;
    // A null report means that bus was not searched, so it adds no sentence. The denied nodes of
    // both buses are merged into one list.
    if (scsi) {
        text += " SCSI generic nodes seen: " + List(scsi->seen) + ".";
        denied.insert(denied.end(), scsi->denied.begin(), scsi->denied.end());
    }
    if (hid) {
        text += " hidraw nodes seen: " + List(hid->seen) + ".";
        denied.insert(denied.end(), hid->denied.begin(), hid->denied.end());
    }
    // Without a denied node the line carries no permission advice.
    if (denied.empty())
        return text;
    const std::string then =
        "sudo udevadm control --reload && sudo udevadm trigger, add yourself to the plugdev "
        "group, log in again and re-plug the writer";
    if (!rulesFile.empty()) {
        text += StrFormat(
            " No permission to open %s: install the udev rules %s (sudo cp %s "
            "/etc/udev/rules.d/ && %s).",
            List(denied).c_str(), rulesFile.c_str(), rulesFile.c_str(), then.c_str());
    } else {
        // A copied station folder is beside neither an installation nor the sources.
        text += StrFormat(
            " No permission to open %s: install the udev rules %s of Burnwright (in %s of its "
            "sources, or lib/udev/rules.d/ of its installation): copy it to /etc/udev/rules.d/, "
            "then %s.",
            List(denied).c_str(), kUdevRulesName,
            (platform::FolderOf(kUdevRulesFile) + "/").c_str(), then.c_str());
    }
    return text;
}

std::string HeldWritersText(const std::vector<std::string>& held) {
    std::string names;
    // Each identifier is quoted after EscapeControls and joined with ", ", so {A, B} gives "A",
    // "B". An empty list falls back to "the writer".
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
