// Folders the program writes into and the files it creates there: which
// folders are refused and why, files that never follow a planted link and
// never mix with another writer's file of the same name, and the choice of
// the temporary folder under $TMPDIR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Console.h"
#include "platform/PrivateFolder.h"
#include "platform/TempFolder.h"
#include "support/TestSupport.h"

namespace bw::platform {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Creates the folder, then sets its exact mode with chmod whatever the umask; returns path so a
// row can use it inline.
std::string OwnFolder(const std::string& path, mode_t mode) {
    fs::create_directory(path);
    ::chmod(path.c_str(), mode);
    return path;
}

// Full st_mode of the entry itself, not a link's target, so tests can see both type and permission
// bits; 0 when it cannot be read.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// ---- which folders are refused ----

struct FolderRow {
    // Names the case in the log and in the test name.
    const char* label;
    // Makes the folder to check inside `dir`; returns its path, or empty to
    // skip the row (it needs to play another user and cannot).
    std::function<std::string(const TempDir& dir)> make;
    // Whether PrivateFolder may create the folder when it is missing.
    bool create;
    const char* reason;  // empty: accepted
};
// The case by its name in the test log.
void PrintTo(const FolderRow& row, std::ostream* os) {
    *os << row.label;
}


class FolderRule : public ::testing::TestWithParam<FolderRow> {};

// A row's folder is accepted exactly when reason is empty; a refusal's error must start with
// FolderRefusalText for dir/f and the reason, so "it cannot be read: " leaves room for the
// system's text, and an accepted path given with a trailing slash comes back without it.
TEST_P(FolderRule, AcceptsOnlyThisUsersFolderClosedToOthers) {
    TempDir dir;
    const FolderRow& row = GetParam();
    const std::string path = row.make(dir);
    if (path.empty())
        GTEST_SKIP() << "playing another user needs root";
    PrivateFolder folder(path, row.create);
    EXPECT_EQ(folder.ok(), *row.reason == '\0') << folder.error();
    if (*row.reason) {
        EXPECT_EQ(folder.error().rfind(FolderRefusalText(dir / "f", row.reason), 0), 0u)
            << folder.error();
    } else {
        EXPECT_EQ(folder.path(), dir / "f");
    }
}

// Mode 0755 is accepted, as only write access for group or others counts, while 01777 is refused
// despite the sticky bit; AnotherUsersFolder yields an empty path, so the row is skipped, when
// GiveToAnotherUser fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderRule,
    ::testing::Values(
        FolderRow{"OwnClosedFolder", [](const TempDir& d) { return OwnFolder(d / "f", 0700); },
                  false, ""},
        FolderRow{"OwnFolderReadableByOthers",
                  [](const TempDir& d) { return OwnFolder(d / "f", 0755) + "/"; }, false, ""},
        FolderRow{"MissingFolderIsCreatedWhenAsked", [](const TempDir& d) { return d / "f"; }, true,
                  ""},
        FolderRow{"GroupWritable", [](const TempDir& d) { return OwnFolder(d / "f", 0770); }, true,
                  "it is writable by group or others"},
        FolderRow{"OthersWritableEvenWhenSticky",
                  [](const TempDir& d) { return OwnFolder(d / "f", 01777); }, true,
                  "it is writable by group or others"},
        FolderRow{"LinkToAnOwnFolder",
                  [](const TempDir& d) {
                      OwnFolder(d / "real", 0700);
                      fs::create_directory_symlink(d / "real", d / "f");
                      return d / "f/";  // a trailing '/' must not make it followed
                  },
                  true, "it is a link"},
        FolderRow{"AFile",
                  [](const TempDir& d) {
                      WriteFile(d / "f", "x");
                      return d / "f";
                  },
                  true, "it is not a folder"},
        FolderRow{"MissingFolderWithoutCreate", [](const TempDir& d) { return d / "f"; }, false,
                  "it cannot be read: "},
        FolderRow{"AnotherUsersFolder",
                  [](const TempDir& d) {
                      OwnFolder(d / "f", 0700);
                      return test::GiveToAnotherUser(d / "f") ? d / "f" : std::string();
                  },
                  true, "it belongs to another user"}),
    [](const auto& info) { return std::string(info.param.label); });

