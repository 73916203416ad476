// The dongle firmware file: the marker search on its own (checked against a
// plain search) and the file as the online ICP command class loads it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "platform/ByteOrder.h"
#include "writers/icp/DongleFirmwareFile.h"
#include "writers/icp/U812OnlineICPCmd.h"

namespace {

using namespace bw;
using bw::fuzz::Require;

// True when the whole marker fits at p and matches there; the size test comes first, so std::equal
// never reads past the end.
bool MarkerAt(std::span<const uint8_t> file, size_t p) {
    return p + kDongleFirmwareMarker.size() <= file.size() &&
           std::equal(kDongleFirmwareMarker.begin(), kDongleFirmwareMarker.end(),
                      file.begin() + static_cast<std::ptrdiff_t>(p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    DongleFirmwareMark mark;
    const bool found = FindDongleFirmwareMark(file, mark);

    // The first marker that has six bytes in front of it.
    size_t first = 6;
    // A plain scan from offset 6 upward that stops at the first match, or once the marker would no
    // longer fit.
    while (first + kDongleFirmwareMarker.size() <= size && !MarkerAt(file, first))
        ++first;
    // Expected is true only when the scan stopped on a match; running off the end leaves first
    // plus the marker length above size.
    const bool expected = first + kDongleFirmwareMarker.size() <= size;
    Require(found == expected);
    if (found) {
        // The offset must be the byte just past the marker, and the version the big-endian word 6
        // bytes before the marker.
        Require(mark.offset == first + kDongleFirmwareMarker.size());
        Require(mark.version == LoadBE32(data + first - 6));
    }

    fuzz::ScratchFolder& folder = fuzz::ScratchFolder::Get();
    // Written once per process; diag holds the settings file's path, and the file points the
    // command at firmware.bin.
    static const std::string diag = [&folder] {
        const std::string text = "[U812]\nUsbHIDFwPath=firmware.bin\n";
        return folder.Write("mUsbIce.ini", reinterpret_cast<const uint8_t*>(text.data()),
                            text.size());
    }();
    // If the firmware file cannot be written, the input is skipped.
    if (folder.Write("firmware.bin", data, size).empty())
        return 0;
    CU812OnlineICPCmd cmd(DeviceBuses{}, false, nullptr, diag, folder.path());
    uint32_t offset = 0;
    uint32_t version = 0;
    // Loading through the command must agree with the direct search on found, offset and version,
    // and must keep the whole file.
    Require(cmd.LoadFirmwareFile(offset, version) == (found ? 1u : 0u));
    if (found) {
        Require(offset == mark.offset && version == mark.version);
        Require(cmd.firmwareFile().size() == size);
    }
    return 0;
}
