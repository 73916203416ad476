// The shared-memory facility: names, create/open round trip, refusal of
// segments too small for the caller, and the in-use mark.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/SharedMemorySection.h"

namespace bw::platform {
namespace {

// A name no other test run uses; the segment is removed at the end.
class SectionName {
public:
    // The pid and a per-process counter keep names apart across test processes running in parallel
    // and within one process; the Remove clears a segment left by an earlier run that had the same
    // pid.
    SectionName() {
        static std::atomic<int> counter{0};
        name_ = "/bw-test-shm-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        SharedMemorySection::Remove(name_);
    }
    ~SectionName() { SharedMemorySection::Remove(name_); }
    const std::string& str() const { return name_; }

private:
    std::string name_;
};

// Makes a segment of exactly `size` bytes behind the class's back.
void MakeRawSegment(const std::string& name, off_t size) {
    // O_EXCL fails on a leftover segment, so the segment measured later is the one made here; a
    // failed ASSERT ends only this helper, not the test that called it.
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Opens by name instead of through a section, so it reports the segment's real size; -1 means the
// name could not be opened, which the tests read as no segment.
off_t SegmentSize(const std::string& name) {
    int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return -1;
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    return st.st_size;
}

// label names the case, given is the input to PosixName, and posix is the expected result, where
// an empty string means the name is refused.
struct NameRow {
    const char* label;
    const char* given;
    const char* posix;
};
// The case by its name in the test log.
void PrintTo(const NameRow& row, std::ostream* os) {
    *os << row.label;
}


class PosixNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(PosixNameTest, MapsTheGivenName) {
    EXPECT_EQ(SharedMemorySection::PosixName(GetParam().given), GetParam().posix);
}

// The last argument turns each row's label into that case's name in the test log.
INSTANTIATE_TEST_SUITE_P(Names, PosixNameTest,
                         ::testing::Values(NameRow{"GlobalPrefixIsDropped",
                                                   "Global\\BurnwrightSharedMemory",
                                                   "/BurnwrightSharedMemory"},
                                           NameRow{"LocalPrefixIsDropped", "Local\\Name", "/Name"},
                                           NameRow{"PlainNameGetsASlash", "Name", "/Name"},
                                           NameRow{"PosixNameStays", "/Name", "/Name"},
                                           NameRow{"EmptyIsRefused", "", ""},
                                           NameRow{"PrefixAloneIsRefused", "Global\\", ""},
                                           NameRow{"InnerSlashIsRefused", "a/b", ""},
                                           NameRow{"InnerBackslashIsRefused", "Global\\a\\b", ""},
                                           NameRow{"SlashAloneIsRefused", "/", ""}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SharedMemorySection, CreatedBytesAreSeenThroughAnotherOpen) {
    SectionName name;
    SharedMemorySection a, b;
    ASSERT_TRUE(a.Create(name.str(), 64));
    ASSERT_TRUE(b.Open(name.str(), 64));
    // Two separate mappings at different addresses, so bytes written through one can show up in
    // the other only because both map the same segment.
    ASSERT_NE(a.data(), b.data());
    // Writing the first and the last of the 64 bytes checks that the whole requested length is
    // mapped.
    a.data()[0] = 0x5A;
    a.data()[63] = 0xA5;
    EXPECT_EQ(b.data()[0], 0x5A);
    EXPECT_EQ(b.data()[63], 0xA5);
    EXPECT_EQ(b.size(), 64u);
    EXPECT_EQ(SegmentSize(name.str()), 64);
}

TEST(SharedMemorySection, CreateAttachesToAnExistingSegmentKeepingItsContent) {
    SectionName name;
    SharedMemorySection first, second;
    ASSERT_TRUE(first.Create(name.str(), 32));
    first.data()[5] = 7;
    // A second Create of an existing name attaches to it rather than failing or clearing it, so
    // the byte written through first is still 7.
    ASSERT_TRUE(second.Create(name.str(), 32));
    EXPECT_EQ(second.data()[5], 7);
}

// A link someone planted at the name leads to something else (a segment of
// the same user, a file, nothing): it is refused as not this user's segment,
// and neither it nor what it leads to is changed.
struct LinkRow {
    const char* name;
    int target;  // 0 another segment, 1 a plain file, 2 nothing
};

void PrintTo(const LinkRow& row, std::ostream* os) {
    *os << row.name;
}

class PlantedLink : public ::testing::TestWithParam<LinkRow> {};

// The section asks for 273 bytes, more than the 16-byte segment, so a link that was followed would
// show up as a grown segment at the checks below.
TEST_P(PlantedLink, IsRefusedAsForeignAndNotFollowed) {
    SectionName name, other;
    // mkdtemp replaces the XXXXXX inside the array, which is why it is a writable char array and
    // not a string literal.
    char folder[] = "/tmp/bw-test-link-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/target";
    std::string target;
    switch (GetParam().target) {
        case 0:
            MakeRawSegment(other.str(), 16);
            // Names already begin with a slash, so this is the real path of another segment of
            // this user, made behind the class's back.
            target = "/dev/shm" + other.str();
            break;
        case 1: {
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "keep", 4), 4);
            ::close(fd);
            target = file;
            break;
        }
        default:
            // A path in the new folder that never exists; the access check at the end proves that
            // Create did not make it through the link.
            target = std::string(folder) + "/nothing";
    }
    const std::string link = "/dev/shm" + name.str();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    SharedMemorySection section;
    EXPECT_FALSE(section.Create(name.str(), 273));
    // The refusal comes at the owner step with ELOOP, so it is the link itself that is reported,
    // not whatever it leads to.
    EXPECT_EQ(section.failedStep(), SharedMemorySection::Step::kOwner);
    EXPECT_EQ(section.error(), ELOOP);
    EXPECT_FALSE(section.IsMapped());
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is left where it is";
    if (GetParam().target == 0) {
        EXPECT_EQ(SegmentSize(other.str()), 16);
    }
    if (GetParam().target == 1) {
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 4);
    }
    EXPECT_NE(::access((std::string(folder) + "/nothing").c_str(), F_OK), 0);
    ::unlink(link.c_str());
    ::unlink(file.c_str());
    ::rmdir(folder);
}

INSTANTIATE_TEST_SUITE_P(Targets, PlantedLink,
                         ::testing::Values(LinkRow{"ToASegment", 0}, LinkRow{"ToAFile", 1},
                                           LinkRow{"ToNothing", 2}),
                         [](const auto& info) { return info.param.name; });

TEST(SharedMemorySection, CreateGrowsASmallerSegmentAndNeverShrinksALargerOne) {
    SectionName small, large;
    MakeRawSegment(small.str(), 8);
    MakeRawSegment(large.str(), 4096);
    SharedMemorySection a, b;
    ASSERT_TRUE(a.Create(small.str(), 273));
    // Create grows the 8-byte segment to the 273 bytes asked for.
    EXPECT_EQ(SegmentSize(small.str()), 273);
    a.data()[272] = 1;  // inside the segment now: no SIGBUS
    ASSERT_TRUE(b.Create(large.str(), 273));
    // The 4096-byte segment keeps its size although only 273 bytes were asked for.
    EXPECT_EQ(SegmentSize(large.str()), 4096);
}

TEST(SharedMemorySection, OpenRefusesASegmentSmallerThanAsked) {
    SectionName name;
    MakeRawSegment(name.str(), 16);
    SharedMemorySection s;
    // Unlike Create, Open does not grow a segment: 16 is less than 273, so the open is refused
    // with EMSGSIZE at the size step and nothing stays mapped.
    EXPECT_FALSE(s.Open(name.str(), 273));
    EXPECT_EQ(s.error(), EMSGSIZE);
    EXPECT_EQ(s.failedStep(), SharedMemorySection::Step::kSize);
    EXPECT_FALSE(s.IsMapped());
    EXPECT_EQ(s.data(), nullptr);
}

TEST(SharedMemorySection, OpenOfAMissingNameFailsWithoutCreatingIt) {
    SectionName name;
    SharedMemorySection s;
    EXPECT_FALSE(s.Open(name.str(), 16));
    EXPECT_EQ(s.error(), ENOENT);
    EXPECT_EQ(s.failedStep(), SharedMemorySection::Step::kOpen);
    // -1 shows that Open did not create the name it failed to find.
    EXPECT_EQ(SegmentSize(name.str()), -1);
}

TEST(SharedMemorySection, InvalidNameOrSizeIsRefused) {
    SharedMemorySection s;
    // "a/b" has an inner slash, which PosixName refuses in the table above; a size of 0 is refused
    // with the same EINVAL. The object is reused, so error() reports the latest call.
    EXPECT_FALSE(s.Create("a/b", 16));
    EXPECT_EQ(s.error(), EINVAL);
    SectionName name;
    EXPECT_FALSE(s.Create(name.str(), 0));
    EXPECT_EQ(s.error(), EINVAL);
}

TEST(SharedMemorySection, FailedOpenClosesWhatWasOpenBefore) {
    SectionName good, missing;
    SharedMemorySection s;
    ASSERT_TRUE(s.Create(good.str(), 16));
    // A failed Open on a section that held a mapping leaves the section empty, not still holding
    // the old segment.
    EXPECT_FALSE(s.Open(missing.str(), 16));
    EXPECT_FALSE(s.IsMapped());
    EXPECT_EQ(s.size(), 0u);
}

TEST(SharedMemorySection, CloseTwiceIsHarmlessAndRemoveEndsTheName) {
    SectionName name;
    SharedMemorySection s;
    ASSERT_TRUE(s.Create(name.str(), 16));
    s.Close();
    // The second Close, on a section already closed, must do nothing.
    s.Close();
    EXPECT_FALSE(s.IsMapped());
    EXPECT_TRUE(SharedMemorySection::Remove(name.str()));
    EXPECT_TRUE(SharedMemorySection::Remove(name.str()));  // already gone is fine
    // After Remove the name is gone, so Open fails even though the section had just used it.
    EXPECT_FALSE(s.Open(name.str(), 16));
}

TEST(SharedMemorySection, InUseMarkIsSeenByOthersAndEndsWithClose) {
    SectionName name;
    SharedMemorySection user, probe;
    ASSERT_TRUE(user.Create(name.str(), 16));
    ASSERT_TRUE(probe.Open(name.str(), 16));
    // With two mappings open but no mark held yet, the segment does not count as in use.
    EXPECT_FALSE(probe.InUseElsewhere());
    ASSERT_TRUE(user.HoldInUse());
    EXPECT_TRUE(probe.InUseElsewhere());
    EXPECT_FALSE(user.InUseElsewhere());  // its own mark does not count
    user.Close();
    // Closing the section that held the mark ends it for the others.
    EXPECT_FALSE(probe.InUseElsewhere());
}

TEST(SharedMemorySection, InUseMarkNeedsAnOpenSegment) {
    SharedMemorySection s;
    // Without an open segment there is nothing to mark: the failure is reported at the lock step,
    // and the check for other holders answers false.
    EXPECT_FALSE(s.HoldInUse());
    EXPECT_EQ(s.failedStep(), SharedMemorySection::Step::kLock);
    EXPECT_FALSE(s.InUseElsewhere());
}

}  // namespace
}  // namespace bw::platform
