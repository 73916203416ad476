// The run lock on writers: flock on a device node, on a lock file of our own
// and on a lock file in a folder every user can write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileLock.h"
#include "support/TestSupport.h"

namespace bw::platform {
namespace {

using Result = FileLock::Result;

// Returns the inode number of the entry at path itself, not of a link's target (lstat), or 0 when
// it cannot be read; used later to show that a lock file was reopened and not re-created.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Each kind of lock: a second holder (another descriptor, as another process
// would have) is refused at once, and the lock ends with its object.
struct PlaceRow {
    // Label that both PrintTo and the generated test name use for this row.
    const char* name;
    // Takes the lock on the given FileLock at a place inside the test's folder and returns the
    // outcome, so one test body covers all three kinds of lock.
    Result (*lock)(FileLock&, const test::TempDir&);
};
// The case by its name in the test log.
void PrintTo(const PlaceRow& row, std::ostream* os) {
    *os << row.name;
}


class LockPlace : public ::testing::TestWithParam<PlaceRow> {};

// Every call of the row's lock points at the same place in dir, so first, second, third and fourth
// compete for one file; second is a separate FileLock with its own descriptor, and getting Busy
// instead of blocking shows the attempt does not wait.
TEST_P(LockPlace, OneHolderAtATimeUntilReleased) {
    test::TempDir dir;
    // LockNode needs an existing file to stand in as the node; the other two rows do not use it.
    test::WriteFile(dir / "node", "");
    FileLock first;
    ASSERT_EQ(GetParam().lock(first, dir), Result::Locked);
    EXPECT_TRUE(first.held());
    {
        FileLock second;
        EXPECT_EQ(GetParam().lock(second, dir), Result::Busy);
        EXPECT_FALSE(second.held());
    }
    // After second leaves scope and Release ends first's hold, the place must be free again, so a
    // refused attempt leaves nothing behind that keeps it taken.
    first.Release();
    FileLock third;
    EXPECT_EQ(GetParam().lock(third, dir), Result::Locked);
    // Moving hands the hold to moved; fourth still getting Busy shows the move neither released
    // the lock nor left it unheld.
    FileLock moved = std::move(third);
    EXPECT_TRUE(moved.held());
    FileLock fourth;
    EXPECT_EQ(GetParam().lock(fourth, dir), Result::Busy) << "a moved lock stays held";
}

// The last argument turns each row's name into the test name suffix, for example
// OneHolderAtATimeUntilReleased/Node.
INSTANTIATE_TEST_SUITE_P(Table, LockPlace,
                         ::testing::Values(PlaceRow{"Node",
                                                    [](FileLock& l, const test::TempDir& d) {
                                                        return l.LockNode(d / "node");
                                                    }},
                                           PlaceRow{"OwnFile",
                                                    [](FileLock& l, const test::TempDir& d) {
                                                        return l.LockFile(d / "dev.lock");
                                                    }},
                                           PlaceRow{"SharedFile",
                                                    [](FileLock& l, const test::TempDir& d) {
                                                        ::chmod(d.path().c_str(), 01777);
                                                        // LockShared takes the folder and the file name
                                                        // apart; the chmod before it gives the folder 01777
                                                        // (writable by all, sticky), which
                                                        // AFolderOthersCanRenameInIsRefused shows is
                                                        // required.
                                                        return l.LockShared(d.path(), "ice.lock");
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing node gives Failed, not Busy, with ENOENT kept in error() and the node's path in the
// text.
TEST(FileLock, AMissingNodeFailsWithItsReason) {
    test::TempDir dir;
    FileLock lock;
    std::string why;
    EXPECT_EQ(lock.LockNode(dir / "sg9", &why), Result::Failed);
    EXPECT_EQ(lock.error(), ENOENT);
    EXPECT_NE(why.find("sg9"), std::string::npos) << why;
}

// What another user may have planted in a shared folder is never followed,
// truncated or trusted as a lock.
class SharedFolder : public ::testing::Test {
protected:
    // Each test starts from a folder any user can write into, where the sticky bit lets only an
    // entry's owner rename or remove it; asserting the chmod result stops a test from running in a
    // folder of another mode.
    void SetUp() override { ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0); }
    // why defaults to nullptr so tests that check only the result can leave out the text.
    Result Lock(const std::string& name, std::string* why = nullptr) {
        return lock.LockShared(dir.path(), name, why);
    }
    test::TempDir dir;
    FileLock lock;
};

// Both a link to an existing file and a dangling link are Failed; the target keeps its content,
// and the access check confirms the dangling link's target was not created.
TEST_F(SharedFolder, ALinkInPlaceOfTheLockFileIsRefusedAndItsTargetUntouched) {
    test::WriteFile(dir / "target", "precious");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "ice.lock").c_str()), 0);
    std::string why;
    EXPECT_EQ(Lock("ice.lock", &why), Result::Failed);
    EXPECT_EQ(test::ReadFile(dir / "target"), "precious");
    ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "dangling.lock").c_str()), 0);
    EXPECT_EQ(Lock("dangling.lock"), Result::Failed);
    EXPECT_FALSE(test::ReadFile(dir / "missing").size()) << "a dangling link creates nothing";
    EXPECT_EQ(::access((dir / "missing").c_str(), F_OK), -1);
}

