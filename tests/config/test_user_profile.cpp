// The per-user profile: where it lives, the recent files, the writer
// selection, the USB writer's id, related tools, and damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "config/job/UserProfile.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Saves the old value, if any, then sets the variable, or unsets it when value is null.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it had none.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // The pointer is stored, not a copy of the text, so the name must outlive the object; string
    // literals do.
    const char* name_;
    std::optional<std::string> old_;
};

class UserProfileTest : public ::testing::Test {
protected:
    TempDir dir;
    // The profile sits in nested folders that do not exist yet; the first write has to create
    // them.
    UserProfile profile{dir / "cfg/Korvane/BankWriter.ini"};
    // Writes a file whose content is its own name and returns its path.
    std::string File(const std::string& name) {
        WriteFile(dir / name, name);
        return dir / name;
    }
};

TEST(UserProfilePaths, FollowTheXdgFolders) {
    {
        // Each block ends the ScopedEnv objects inside it, so the next case starts from the
        // previous environment.
        ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config");
        EXPECT_EQ(UserProfile::DefaultPath(), "/x/config/Korvane/BankWriter.ini");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
        ScopedEnv home("HOME", "/home/op");
        // A relative XDG_CONFIG_HOME is ignored, and the path falls back to HOME/.config.
        EXPECT_EQ(UserProfile::DefaultPath(), "/home/op/.config/Korvane/BankWriter.ini");
    }
    {
        // XDG_CONFIG_DIRS is split on ':'; relative entries are dropped and a trailing slash is
        // not doubled.
        ScopedEnv dirs("XDG_CONFIG_DIRS", "/a:relative:/b/");
        EXPECT_EQ(
            UserProfile::SystemPaths(),
            (std::vector<std::string>{"/a/Korvane/BankWriter.ini", "/b/Korvane/BankWriter.ini"}));
    }
    ScopedEnv dirs("XDG_CONFIG_DIRS", nullptr);
    // With XDG_CONFIG_DIRS unset, the only place searched is /etc/xdg.
    EXPECT_EQ(UserProfile::SystemPaths(),
              std::vector<std::string>{"/etc/xdg/Korvane/BankWriter.ini"});
}

TEST_F(UserProfileTest, FirstWriteMakesAPrivateFolder) {
    ASSERT_TRUE(profile.SetUsbWriterDeviceId("4711"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "cfg/Korvane").c_str(), &st), 0);
    // Masking with 0077 leaves only the group and other permission bits; zero means only the owner
    // can use the new folder.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // A fresh object reads the value back from disk, so the value did not just stay in memory.
    EXPECT_EQ(UserProfile(profile.path()).UsbWriterDeviceId(), "4711");
    EXPECT_EQ(ReadFile(profile.path()), "[USB_Writer]\nDeviceID=4711\n");
}

TEST_F(UserProfileTest, RecentFilesDropMissingAndKeepTheNewestTen) {
    const std::string kept = File("kept.ini"), gone = File("gone.ini");
    std::vector<std::string> list;
    for (int i = 0; i < 11; ++i)
        list = AddRecentFile(list, File("p" + std::to_string(i) + ".ini"));
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), dir / "p1.ini");  // p0, the oldest, dropped
    // Reopening p5 moves it to the end without growing the list.
    list = AddRecentFile(list, dir / "p5.ini");
    EXPECT_EQ(list.back(), dir / "p5.ini");  // reopening moves it to the newest
    EXPECT_EQ(list.size(), 10u);

    // Twelve entries given: the two oldest go; stale keys of a longer list are cleared.
    std::vector<std::string> twelve = {gone, kept};
    twelve.insert(twelve.end(), list.begin(), list.end());
    ASSERT_TRUE(profile.SaveRecentFiles(twelve));
    // Of the twelve saved entries, gone and kept, the two oldest, are dropped, leaving exactly
    // list.
    EXPECT_EQ(profile.LoadRecentFiles(), list);
    ASSERT_TRUE(profile.SaveRecentFiles({gone, kept}));
    // After the shorter list is saved, FilePath_2 reads as empty rather than as the default "x".
    EXPECT_EQ(profile.GetString("Recent File", "FilePath_2", "x"), "");
    ASSERT_TRUE(test::ReadFile(gone) == "gone.ini");
    platform::RemoveFile(gone);
    // Loading drops an entry whose file no longer exists.
    EXPECT_EQ(profile.LoadRecentFiles(), std::vector<std::string>{kept});
}

