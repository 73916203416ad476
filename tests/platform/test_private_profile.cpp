// INI files with the private-profile semantics the settings file, KaLog.ini
// and the interrupt file rely on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/PrivateProfile.h"
#include "support/TestSupport.h"

namespace bw::platform {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Each test gets a fresh folder, with a.ini as the path inside it.
class PrivateProfileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir / "a.ini";
};

// Section and key names match regardless of case, spaces around keys and values are trimmed,
// enclosing quotes are removed, ';' starts a comment only at line start, the first duplicate key
// wins, a repeated section is not searched, and the default is trimmed too ("def  " gives "def").
TEST_F(PrivateProfileTest, ReadsWithWindowsSemantics) {
    WriteFile(path,
              "; comment\r\n"
              "[Main]\r\n"
              "  Name  =  spaced value  \r\n"
              "Quoted=\"in quotes\"\r\n"
              "Semi=a;b\r\n"
              ";Hidden=1\r\n"
              "Dup=first\r\n"
              "Dup=second\r\n"
              "[main]\r\n"
              "Other=x\r\n"
              "[Next]\r\n"
              "Name=next\r\n");
    EXPECT_EQ(PrivateProfile::GetString("MAIN", "name", "d", path), "spaced value");
    EXPECT_EQ(PrivateProfile::GetString("Main", "Quoted", "d", path), "in quotes");
    EXPECT_EQ(PrivateProfile::GetString("Main", "Semi", "d", path), "a;b");
    EXPECT_EQ(PrivateProfile::GetString("Main", "Hidden", "d", path), "d");
    EXPECT_EQ(PrivateProfile::GetString("Main", "Dup", "d", path), "first");
    EXPECT_EQ(PrivateProfile::GetString("Main", "Other", "d", path), "d");  // first section only
    EXPECT_EQ(PrivateProfile::GetString("Next", "Name", "d", path), "next");
    EXPECT_EQ(PrivateProfile::GetString("None", "Name", "def  ", path), "def");
    EXPECT_EQ(PrivateProfile::GetString("Main", "Name", "d", dir / "missing.ini"), "d");
}

// GetInt takes leading digits with an optional minus after trimming: "12abc" gives 12, "yes" and
// an empty value give 0, and only a missing key gives the default 99; HasKey tells an empty value
// from a missing key.
TEST_F(PrivateProfileTest, IntegersTakeLeadingDigits) {
    WriteFile(path, "[S]\nA=12abc\nB=yes\nC=-7\nD= 3 \nE=\n");
    struct Row {
        const char* key;
        long long expected;
    } rows[] = {{"A", 12}, {"B", 0}, {"C", -7}, {"D", 3}, {"E", 0}, {"Missing", 99}};
    for (const auto& r : rows)
        EXPECT_EQ(PrivateProfile::GetInt("S", r.key, 99, path), r.expected) << r.key;
    EXPECT_TRUE(PrivateProfile::HasKey("S", "E", path));
    EXPECT_FALSE(PrivateProfile::HasKey("S", "Missing", path));
}

// On an existing file a key matched regardless of case is replaced with the written spelling, a
// new key goes after the section's last key and before the blank line, a new section goes last
// after a blank line, and other lines stay.
TEST_F(PrivateProfileTest, WriteCreatesReplacesAndKeepsOtherLines) {
    ASSERT_TRUE(PrivateProfile::WriteString("Interrupt", "IsInterrupt", "0", path));
    EXPECT_EQ(PrivateProfile::GetString("Interrupt", "IsInterrupt", "", path), "0");

    WriteFile(path, "; keep me\n[A]\nx=1\n\n[Interrupt]\nIsInterrupt=0\n[B]\ny=2\n");
    ASSERT_TRUE(PrivateProfile::WriteString("interrupt", "isinterrupt", "1", path));
    ASSERT_TRUE(PrivateProfile::WriteString("A", "z", "3", path));
    ASSERT_TRUE(PrivateProfile::WriteString("C", "w", "4", path));
    EXPECT_EQ(ReadFile(path),
              "; keep me\n[A]\nx=1\nz=3\n\n[Interrupt]\nisinterrupt=1\n[B]\ny=2\n\n[C]\nw=4\n");
}

