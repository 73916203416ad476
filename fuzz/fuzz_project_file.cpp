// Project files as they arrive (from a package or an operator): the loader
// must refuse or accept without harm, and a job it accepts must save and load
// back to the same job.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/job/ProjectFile.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char templ[] = "/tmp/fuzz_project_file.XXXXXX";
        const char* made = ::mkdtemp(templ);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

const bw::ChipConfigList& Chips() {
    static const bw::ChipConfigList chips = [] {
        bw::ChipConfigList list;
        const std::pair<const char*, uint32_t> family[] = {
            {"P27333A", 0x00100001}, {"U803K", 0x00500001}, {"U805M398K", 0x00200001},
            {"U805K", 0x00200002},   {"U808K", 0x00600001}, {"U812H313", 0x00900001},
            {"UZW0700", 0x00900006}, {"U899K", 0x0090000A}};
        for (auto [name, series] : family) {
            bw::ChipConfigInfo chip;
            chip.ChipName = name;
            chip.SeriesEnum = series;
            list.Append(chip);
        }
        return list;
    }();
    return chips;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = Folder() + "/in.ini";
    std::FILE* f = std::fopen(in.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    bw::Job job;
    if (!bw::LoadProject(in, Chips(), job).ok)
        return 0;
    const std::string out = Folder() + "/out.ini";
    if (!bw::SaveProject(out, job).ok)
        return 0;  // a value the profile functions cannot write (a line break)
    bw::Job again;
    if (!bw::LoadProject(out, Chips(), again).ok || !(again == job))
        std::abort();
    return 0;
}
