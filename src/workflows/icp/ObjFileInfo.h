#pragma once
// What the ICP page learns from the header of an object (".obj") image file:
// the image length, the body name's chip item and its package. Only the
// 256-byte header is read; a raw ".bin" image, a short file or a file failing
// the header tests is not an object file.
#include <cstdint>
#include <string>

#include "config/ChipConfigInfo.h"

namespace bw {

enum ObjPackageType : uint32_t {
    kPackageNone = 0,
    kPackageLQFP48 = 1,
    kPackageLQFP64 = 2,
    kPackageLQFP128 = 3,
    kPackageSOP8 = 4,
    kPackageSOP14 = 5,
    kPackageSOP20 = 6,
    kPackageSOP28 = 7,
    kPackageTSSOP20 = 8,
    kPackageNotRead = 9,
};

struct ObjFileInfo {
    uint32_t ImageSize = 0;     // header value at 192 minus 30
    uint32_t HeaderLength = 0;  // header value at 4
    std::string FilePath;
    uint32_t PackageType = kPackageNotRead;
    uint32_t SeriesEnum = 0;    // of the chip item named by the body name; 0 when none
    uint32_t ConnectionId = 0;  // IceId of that chip item
    std::string ChipName;       // ChipName of that chip item; empty when none
    std::string BodyName;       // the header's body name as read
};

// The package a body name ends in: the first of "_LQFP48", "_LQFP64",
// "_LQFP128", "_SOP8", "_SOP14", "_SOP20", "_SOP28", "_TSSOP20" found inside
// it, else kPackageNone.
uint32_t PackageTypeOfBodyName(const std::string& bodyName);

// Reads the header of `path` into `info`. Returns 1 when the header was read
// and accepted, else 0 with `info` cleared (PackageType 9, strings empty,
// numbers 0). The body name need not name a known chip: ChipName then stays
// empty and SeriesEnum 0; the first chip of `chips` whose name occurs inside
// the body name wins. A file that cannot be opened is logged (level 1) with the
// system's error text. Thread-safe as long as `chips` is not changed meanwhile.
// `reason` (when given) receives why a file that could be read is no object
// file ("it is empty", "it has no object header signature ..."); it is left
// empty otherwise.
int ReadObjFileInformation(const std::string& path, ObjFileInfo& info, const ChipConfigList& chips,
                           std::string* reason = nullptr);

// The operator's line (without its word and line end) after an image file
// gave no chip item: why `path` is no object file, or which body name its
// header gives that no chip item of `chips` matches. Empty when the file is
// an object file of a known chip item.
std::string ObjFileChipProblem(const std::string& path, const ChipConfigList& chips);

}  // namespace bw