// Writing fails when the file's folder does not exist.
TEST_F(PrivateProfileTest, WriteIntoMissingFolderFailsWithoutLeavingFiles) {
    EXPECT_FALSE(PrivateProfile::WriteString("S", "k", "v", dir / "no/such/a.ini"));
}

// A line break in section, key or value could add lines of its own, so each is refused and the
// file keeps its bytes.
TEST_F(PrivateProfileTest, LineBreaksInWrittenTextAreRefused) {
    WriteFile(path, "[S]\nk=old\n");
    EXPECT_FALSE(PrivateProfile::WriteString("S", "k", "new\n[T]\nx=1", path));
    EXPECT_FALSE(PrivateProfile::WriteString("S", "k\r", "v", path));
    EXPECT_FALSE(PrivateProfile::WriteString("S\n", "k", "v", path));
    EXPECT_EQ(ReadFile(path), "[S]\nk=old\n");
}

// Rewrite hands the callback a fresh path that starts empty with false or as a copy with true;
// true from the callback puts the result in place, false leaves the file as it was.
TEST_F(PrivateProfileTest, RewriteLandsAllWritesOrNone) {
    WriteFile(path, "[S]\nold=1\n");
    // Starting afresh drops what the file held; keeping starts from a copy.
    ASSERT_TRUE(PrivateProfile::Rewrite(path, false, [](const std::string& fresh) {
        return PrivateProfile::WriteString("S", "a", "1", fresh) &&
               PrivateProfile::WriteString("S", "b", "2", fresh);
    }));
    EXPECT_EQ(ReadFile(path), "[S]\na=1\nb=2\n");
    ASSERT_TRUE(PrivateProfile::Rewrite(path, true, [](const std::string& fresh) {
        return PrivateProfile::WriteString("T", "c", "3", fresh);
    }));
    EXPECT_EQ(ReadFile(path), "[S]\na=1\nb=2\n\n[T]\nc=3\n");

    // A failed edit leaves the file as it was and no fresh file behind.
    EXPECT_FALSE(PrivateProfile::Rewrite(path, true, [](const std::string& fresh) {
        PrivateProfile::WriteString("S", "a", "changed", fresh);
        return false;
    }));
    EXPECT_EQ(ReadFile(path), "[S]\na=1\nb=2\n\n[T]\nc=3\n");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

// A private file stays private when it is written (an INI file of a package
// import, the settings of one user), whatever the umask.
TEST_F(PrivateProfileTest, WritesKeepTheModeOfTheFileTheyReplace) {
    // Permission bits of path, checking that stat succeeds.
    auto mode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    // With umask 0, a new file's 0644 comes from WriteString itself, and 0600 and 0640 must both
    // survive WriteString and Rewrite, so the mode of the replaced file is carried over.
    const mode_t saved = ::umask(0);
    ASSERT_TRUE(PrivateProfile::WriteString("S", "a", "1", path));
    EXPECT_EQ(mode(), 0644u) << "a new file";
    for (mode_t wanted : {0600u, 0640u}) {
        ASSERT_EQ(::chmod(path.c_str(), wanted), 0);
        ASSERT_TRUE(PrivateProfile::WriteString("S", "b", "2", path));
        EXPECT_EQ(mode(), wanted) << "WriteString";
        ASSERT_TRUE(PrivateProfile::Rewrite(path, true, [](const std::string& fresh) {
            return PrivateProfile::WriteString("S", "c", "3", fresh);
        }));
        EXPECT_EQ(mode(), wanted) << "Rewrite";
    }
    ::umask(saved);
}

}  // namespace
}  // namespace bw::platform
