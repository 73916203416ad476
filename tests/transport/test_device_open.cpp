// What a run that found no writer tells the operator: where the udev rules
// file is for the program that runs (an installation, a build's station in
// its source tree, or neither), so that the line names a file that exists.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"
#include "transport/DeviceOpen.h"

namespace bw {
namespace {

using test::TempDir;
using test::WriteFile;

// One layout: the files to create under a fresh temporary folder, the program path handed to
// UdevRulesPathFor, and the rules path it must return.
struct RulesRow {
    const char* name;
    std::vector<std::string> files;  // made below the temporary folder
    const char* program;             // the program's path below it
    const char* found;               // the rules file below it; "" for none
};

class UdevRulesPath : public ::testing::TestWithParam<RulesRow> {};

// Each listed file is written with a one-line rules body after its folders are made; the program
// itself need not exist, as the InstalledWinsOverSources row never creates it.
TEST_P(UdevRulesPath, IsTheFileBesideTheProgramsInstallationOrSources) {
    TempDir root;
    for (const std::string& file : GetParam().files) {
        std::filesystem::create_directories(std::filesystem::path(root / file).parent_path());
        WriteFile(root / file, "SUBSYSTEM==\"hidraw\"\n");
    }
    const std::string found = UdevRulesPathFor(root / GetParam().program);
    if (std::string(GetParam().found).empty())
        EXPECT_EQ(found, "");
    else
        EXPECT_EQ(found, root / GetParam().found);
}

// An installation finds lib/udev/rules.d beside the program's lib folder; a build station finds
// data/udev in the source root above build/station; when both exist the installed file wins; a
// copy with no rules, or a rules folder holding only another file name, gives none.
INSTANTIATE_TEST_SUITE_P(
    Layouts, UdevRulesPath,
    ::testing::Values(
        RulesRow{
            "Installed",
            {"prefix/lib/burnwright/burnwright", "prefix/lib/udev/rules.d/70-burnwright.rules"},
            "prefix/lib/burnwright/burnwright",
            "prefix/lib/udev/rules.d/70-burnwright.rules"},
        RulesRow{"BuildStationInTheSources",
                 {"src/build/station/burnwright", "src/data/udev/70-burnwright.rules"},
                 "src/build/station/burnwright",
                 "src/data/udev/70-burnwright.rules"},
        RulesRow{"InstalledWinsOverSources",
                 {"a/lib/udev/rules.d/70-burnwright.rules", "a/data/udev/70-burnwright.rules"},
                 "a/lib/burnwright/burnwright",
                 "a/lib/udev/rules.d/70-burnwright.rules"},
        RulesRow{"CopiedStation", {"copy/station/burnwright"}, "copy/station/burnwright", ""},
        RulesRow{"OtherRulesOnly",
                 {"p/lib/udev/rules.d/60-other.rules"},
                 "p/lib/burnwright/burnwright",
                 ""}),
    [](const auto& info) { return info.param.name; });

TEST(UdevRulesPath, AnUnknownProgramHasNone) {
    EXPECT_EQ(UdevRulesPathFor(""), "");
}

// Node lists of both searches: sg1 and hidraw0 were refused for permission, while sg0 was only
// seen.
TEST(NoWriterFound, TheRefusalNamesTheRulesFileOrWhereBurnwrightKeepsIt) {
    DiscoveryReport scsi;
    scsi.seen = {"/dev/sg0", "/dev/sg1"};
    scsi.denied = {"/dev/sg1"};
    DiscoveryReport hid;
    hid.seen = {"/dev/hidraw0"};
    hid.denied = {"/dev/hidraw0"};

    // With a known rules path the hint names the refused nodes, SCSI first and then hidraw, and
    // gives a copy and reload command for that exact file.
    std::string text =
        NoWriterFoundText("a dongle", &scsi, &hid, "/opt/bw/lib/udev/rules.d/70-burnwright.rules");
    EXPECT_NE(text.find("No permission to open /dev/sg1, /dev/hidraw0: install the udev rules "
                        "/opt/bw/lib/udev/rules.d/70-burnwright.rules (sudo cp "
                        "/opt/bw/lib/udev/rules.d/70-burnwright.rules /etc/udev/rules.d/ && sudo "
                        "udevadm control --reload"),
              std::string::npos)
        << text;

    // Without a path the hint describes both places the rules file is kept instead of naming one.
    text = NoWriterFoundText("a dongle", &scsi, &hid, "");
    EXPECT_NE(text.find("install the udev rules 70-burnwright.rules of Burnwright (in data/udev/ "
                        "of its sources, or lib/udev/rules.d/ of its installation): copy it to "
                        "/etc/udev/rules.d/, then sudo udevadm control --reload"),
              std::string::npos)
        << text;

    // With nothing refused the text is only what was looked for and the node lists; the rules path
    // passed in is not mentioned at all.
    scsi.denied.clear();
    hid.denied.clear();
    text = NoWriterFoundText("a dongle", &scsi, &hid, "/x/70-burnwright.rules");
    EXPECT_EQ(text,
              "No writer found: looked for a dongle. SCSI generic nodes seen: /dev/sg0, /dev/sg1. "
              "hidraw nodes seen: /dev/hidraw0.");
}

}  // namespace
}  // namespace bw
