// CShareMemory: the 273-byte layout, result codes of Create/Open and the retry
// forms, and what a closed object answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/SharedMemorySection.h"
#include "workflows/ShareMemory.h"

namespace bw {
namespace {

using platform::SharedMemorySection;

// A private section name ("Global\..." form, as the product uses) removed at the end.
class ShareMemoryTest : public ::testing::Test {
protected:
    // The pid and a counter make each fixture's name unique. Removing it first clears anything
    // left by an earlier run. The clock scale is saved here so the destructor can restore it.
    ShareMemoryTest() {
        static std::atomic<int> counter{0};
        name_ =
            "Global\\bw-test-share-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        SharedMemorySection::Remove(name_);
        previousScale_ = platform::Clock::Scale();
        platform::Clock::SetScale(0.0);  // retry pauses need not be waited out
    }
    // Removing the section and restoring the clock scale keeps later tests independent of this
    // one.
    ~ShareMemoryTest() override {
        SharedMemorySection::Remove(name_);
        platform::Clock::SetScale(previousScale_);
    }

    // The raw 273 bytes, looked at without the class.
    struct RawView {
        // Maps the section independently of CShareMemory, so the tests can check or forge raw
        // header bytes.
        SharedMemorySection section;
        uint8_t* bytes() { return section.data(); }
    };
    // The ASSERT inside this void helper ends only the helper. The calling test keeps running
    // unless it checks for a fatal failure.
    void OpenRaw(RawView& raw, size_t size = CShareMemory::kViewSize) {
        ASSERT_TRUE(raw.section.Open(name_, size));
    }
    // Builds a POSIX shared memory object by hand, with any size and any leading bytes. O_EXCL
    // makes the helper fail if the name already exists.
    void MakeRaw(size_t size, const char* firstBytes) {
        int fd = ::shm_open(SharedMemorySection::PosixName(name_).c_str(),
                            O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        if (firstBytes) {
            ASSERT_EQ(::write(fd, firstBytes, std::strlen(firstBytes)),
                      static_cast<ssize_t>(std::strlen(firstBytes)));
        }
        ::close(fd);
    }

    std::string name_;
    double previousScale_ = 1.0;
};

// The view is 273 bytes. Bytes 0–11 hold the signature "sharedmemory" and byte 12 is zero. Bytes
// 13–16 hold the capacity 256 as little-endian, and the 256 data bytes run from offset 17 through
// 272 (17 + 256 = 273).
TEST_F(ShareMemoryTest, CreateWritesTheHeaderAndZeroesTheRest) {
    CShareMemory creator;
    std::string error;
    ASSERT_EQ(creator.Create(name_, error), CShareMemory::kOk);
    EXPECT_EQ(creator.state(), CShareMemory::kStateCreated);
    EXPECT_EQ(creator.IsOpen(), 1);

    RawView raw;
    OpenRaw(raw);
    EXPECT_EQ(std::memcmp(raw.bytes(), "sharedmemory", 12), 0);
    EXPECT_EQ(raw.bytes()[12], 0);
    EXPECT_EQ(raw.bytes()[13], 0x00);  // 256 little-endian: 00 01 00 00
    EXPECT_EQ(raw.bytes()[14], 0x01);
    EXPECT_EQ(raw.bytes()[15], 0x00);
    EXPECT_EQ(raw.bytes()[16], 0x00);
    for (size_t i = 17; i < 273; ++i)
        ASSERT_EQ(raw.bytes()[i], 0) << "byte " << i;
    EXPECT_EQ(creator.GetDataSize(), 256u);
}

// Both objects map the same section, so a write through one is read through the other. Close on
// one resets only that object, to the same answers as a new object.
TEST_F(ShareMemoryTest, OpenSeesTheCreatorsDataAndTheCreatorSeesItsWrites) {
    CShareMemory creator, opener;
    std::string error;
    ASSERT_EQ(creator.Create(name_, error), CShareMemory::kOk);
    ASSERT_EQ(opener.Open(name_, error), CShareMemory::kOk);
    EXPECT_EQ(opener.state(), CShareMemory::kStateOpened);
    EXPECT_EQ(opener.IsOpen(), 1);
    EXPECT_EQ(opener.GetDataSize(), 256u);

    opener.GetData()[0] = 1;
    opener.GetData()[255] = 0x77;
    EXPECT_EQ(creator.GetData()[0], 1);
    EXPECT_EQ(creator.GetData()[255], 0x77);

    EXPECT_EQ(opener.Close(), 0);
    EXPECT_EQ(opener.state(), CShareMemory::kStateClosed);
    EXPECT_EQ(opener.IsOpen(), 0);
    EXPECT_EQ(opener.GetData(), nullptr);
    EXPECT_EQ(opener.GetDataSize(), 0u);
    EXPECT_EQ(creator.GetData()[255], 0x77);  // closing one user leaves the section
}

// Create on a section that already exists succeeds and zeroes the data, so a request left by an
// earlier user is gone.
TEST_F(ShareMemoryTest, CreateOnAnExistingSectionClearsAStaleRequest) {
    CShareMemory first, second;
    std::string error;
    ASSERT_EQ(first.Create(name_, error), CShareMemory::kOk);
    first.GetData()[0] = 1;
    ASSERT_EQ(second.Create(name_, error), CShareMemory::kOk);
    EXPECT_EQ(first.GetData()[0], 0);
}

TEST_F(ShareMemoryTest, ANewObjectIsClosed) {
    CShareMemory fresh;
    EXPECT_EQ(fresh.state(), CShareMemory::kStateClosed);
    EXPECT_EQ(fresh.IsOpen(), 0);
    EXPECT_EQ(fresh.GetData(), nullptr);
    EXPECT_EQ(fresh.GetDataSize(), 0u);
    EXPECT_EQ(fresh.GetLastErrorText(), "");
}

// The signature differs only in its last character, which is enough for kBadSignature; the object
// maps nothing.
TEST_F(ShareMemoryTest, OpenOnABadSignatureReturns6AndStaysClosed) {
    MakeRaw(CShareMemory::kViewSize, "sharedmemorx");
    CShareMemory opener;
    std::string error;
    EXPECT_EQ(opener.Open(name_, error), CShareMemory::kBadSignature);
    EXPECT_EQ(opener.IsOpen(), 0);
    EXPECT_EQ(opener.GetData(), nullptr);
}

// The error text is the system's message for a missing name, and GetLastErrorText keeps a copy of
// it.
TEST_F(ShareMemoryTest, OpenOfAMissingNameReturns3WithTheSystemText) {
    CShareMemory opener;
    std::string error;
    EXPECT_EQ(opener.Open(name_, error), CShareMemory::kOpenFailed);
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(opener.GetLastErrorText(), error);
    EXPECT_EQ(opener.IsOpen(), 0);
}

// 20 bytes hold the 12-byte signature but not the full 273-byte view, so Open refuses with
// kMapFailed.
TEST_F(ShareMemoryTest, ATooSmallSectionIsRefusedAsUnmappable) {
    MakeRaw(20, "sharedmemory");  // right signature, but no room for the data
    CShareMemory opener;
    std::string error;
    EXPECT_EQ(opener.Open(name_, error), CShareMemory::kMapFailed);
    EXPECT_NE(error.find("smaller than 273 bytes"), std::string::npos) << error;
    EXPECT_EQ(opener.IsOpen(), 0);
    EXPECT_EQ(opener.GetData(), nullptr);
}

// Create enlarges the 20-byte section. Data index 255 is offset 17 + 255 = 272, the view's last
// byte, and it is shared with a later opener.
TEST_F(ShareMemoryTest, CreateGrowsATooSmallSectionToTheFullView) {
    MakeRaw(20, nullptr);
    CShareMemory creator;
    std::string error;
    ASSERT_EQ(creator.Create(name_, error), CShareMemory::kOk);
    creator.GetData()[255] = 9;  // the last byte is inside the section
    CShareMemory opener;
    ASSERT_EQ(opener.Open(name_, error), CShareMemory::kOk);
    EXPECT_EQ(opener.GetData()[255], 9);
}

// GetDataSize reads the header's capacity on each call but never goes above 256. A forged
// 0xFFFFFFFF gives 256, while a later change to 16 is seen at once.
TEST_F(ShareMemoryTest, AForgedCapacityNeverReachesBeyondTheView) {
    CShareMemory creator, opener;
    std::string error;
    ASSERT_EQ(creator.Create(name_, error), CShareMemory::kOk);
    RawView raw;
    OpenRaw(raw);
    StoreLE32(raw.bytes() + 13, 0xFFFFFFFFu);
    ASSERT_EQ(opener.Open(name_, error), CShareMemory::kOk);
    EXPECT_EQ(opener.GetDataSize(), 256u);
    StoreLE32(raw.bytes() + 13, 16);
    EXPECT_EQ(opener.GetDataSize(), 16u);
}

// With two retries and no section, OpenRetry still gives kOpenFailed; the clock scale of zero
// makes its pauses take no time. CreateRetry with zero retries succeeds on its first try.
TEST_F(ShareMemoryTest, RetryFormsOpenOnceTheSectionExists) {
    CShareMemory creator, opener;
    std::string error;
    EXPECT_EQ(opener.OpenRetry(name_, error, 2), CShareMemory::kOpenFailed);
    ASSERT_EQ(creator.CreateRetry(name_, error, 0), CShareMemory::kOk);
    EXPECT_EQ(opener.OpenRetry(name_, error, 2), CShareMemory::kOk);
    EXPECT_EQ(opener.IsOpen(), 1);
}

// The mark set by the creating side can be seen by an opener until the watcher closes. A closed
// object has nothing to mark and returns false.
TEST_F(ShareMemoryTest, WatchMarkIsSeenByAnOpenerUntilTheWatcherCloses) {
    CShareMemory watcher, controller;
    std::string error;
    ASSERT_EQ(watcher.Create(name_, error), CShareMemory::kOk);
    ASSERT_EQ(controller.Open(name_, error), CShareMemory::kOk);
    EXPECT_FALSE(controller.IsWatchedElsewhere());
    ASSERT_TRUE(watcher.MarkWatched());
    EXPECT_TRUE(controller.IsWatchedElsewhere());
    watcher.Close();
    EXPECT_FALSE(controller.IsWatchedElsewhere());
    EXPECT_FALSE(watcher.MarkWatched());  // nothing to mark when closed
}

// Requests that fail before any section is touched, for all four forms.
struct ArgumentRow {
    const char* label;
    const char* name;
    int retries;
    int expected;
};
// The case by its name in the test log.
void PrintTo(const ArgumentRow& row, std::ostream* os) {
    *os << row.name;
}


class ShareMemoryArguments : public ::testing::TestWithParam<ArgumentRow> {};

// Argument errors return before any section is touched: the error text stays "untouched" and
// nothing opens. Create and Open take no retry count, so they are checked only in rows with a
// non-negative count.
TEST_P(ShareMemoryArguments, AreRefusedWithTheirCode) {
    const ArgumentRow& row = GetParam();
    std::string error = "untouched";
    CShareMemory memory;
    EXPECT_EQ(memory.CreateRetry(row.name, error, row.retries), row.expected);
    EXPECT_EQ(memory.OpenRetry(row.name, error, row.retries), row.expected);
    if (row.retries >= 0) {
        EXPECT_EQ(memory.Create(row.name, error), row.expected);
        EXPECT_EQ(memory.Open(row.name, error), row.expected);
    }
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(memory.IsOpen(), 0);
}

// The last row shows that a negative retry count is reported as kBadRetryCount even when the name
// is also empty.
INSTANTIATE_TEST_SUITE_P(
    Codes, ShareMemoryArguments,
    ::testing::Values(ArgumentRow{"NoNameGives1", "", 0, CShareMemory::kNoName},
                      ArgumentRow{"NoNameGives1WithoutRetrying", "", 10, CShareMemory::kNoName},
                      ArgumentRow{"NegativeRetriesGive7", "Global\\bw-test-never", -1,
                                  CShareMemory::kBadRetryCount},
                      ArgumentRow{"NegativeRetriesGive7EvenWithoutName", "", -5,
                                  CShareMemory::kBadRetryCount}),
    [](const auto& info) { return std::string(info.param.label); });

// Names the system refuses: Create reports 2, Open reports 3, with a text.
TEST(ShareMemoryNames, UnusableNameFailsWithTheSystemText) {
    // The system refuses this name. Create reports kCreateFailed and Open reports kOpenFailed,
    // each with the system's "Invalid argument" text.
    CShareMemory memory;
    std::string error;
    EXPECT_EQ(memory.Create("Global\\a/b", error), CShareMemory::kCreateFailed);
    EXPECT_EQ(error, "Invalid argument");
    error.clear();
    EXPECT_EQ(memory.Open("Global\\a/b", error), CShareMemory::kOpenFailed);
    EXPECT_EQ(error, "Invalid argument");
}

}  // namespace
}  // namespace bw