// With umask 0 a folder made by default modes would be open to others, so 0700 shows PrivateFolder
// sets the mode itself; the umask is restored at once because it is process-wide.
TEST(PrivateFolder, ACreatedFolderIsClosedToOthers) {
    TempDir dir;
    const mode_t saved = ::umask(0);
    PrivateFolder folder(dir / "made", true);
    ::umask(saved);
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(ModeOf(dir / "made") & 07777, 0700u);
}

// ---- files created there ----

class FreshFile : public ::testing::Test {
protected:
    // Members start in declaration order, so dir exists before folder creates dir/store in it.
    FreshFile() : folder(dir / "store", true) {}
    static bool Write(const PrivateFile& file, const std::string& text) {
        return WriteAll(file.fd(), text.data(), text.size());
    }
    // Reads up to 64 bytes from offset 0 through the descriptor, not the path, so it shows what
    // that open file holds after another file has taken the name; a failed read gives an empty
    // string.
    static std::string ReadBack(int fd) {
        std::string text(64, '\0');
        ssize_t n = ::pread(fd, text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return text;
    }
    // Counts entries in store to show that no extra file is left there.
    size_t Entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir / "store"), {}));
    }
    TempDir dir;
    PrivateFolder folder;
};

// A link planted at the name is not followed: after Commit the name is a regular 0600 file holding
// the written text, victim is unchanged and store has one entry.
TEST_F(FreshFile, APlantedLinkIsReplacedAndWhatItPointsToIsUntouched) {
    ASSERT_TRUE(folder.ok()) << folder.error();
    WriteFile(dir / "victim", "precious");
    fs::create_symlink(dir / "victim", dir / "store/Temp_PrepareSendBuffer.bin");
    PrivateFile file(folder, "Temp_PrepareSendBuffer.bin");
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(Write(file, "package"));
    ASSERT_TRUE(file.Commit()) << file.error();
    EXPECT_EQ(ReadFile(dir / "victim"), "precious");
    EXPECT_TRUE(S_ISREG(ModeOf(file.path())));
    EXPECT_EQ(ModeOf(file.path()) & 07777, 0600u);
    EXPECT_EQ(ReadFile(file.path()), "package");
    EXPECT_EQ(Entries(), 1u) << "no fresh name is left behind";
}

// Without Commit the written text is dropped: the older file at the name keeps its content and no
// other entry remains.
TEST_F(FreshFile, AFileDroppedUncommittedLeavesNothingAndTheOldFileStands) {
    WriteFile(dir / "store/Temp_SPIFlashWrite.bin", "older");
    {
        PrivateFile file(folder, "Temp_SPIFlashWrite.bin");
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE(Write(file, "half"));
    }
    EXPECT_EQ(ReadFile(dir / "store/Temp_SPIFlashWrite.bin"), "older");
    EXPECT_EQ(Entries(), 1u);
}

// Each PrivateFile writes its own file; committing second after first puts "second run" at the
// name, while first's descriptor still reads "first run", so the two never share one file.
TEST_F(FreshFile, TwoWritersOfOneNameEachKeepTheirOwnFile) {
    PrivateFile first(folder, "Temp_OnlineICPFlash.bin");
    PrivateFile second(folder, "Temp_OnlineICPFlash.bin");
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(Write(first, "first run"));
    ASSERT_TRUE(first.Commit());
    ASSERT_TRUE(Write(second, "second run"));
    ASSERT_TRUE(second.Commit());
    EXPECT_EQ(ReadBack(first.fd()), "first run") << "the other run's file never mixes in";
    EXPECT_EQ(ReadBack(second.fd()), "second run");
    EXPECT_EQ(ReadFile(dir / "store/Temp_OnlineICPFlash.bin"), "second run");
}

// A PrivateFile in a refused folder is not ok, carries that folder's refusal text as its error and
// creates nothing there.
TEST_F(FreshFile, ARefusedFolderGivesNoFileAndSaysWhy) {
    OwnFolder(dir / "open", 0777);
    PrivateFolder open(dir / "open");
    PrivateFile file(open, "Temp_PrepareSendBuffer.bin");
    EXPECT_FALSE(file.ok());
    EXPECT_EQ(file.error(), FolderRefusalText(dir / "open", "it is writable by group or others"));
    EXPECT_TRUE(fs::is_empty(dir / "open"));
}