// A fifo, a folder and a file with a second hard link are all Failed, as are an empty name, the
// folder itself, its parent, and a name with a slash that would leave the folder.
TEST_F(SharedFolder, OnlyAPlainFileWithOneNameServesAsLock) {
    ASSERT_EQ(::mkfifo((dir / "fifo.lock").c_str(), 0644), 0);
    EXPECT_EQ(Lock("fifo.lock"), Result::Failed) << "a fifo must neither block nor count";
    ASSERT_EQ(::mkdir((dir / "dir.lock").c_str(), 0755), 0);
    EXPECT_EQ(Lock("dir.lock"), Result::Failed);
    test::WriteFile(dir / "other", "");
    ASSERT_EQ(::link((dir / "other").c_str(), (dir / "linked.lock").c_str()), 0);
    EXPECT_EQ(Lock("linked.lock"), Result::Failed) << "a second name could be swapped away";
    for (const char* name : {"", ".", "..", "a/b"})
        EXPECT_EQ(Lock(name), Result::Failed) << name;
}

// Mode 0777 without the sticky bit lets any user rename or remove entries; the lock is refused
// with its reason in why before any file is made there.
TEST_F(SharedFolder, AFolderOthersCanRenameInIsRefused) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // no sticky bit
    std::string why;
    EXPECT_EQ(Lock("ice.lock", &why), Result::Failed);
    EXPECT_NE(why.find("not a safe folder"), std::string::npos) << why;
    EXPECT_EQ(::access((dir / "ice.lock").c_str(), F_OK), -1) << "nothing was created there";
}

// A newly made lock file has mode 0644 so other users can open it for their own lock; after
// release, locking again must reuse the same inode.
TEST_F(SharedFolder, ANewLockFileIsOpenToOthersAndAnExistingOneIsUsedAsItIs) {
    ASSERT_EQ(Lock("ice.lock"), Result::Locked);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "ice.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "other users must be able to open it for their lock";
    const ino_t inode = InodeOf(dir / "ice.lock");
    lock.Release();
    // Only root can chown; as root the file is given to uid and gid 65534 to check that a file
    // owned by another user is locked as it stands and keeps that owner, while without root only
    // the inode reuse is checked.
    if (::geteuid() == 0) {
        // A file another user made: opened as it is, not re-created or re-owned.
        ASSERT_EQ(::chown((dir / "ice.lock").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(Lock("ice.lock"), Result::Locked);
    EXPECT_EQ(InodeOf(dir / "ice.lock"), inode);
    ASSERT_EQ(::stat((dir / "ice.lock").c_str(), &st), 0);
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 65534u);
    }
}

// NameFor keeps a plain identity as a prefix followed by '-', removes slash and space, gives equal
// names for equal input and different names for these two inputs, and holds even a 500-character
// identity to at most 64 + 17 = 81 characters.
TEST(FileLock, NamesForIdentitiesAreSafeAndDistinct) {
    const std::string a = FileLock::NameFor("burnwright-ice-USB");
    const std::string b = FileLock::NameFor("burnwright/ice USB");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("burnwright-ice-USB-", 0), 0u) << a;
    EXPECT_EQ(b.find('/'), std::string::npos) << b;
    EXPECT_EQ(b.find(' '), std::string::npos) << b;
    EXPECT_EQ(FileLock::NameFor("x"), FileLock::NameFor("x"));
    EXPECT_LE(FileLock::NameFor(std::string(500, 'a')).size(), 64u + 17u);
    // SharedFolder is one of two fixed folders, each ending in '/'.
    const std::string folder = FileLock::SharedFolder();
    EXPECT_TRUE(folder == "/run/lock/" || folder == "/tmp/") << folder;
}

}  // namespace
}  // namespace bw::platform
