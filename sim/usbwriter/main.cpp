// Stand-in of the USB writer program: acts on the USB writer of the simulated
// bench named by BURNWRIGHT_SIM and prints the program's documented output
// grammar ("Information:", "Progress:", "Warning:", "Error:" lines). Every
// writer answers to its own device id and to the common id 32821.
// Exit status: 0 the work passed, 1 it failed (an "Error:" line says why),
// 2 the command line is wrong, 3 the writer went away in the middle.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lib/ToolDeviceStep.h"
#include "lib/ToolStandIn.h"

namespace {

using bw::sim::DeviceKind;
using bw::sim::FaultKind;
using bw::sim::ToolDeviceStep;
using bw::sim::ToolLine;

// Each progress line covers at most 8192 bytes.
constexpr uint32_t kPiece = 0x2000;
constexpr const char* kCommonId = "32821";

int Help() {
    ToolLine("USBWriter: programs chips in the socket of a USB writer.");
    ToolLine("  /Console /Device:ID                                   device information");
    ToolLine("  /Console /Device:ID /ObjBinFile:FILE /Option:[eb][p][v] /Auto  process a file");
    return bw::sim::kToolPass;
}

// For the common id the predicate accepts every record; otherwise only one whose "device-id"
// equals the given id.
ToolDeviceStep Writer(const std::string& id) {
    return ToolDeviceStep(DeviceKind::UsbWriter, [id](const bw::sim::DeviceRecord& d) {
        return id == kCommonId || d.GetOr("device-id", "") == id;
    });
}

// Does not test ok(); both callers test it first.
bool HasChip(ToolDeviceStep& step) {
    return step.device().GetOr("chip", "none") != "none";
}

int Info(const std::string& id) {
    ToolDeviceStep step = Writer(id);
    if (!step.ok() || step.Disconnected()) {
        step.Commit();
        ToolLine("Error: No USB writer answers to device id %s.", id.c_str());
        ToolLine("Information: Terminated");
        return bw::sim::kToolFail;
    }
    // Prints the record's own id, which differs from the given one when the common id was used.
    ToolLine("Information: USB Writer device found. Id %s",
             step.device().GetOr("device-id", "").c_str());
    if (HasChip(step))
        ToolLine("Information: Chip found. %s", step.device().GetOr("chip", "").c_str());
    else
        ToolLine("Warning: No chip in the socket.");
    ToolLine("Information: Terminated");
    step.Commit();
    return bw::sim::kToolPass;
}

int Process(const std::string& id, const std::string& file, const std::string& word) {
    std::string rest = word;
    bool erase = false, program = false, verify = false;
    // The word is read strictly as "eb", then "p", then "v", each at most once: "ebpv" and "pv"
    // pass, "vp" leaves "p" over and is refused, and "e" alone is refused.
    if (rest.rfind("eb", 0) == 0) {
        erase = true;
        rest.erase(0, 2);
    }
    if (!rest.empty() && rest[0] == 'p') {
        program = true;
        rest.erase(0, 1);
    }
    if (!rest.empty() && rest[0] == 'v') {
        verify = true;
        rest.erase(0, 1);
    }
    if (!rest.empty() || (!erase && !program && !verify)) {
        ToolLine("Error: Unknown option word \"%s\".", word.c_str());
        return bw::sim::kToolUsage;
    }
    std::string why;
    // The file is read before the writer is opened, so a bad file fails without touching the
    // device.
    auto image = bw::sim::ReadToolImage(file, bw::sim::kUsbFlashSize, &why);
    if (!image) {
        ToolLine("Error: %s", why.c_str());
        return bw::sim::kToolFail;
    }
    ToolDeviceStep step = Writer(id);
    if (!step.ok() || step.Disconnected() || !HasChip(step)) {
        step.Commit();
        ToolLine("Error: No USB writer with a chip answers to device id %s.", id.c_str());
        return bw::sim::kToolFail;
    }
    bw::sim::MemoryFile* flash = step.Memory("flash");
    if (!flash) {
        ToolLine("Error: The writer's chip cannot be read.");
        return bw::sim::kToolFail;
    }
    ToolLine("Information: Ready...");
    const uint32_t length = static_cast<uint32_t>(image->size());
    std::vector<uint8_t> buf(kPiece);
    // One pass over the image in pieces; false ends the run.
    auto pass = [&](const char* name, auto piece) -> int {
        ToolLine("Information: %s", name);
        // An empty image runs no pieces, so it prints no Progress lines and never divides by a
        // zero length.
        for (uint32_t at = 0; at < length; at += kPiece) {
            if (step.Disconnected()) {
                step.Commit();
                return bw::sim::kToolGone;
            }
            uint32_t n = length - at < kPiece ? length - at : kPiece;
            std::string failure;
            if (!piece(at, n, failure)) {
                ToolLine("Error: %s", failure.c_str());
                step.Commit();
                return bw::sim::kToolFail;
            }
            ToolLine("Progress: %u", static_cast<unsigned>((uint64_t(at) + n) * 100 / length));
        }
        return bw::sim::kToolPass;
    };
    int rc = bw::sim::kToolPass;
    if (erase) {
        ToolLine("Information: Erasing");
        std::string eraseWhy;
        // The erase covers the whole flash, but the blank check after it covers only the image's
        // length.
        if (step.Hit(FaultKind::Status) || !flash->Erase(0, flash->size(), &eraseWhy)) {
            ToolLine("Error: Erase failed.");
            step.Commit();
            return bw::sim::kToolFail;
        }
        ToolLine("Progress: 100");
        rc = pass("Blank checking", [&](uint32_t at, uint32_t n, std::string& f) {
            if (!flash->Read(at, buf.data(), n, nullptr))
                return (f = "Read failed.", false);
            for (uint32_t i = 0; i < n; ++i)
                if (buf[i] != 0xFF)
                    return (f = "Blank check failed at " + bw::sim::FormatHex(at + i) + ".", false);
            return true;
        });
    }
    // Each pass runs only if every pass before it returned kToolPass.
    if (rc == bw::sim::kToolPass && program)
        rc = pass("Programming", [&](uint32_t at, uint32_t n, std::string& f) {
            std::vector<uint8_t> data(image->begin() + at, image->begin() + at + n);
            // n is at least 1 here because pieces run only while at < length, so data[0] exists.
            if (step.Hit(FaultKind::Corrupt))
                data[0] ^= 0x01;
            if (step.Hit(FaultKind::Status) || !flash->Program(at, data.data(), n, nullptr))
                return (f = "Programming failed at " + bw::sim::FormatHex(at) + ".", false);
            return true;
        });
    if (rc == bw::sim::kToolPass && verify)
        rc = pass("Verifying", [&](uint32_t at, uint32_t n, std::string& f) {
            // A read failure and a mismatch print the same message.
            if (!flash->Read(at, buf.data(), n, nullptr) ||
                std::memcmp(buf.data(), image->data() + at, n) != 0)
                return (f = "Verify failed in the block at " + bw::sim::FormatHex(at) + ".", false);
            return true;
        });
    step.Commit();
    if (rc == bw::sim::kToolPass)
        ToolLine("Information: Pass");
    // A writer that went away returns kToolGone without an "Error:" line.
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    auto args = bw::sim::ParseToolArguments(argc, argv);
    if (args.empty() || args.count("/H") || args.count("/HELP") || args.count("/?"))
        return Help();
    // /Device must be present and non-empty; without /ObjBinFile the run is an information query,
    // and with it /Option is required.
    if (!args.count("/DEVICE") || args.at("/DEVICE").empty()) {
        ToolLine("Error: Give the writer with /Device:ID (/h shows how).");
        return bw::sim::kToolUsage;
    }
    const std::string id = args.at("/DEVICE");
    if (!args.count("/OBJBINFILE"))
        return Info(id);
    if (!args.count("/OPTION")) {
        ToolLine("Error: Give the work with /Option:[eb][p][v].");
        return bw::sim::kToolUsage;
    }
    return Process(id, args.at("/OBJBINFILE"), args.at("/OPTION"));
}
