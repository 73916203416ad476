/*
 * Reads the fixed-length header of an image file and turns it into an ObjFileInfo. The header
 * bytes go through ParseObjectHeader. The parsed body name is then matched against the chip list,
 * which gives the series, chip name and connection ID, and its package suffix is looked up in a
 * fixed table. ReadObjFileInformation resets its output first, so a refused file leaves only
 * defaults behind. ObjFileChipProblem builds on it to give one operator sentence: either why the
 * file was refused, or which body name matched no chip item.
 */
#include "workflows/icp/ObjFileInfo.h"

#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "config/ObjFile.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace bw {
namespace {

// Lets a unique_ptr close the stream on every early return of ReadObjFileInformation, so no
// refusal path leaks the handle.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};

// Searched in this order; the first suffix found inside the body name wins.
constexpr std::array<std::pair<const char*, uint32_t>, 8> kPackageSuffixes{{
    {"_LQFP48", kPackageLQFP48},
    {"_LQFP64", kPackageLQFP64},
    {"_LQFP128", kPackageLQFP128},
    {"_SOP8", kPackageSOP8},
    {"_SOP14", kPackageSOP14},
    {"_SOP20", kPackageSOP20},
    {"_SOP28", kPackageSOP28},
    {"_TSSOP20", kPackageTSSOP20},
}};

}  // namespace

// A plain substring search, not a test of the name's end, and table order breaks ties. For example
// "X_SOP8_LQFP64" gives kPackageLQFP64 because "_LQFP64" comes first in the table. A name
// containing none of the eight gives kPackageNone.
uint32_t PackageTypeOfBodyName(const std::string& bodyName) {
    for (const auto& [suffix, type] : kPackageSuffixes)
        if (bodyName.find(suffix) != std::string::npos)
            return type;
    return kPackageNone;
}

int ReadObjFileInformation(const std::string& path, ObjFileInfo& info, const ChipConfigList& chips,
                           std::string* reason) {
    // Cleared first, so every refusal returns 0 with the defaults: PackageType kPackageNotRead,
    // empty strings and zero numbers.
    info = ObjFileInfo{};
    std::string why;
    // Every refusal goes through here. It stores the text only when the caller passed a reason
    // pointer, and yields the 0 return.
    auto refuse = [&](std::string text) {
        if (reason)
            *reason = std::move(text);
        return 0;
    };
    if (reason)
        reason->clear();
    // Tested before fopen, so a missing file gets its own reason and is not logged as an open
    // failure.
    if (!platform::FileExists(path))
        return refuse("it does not exist");
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // Read at once, before logging, so the text belongs to the failed fopen.
        const std::string system = platform::LastSystemErrorText();
        GetLogger()->Log("%s:open %s fail: %s", kLogError, "ReadObjFileInformation", path.c_str(),
                         system.c_str());
        return refuse("it cannot be opened: " + system);
    }
    std::array<uint8_t, kObjHeaderLength> header{};
    // A short read separates two cases. An empty file reads 0 bytes and gets "it is empty". A
    // 100-byte file reads 100 bytes and gets the "shorter than the header" reason.
    const size_t got = std::fread(header.data(), 1, header.size(), file.get());
    if (got == 0)
        return refuse("it is empty");
    if (got != header.size())
        return refuse(
            StrFormat("it is %zu bytes long, shorter than the %zu-byte header of an "
                      "object file",
                      got, kObjHeaderLength));
    ObjHeader parsed;
    if (!ParseObjectHeader(header, parsed, &why)) {
        // On a parse failure, the two signature bytes decide the reason. Without "QZ" the file is
        // called a raw image or another kind of file. With them, the parser's own reason says what
        // in the header was damaged.
        if (header[kObjMagicOffset] != 'Q' || header[kObjMagicOffset + 1] != 'Z')
            return refuse(
                "it has no object header signature (\"QZ\" at its start), so it is a raw "
                "image (.bin) or another kind of file");
        return refuse("its header is damaged: " + why);
    }

    info.FilePath = path;
    info.ImageSize = parsed.ImageLength;
    info.HeaderLength = parsed.HeaderLength;
    info.BodyName = parsed.BodyName;
    // When no chip name occurs inside the body name, SeriesEnum, ChipName and ConnectionId keep
    // their defaults, yet the header still counts as read and 1 is returned.
    if (const ChipConfigInfo* chip = chips.FindNameIn(parsed.BodyName)) {
        info.SeriesEnum = chip->SeriesEnum;
        info.ChipName = chip->ChipName;
        info.ConnectionId = chip->IceId;
    }
    // The package is taken from the body name whether or not a chip item matched.
    info.PackageType = PackageTypeOfBodyName(parsed.BodyName);
    return 1;
}

// Returns empty only when the header was accepted and a chip item matched. Paths and body names
// pass through EscapeControls before they go into the sentence.
std::string ObjFileChipProblem(const std::string& path, const ChipConfigList& chips) {
    ObjFileInfo info;
    std::string why;
    if (ReadObjFileInformation(path, info, chips, &why) != 1)
        return StrFormat("\"%s\" is not an object file: %s.", EscapeControls(path).c_str(),
                         why.c_str());
    if (!info.ChipName.empty())
        return {};
    return StrFormat(
        "The object file \"%s\" is made for \"%s\", which is no chip item of this writer mode.",
        EscapeControls(path).c_str(), EscapeControls(info.BodyName).c_str());
}

}  // namespace bw
