// The installed program: `cmake --install` lays out the station folder, the
// link in bin, the tools, the udev rules and the manual page, and the program
// started through the link finds its station files beside its real location.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "app/OptionTable.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::ReadFile;
using test::RunProgram;
using test::TempDir;

// A program of the search path, or empty.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

TEST(Install, StationFolderLinkToolsRulesAndManualPage) {
    TempDir prefix;
    auto install = RunProgram(BURNWRIGHT_CMAKE_COMMAND,
                              {"--install", BURNWRIGHT_BINARY_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    for (const char* file : {"lib/burnwright/burnwright", "lib/burnwright/burnwright.ini",
                             "lib/burnwright/ChipProperty.cfg", "lib/burnwright/KaLog.ini",
                             "lib/burnwright/Diag/mUsbIce.ini", "lib/burnwright/settings/mode0.ini",
                             "lib/burnwright/settings/mode3.ini", "bin/burnwright-cipher",
                             "bin/burnwright-interrupt", "bin/burnwright-report",
                             "bin/burnwright-gang",
                             "lib/udev/rules.d/70-burnwright.rules", "share/man/man1/burnwright.1"})
        EXPECT_TRUE(platform::FileExists(prefix / file)) << file;
    EXPECT_EQ(ReadFile(prefix / "share/man/man1/burnwright.1"),
              ReadFile(std::string(BURNWRIGHT_BINARY_DIR) + "/man/burnwright.1"));

    char target[256] = {};
    ssize_t n = ::readlink((prefix / "bin/burnwright").c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0) << "bin/burnwright is no link";
    EXPECT_EQ(std::string(target, static_cast<size_t>(n)), "../lib/burnwright/burnwright");

    // Started through the link from another folder: the enciphered settings
    // (writer mode 1) and the chip database of the station are found.
    TempDir elsewhere;
    auto help = RunProgram(prefix / "bin/burnwright", {"/Console", "/h"},
                           {{"BURNWRIGHT_TIME_SCALE", "0"}}, elsewhere.path());
    EXPECT_EQ(help.status, 0) << help.out;
    EXPECT_EQ(help.out.rfind("\r\nInformation: Start to console mode. \r\n"
                             "\r\nInformation: Start to help mode. \r\n",
                             0),
              0u)
        << help.out;
    EXPECT_NE(help.out.find("\n@ Pure Run on ICP(ICECLK,ICEDATA) Mode\r\n"), std::string::npos);
    auto chips = RunProgram(prefix / "bin/burnwright", {"/Console", "/ListChips"},
                            {{"BURNWRIGHT_TIME_SCALE", "0"}}, elsewhere.path());
    EXPECT_EQ(chips.status, 0) << chips.out;
    EXPECT_NE(chips.out.find("Information: Chip item U812H313 Series Enum:0x00900001 (U812 "
                             "Series, flash 128 KiB) \r\n"),
              std::string::npos)
        << chips.out;

    // The gang script comes along: it answers a wrong command line with its usage.
    EXPECT_EQ(::access((prefix / "bin/burnwright-gang").c_str(), X_OK), 0);
    auto gang = RunProgram(prefix / "bin/burnwright-gang", {});
    EXPECT_EQ(gang.status, 2);
    EXPECT_NE(gang.err.find("usage:"), std::string::npos) << gang.err;
}

// The manual page names every option, the exit statuses and the environment.
TEST(Install, ManualPageListsEveryOptionTheStatusesAndTheBench) {
    std::string page = ReadFile(std::string(BURNWRIGHT_BINARY_DIR) + "/man/burnwright.1");
    ASSERT_FALSE(page.empty());
    std::string plain;  // roff's "\-" is a plain '-'
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-')
            continue;
        plain += page[i];
    }
    for (const auto& row : OptionTable)
        EXPECT_NE(plain.find(row.spelling), std::string::npos) << row.spelling;
    for (const auto& row : PlatformOptionTable)
        EXPECT_NE(plain.find(row.spelling), std::string::npos) << row.spelling;
    for (const char* text : {".SH EXIT STATUS", ".B 0\n", ".B 1\n", ".B 2\n", "BURNWRIGHT_SIM",
                             "burnwright " BURNWRIGHT_TEST_VERSION})
        EXPECT_NE(plain.find(text), std::string::npos) << text;

    // Rendered as a reader sees it, where the formatter is installed.
    std::string groff = FindProgram("groff");
    if (!groff.empty()) {
        auto r = RunProgram(groff, {"-man", "-Tutf8", "-ww", "-z",
                                    std::string(BURNWRIGHT_BINARY_DIR) + "/man/burnwright.1"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");  // no formatter warnings
    }
    std::string man = FindProgram("man");
    if (!man.empty()) {
        auto r = RunProgram(
            man, {"-l", std::string(BURNWRIGHT_BINARY_DIR) + "/man/burnwright.1"},
            {{"LC_ALL", "C"}, {"MANWIDTH", "100"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char* text : {"BURNWRIGHT(1)", "EXIT STATUS", "/UZWOneWirePullHighLow",
                                 "--version", "BURNWRIGHT_SIM"})
            EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
}

}  // namespace
}  // namespace bw