TEST_F(UserProfileTest, WriterSelection) {
    struct Row {
        std::vector<int> modes;
        std::optional<std::pair<int, int>> stored;  // Default, WriterUI
        WriterUiChoice expected;
    } rows[] = {
        {{1}, std::pair{0, 2}, {false, 1}},  // one writer: never asks
        {{0, 1}, std::nullopt, {true, 1}},   // nothing stored: ask
        {{0, 1}, std::pair{1, 2}, {false, 2}},
        {{1, 2}, std::pair{0, 2}, {true, 1}},  // Default 0 asks again
    };
    for (const auto& r : rows) {
        UserProfile p(dir / "w.ini");
        // Removes the file so that nothing stored by an earlier row carries over.
        platform::RemoveFile(p.path());
        if (r.stored) {
            ASSERT_TRUE(p.StoreWriterSelection(r.stored->first, r.stored->second));
        }
        const WriterUiChoice c = ChooseWriterUi(r.modes, p);
        EXPECT_EQ(c.ask, r.expected.ask) << r.modes.size();
        // writerUi is only compared when the user is not asked.
        if (!c.ask) {
            EXPECT_EQ(c.writerUi, r.expected.writerUi);
        }
    }
    // WriterUI is stored only with Default 1.
    UserProfile p(dir / "w2.ini");
    ASSERT_TRUE(p.StoreWriterSelection(0, 2));
    // With Default 0, the file holds no WriterUI key.
    EXPECT_EQ(ReadFile(p.path()), "[WriterSelect]\nDefault=0\n");
}

// Only tools whose Install file exists are offered, in slot order. The user profile is searched
// before the system files, and commands are numbered from 500 over the offered tools only, so
// skipped slots leave no gaps.
TEST_F(UserProfileTest, RelatedToolsNeedAnExistingInstallFile) {
    const std::string a = File("a.exe"), b = File("b.exe"), sys = File("sys.exe");
    WriteFile(profile.path(), "");
    ASSERT_TRUE(profile.WriteString("ToolA", "Install", a));
    ASSERT_TRUE(profile.WriteString("Missing", "Install", dir / "nowhere.exe"));
    ASSERT_TRUE(profile.WriteString("ToolB", "Install", b));
    WriteFile(dir / "system.ini", "[ToolB]\nInstall=" + sys + "\n[ToolS]\nInstall=" + sys + "\n");

    // Empty slots and names found in no file are passed over.
    std::array<std::string, 20> slots{};
    slots[0] = "ToolA";
    slots[2] = "Missing";  // named file does not exist: not offered
    slots[3] = "ToolB";    // the user's entry wins
    slots[5] = "ToolS";    // only system-wide
    slots[6] = "Unknown";
    const auto tools = FindRelatedTools(slots, profile, {dir / "system.ini"}, 500);
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0].name, "ToolA");
    EXPECT_EQ(tools[0].program, a);
    EXPECT_EQ(tools[0].command, 500);
    EXPECT_EQ(tools[1].program, b);
    EXPECT_EQ(tools[1].command, 501);
    EXPECT_EQ(tools[2].name, "ToolS");
    EXPECT_EQ(tools[2].program, sys);
    EXPECT_EQ(tools[2].command, 502);
}

TEST_F(UserProfileTest, DamagedProfileReadsEmptyAndIsSetAside) {
    ASSERT_TRUE(profile.SetUsbWriterDeviceId("77"));
    // The explicit length of 34 keeps the NUL byte and the bytes after it in the file.
    WriteFile(profile.path(), std::string("[USB_Writer]\nDeviceID=77\n\0\x01garbage", 34));
    EXPECT_TRUE(profile.Damaged());
    EXPECT_EQ(profile.UsbWriterDeviceId(), "");
    EXPECT_TRUE(profile.LoadRecentFiles().empty());
    // The next write replaces the damaged file with fresh content and moves the old one to the
    // same path plus ".damaged".
    ASSERT_TRUE(profile.SetUsbWriterDeviceId("78"));
    EXPECT_FALSE(profile.Damaged());
    EXPECT_EQ(ReadFile(profile.path()), "[USB_Writer]\nDeviceID=78\n");
    EXPECT_TRUE(platform::FileExists(profile.path() + ".damaged"));

    // A folder where the file should be is damaged too, and never a crash.
    UserProfile folder(dir.path());
    EXPECT_TRUE(folder.Damaged());
    EXPECT_EQ(folder.WriterSelectDefault(), 0);
    EXPECT_EQ(folder.StoredWriterUi(), 1);
}

}  // namespace
}  // namespace bw
