#include "workflows/icp/ObjFileInfo.h"

#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "config/ObjFile.h"
#include "log/KaLog.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace bw {
namespace {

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

uint32_t PackageTypeOfBodyName(const std::string& bodyName) {
    for (const auto& [suffix, type] : kPackageSuffixes)
        if (bodyName.find(suffix) != std::string::npos)
            return type;
    return kPackageNone;
}

int ReadObjFileInformation(const std::string& path, ObjFileInfo& info,
                           const ChipConfigList& chips) {
    info = ObjFileInfo{};
    if (!platform::FileExists(path))
        return 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        GetLogger()->Log("%s:open %s fail: %s", kLogError, "ReadObjFileInformation", path.c_str(),
                         platform::LastSystemErrorText().c_str());
        return 0;
    }
    std::array<uint8_t, kObjHeaderLength> header{};
    if (std::fread(header.data(), 1, header.size(), file.get()) != header.size())
        return 0;
    ObjHeader parsed;
    if (!ParseObjectHeader(header, parsed))
        return 0;

    info.FilePath = path;
    info.ImageSize = parsed.ImageLength;
    info.HeaderLength = parsed.HeaderLength;
    info.BodyName = parsed.BodyName;
    if (const ChipConfigInfo* chip = chips.FindNameIn(parsed.BodyName)) {
        info.SeriesEnum = chip->SeriesEnum;
        info.ChipName = chip->ChipName;
        info.ConnectionId = chip->IceId;
    }
    info.PackageType = PackageTypeOfBodyName(parsed.BodyName);
    return 1;
}

}  // namespace bw
