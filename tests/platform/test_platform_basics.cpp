// Paths, the clock's scaling, the private temporary folder and the named mutex.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "support/TestSupport.h"

namespace bw::platform {
namespace {

// FolderOf gives "." when there is no slash; StemOf and ExtensionOf split at the last dot of the
// file name only, so "b.d" in a folder yields no extension and "Writer.tar.gz" keeps ".tar" in the
// stem; JoinPath leaves a single slash between parts.
TEST(Paths, SplitAndJoin) {
    EXPECT_EQ(FolderOf("/a/b/Writer.exe"), "/a/b");
    EXPECT_EQ(FolderOf("Writer"), ".");
    EXPECT_EQ(FileNameOf("/a/b/Writer.exe"), "Writer.exe");
    EXPECT_EQ(StemOf("/a/b.d/Writer"), "Writer");
    EXPECT_EQ(StemOf("/a/b/Writer.tar.gz"), "Writer.tar");
    EXPECT_EQ(ExtensionOf("/a/b.d/Writer"), "");
    EXPECT_EQ(ExtensionOf("/a/Writer.ini"), ".ini");
    EXPECT_EQ(ReplaceExtension("/a/b.d/burnwright", ".ini"), "/a/b.d/burnwright.ini");
    EXPECT_EQ(ReplaceExtension("/a/Writer.exe", ".log"), "/a/Writer.log");
    EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
}

// Scaled multiplies a pause by the scale, down to 0 at scale 0, while Limit stays at least
// kLimitFloorMs unless the limit is smaller (10 stays 10); a scale above 1 is clamped to 1, and
// the saved static scale is restored for later tests.
TEST(Clock, ScaleShortensPausesButLimitsKeepAFloor) {
    double saved = Clock::Scale();
    Clock::SetScale(0.0);
    EXPECT_EQ(Clock::Scaled(1000).count(), 0);
    EXPECT_EQ(Clock::Limit(1000).count(), Clock::kLimitFloorMs);
    EXPECT_EQ(Clock::Limit(10).count(), 10);
    Clock::SetScale(0.5);
    EXPECT_EQ(Clock::Scaled(1000).count(), 500);
    EXPECT_EQ(Clock::Limit(1000).count(), 500);
    Clock::SetScale(7.0);  // clamped
    EXPECT_EQ(Clock::Scale(), 1.0);
    Clock::SetScale(saved);
}

// TMPDIR is removed so Path takes its default choice, then put back; the result must be a real
// directory (lstat, so not a link), with no group or other bits, owned by the real user.
TEST(TempFolder, IsPrivateToTheUser) {
    std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::unsetenv("TMPDIR");
    std::string p = TempFolder::Path();
    if (!saved.empty())
        ::setenv("TMPDIR", saved.c_str(), 1);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back(), '/');
    struct stat st {};
    ASSERT_EQ(::lstat(p.substr(0, p.size() - 1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

// The destructor removes the file; the prefix given appears in its name.
TEST(TempFile, IsRemovedWhenItGoesOutOfScope) {
    std::string path;
    {
        TempFile f("decip");
        ASSERT_TRUE(f.ok());
        path = f.path();
        EXPECT_TRUE(FileExists(path));
        EXPECT_NE(FileNameOf(path).find("decip"), std::string::npos);
    }
    EXPECT_FALSE(FileExists(path));
}

// first() is true only for the first live holder of a name: b's release does not change that while
// a lives, another name is first on its own, and after a is reset a new holder is first again.
TEST(NamedMutex, SecondHolderIsNotFirstUntilTheFirstCloses) {
    std::string name = "UI_Burnwright_Test_" + std::to_string(::getpid());
    auto a = std::make_unique<NamedMutex>(name);
    ASSERT_TRUE(a->valid());
    EXPECT_TRUE(a->first());
    {
        NamedMutex b(name);
        EXPECT_TRUE(b.valid());
        EXPECT_FALSE(b.first());
    }
    NamedMutex other(name + "_other");
    EXPECT_TRUE(other.first());
    a.reset();
    NamedMutex c(name);
    EXPECT_TRUE(c.first());
}

}  // namespace
}  // namespace bw::platform