// ---- the temporary folder under $TMPDIR ----

class TempFolderUnder : public ::testing::Test {
protected:
    // Records whether TMPDIR was set, and to what, so the destructor restores it, unset included.
    TempFolderUnder() {
        if (const char* env = std::getenv("TMPDIR"))
            saved_ = env;
        hadTmpdir_ = std::getenv("TMPDIR") != nullptr;
    }
    ~TempFolderUnder() override {
        if (hadTmpdir_)
            ::setenv("TMPDIR", saved_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Points TMPDIR at tmpdir and asks TempFolder for its folder; a refusal's text lands in error.
    std::string PathUnder(const std::string& tmpdir, std::string* error) {
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        return TempFolder::Path(error);
    }
    // The folder expected for this user inside a shared TMPDIR: "burnwright-" followed by the
    // effective uid.
    std::string Mine() const { return dir / ("shared/burnwright-" + std::to_string(::geteuid())); }

    TempDir dir;
    std::string saved_;
    bool hadTmpdir_ = false;
};

// A TMPDIR of mode 0700 owned by this user is returned as it is, with a trailing slash.
TEST_F(TempFolderUnder, APrivateTmpdirIsUsedAsItIs) {
    std::string error;
    EXPECT_EQ(PathUnder(OwnFolder(dir / "mine", 0700), &error), dir / "mine/") << error;
}

// A shared sticky TMPDIR is not used directly; a subfolder for this uid is made in it with mode
// 0700.
TEST_F(TempFolderUnder, ASharedStickyTmpdirGetsAFolderOfThisUser) {
    std::string error;
    EXPECT_EQ(PathUnder(OwnFolder(dir / "shared", 01777), &error), Mine() + "/") << error;
    EXPECT_EQ(ModeOf(Mine()) & 07777, 0700u);
}

struct SharedRow {
    const char* label;
    // Mode given to dir/shared before the user's folder is planted.
    mode_t sharedMode;
    // Prepares the user's folder inside the shared one; false to skip.
    std::function<bool(const std::string& mine, const TempDir& dir)> plant;
    const char* refusedFolder;  // "shared" or "mine"
    // Text that FolderRefusalText combines with the refused folder to form the expected error.
    const char* reason;
};
// The case by its name in the test log.
void PrintTo(const SharedRow& row, std::ostream* os) {
    *os << row.label;
}


class TempFolderRefusal : public TempFolderUnder,
                          public ::testing::WithParamInterface<SharedRow> {};

// Path must be empty and the error must name exactly the folder at fault: the shared TMPDIR when
// it lacks the sticky bit, or the user's own subfolder when another user owns it or it is a link.
TEST_P(TempFolderRefusal, NamesTheFolderAndTheReason) {
    const SharedRow& row = GetParam();
    OwnFolder(dir / "shared", row.sharedMode);
    if (!row.plant(Mine(), dir))
        GTEST_SKIP() << "playing another user needs root";
    std::string error;
    EXPECT_EQ(PathUnder(dir / "shared", &error), "");
    const std::string folder = std::string(row.refusedFolder) == "shared" ? dir / "shared" : Mine();
    EXPECT_EQ(error, FolderRefusalText(folder, row.reason));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TempFolderRefusal,
    ::testing::Values(SharedRow{"SharedWithoutStickyBit", 0777,
                                [](const std::string&, const TempDir&) { return true; }, "shared",
                                "it is writable by others and not sticky"},
                      SharedRow{"UserFolderMadeByAnotherUser", 01777,
                                [](const std::string& mine, const TempDir&) {
                                    OwnFolder(mine, 0700);
                                    return test::GiveToAnotherUser(mine);
                                },
                                "mine", "it belongs to another user"},
                      SharedRow{"UserFolderIsALink", 01777,
                                [](const std::string& mine, const TempDir& d) {
                                    OwnFolder(d / "elsewhere", 0700);
                                    fs::create_directory_symlink(d / "elsewhere", mine);
                                    return true;
                                },
                                "mine", "it is a link"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace bw::platform
