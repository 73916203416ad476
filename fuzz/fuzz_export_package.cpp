// Export packages as they arrive from another station: the header checks on
// their own, then the whole import into a private folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "config/job/ExportPackage.h"

namespace {

// One private folder for the whole run.
const std::string& Folder() {
    static const std::string folder = [] {
        char templ[] = "/tmp/fuzz_export_package.XXXXXX";
        const char* made = ::mkdtemp(templ);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= bw::kExportHeaderLength) {
        const auto header = bw::ExportHeader::Parse(
            std::span<const uint8_t>(data, size).first<bw::kExportHeaderLength>());
        bw::CheckPackageHeader(header, size);
    }
    const std::string package = Folder() + "/in.exp";
    std::FILE* f = std::fopen(package.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    bw::ChipConfigList chips;
    for (auto [name, series] : {std::pair{"U803K", 0x00500001u}, {"U812H313", 0x00900001u}}) {
        bw::ChipConfigInfo chip;
        chip.ChipName = name;
        chip.SeriesEnum = series;
        chips.Append(chip);
    }
    bw::Job job;
    bw::ImportAll(package, Folder() + "/import/", chips, job);
    return 0;
}
