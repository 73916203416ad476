// The file watcher: its information line, change reports and a missing file.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/WatchFile.h"
#include "support/TestSupport.h"

namespace bw::platform {
namespace {

using bw::test::TempDir;
using bw::test::WriteBytes;
using bw::test::WriteFile;

// Collects the reported lines; waits for the n-th with a limit against a hang.
struct Lines {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::string, uintptr_t>> got;

    // The callback captures this, so a Lines must outlive any watcher it is given, which is why
    // the tests declare it before the watcher. Each report is stored under the mutex and wakes all
    // waiters.
    CWatchFile::NotifyFn Fn() {
        return [this](const std::string& text, uintptr_t user) {
            std::lock_guard<std::mutex> g(m);
            got.emplace_back(text, user);
            cv.notify_all();
        };
    }
    // Returns false after 20 seconds without the n-th line, so a watcher that never reports fails
    // the test instead of hanging it.
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(20), [&] { return got.size() >= n; });
    }
    // Waits until a reported line satisfies `match`.
    template <typename Match>
    bool WaitForLine(Match match) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(20), [&] {
            for (const auto& [text, user] : got)
                if (match(text))
                    return true;
            return false;
        });
    }
    std::string At(size_t i) {
        std::lock_guard<std::mutex> g(m);
        return got.at(i).first;
    }
    uintptr_t UserAt(size_t i) {
        std::lock_guard<std::mutex> g(m);
        return got.at(i).second;
    }
};

// Returns the text after name up to the next tab. When no tab follows, find gives npos, and substr
// then takes the rest of the line.
std::string Field(const std::string& line, const std::string& name) {
    size_t at = line.find(name);
    if (at == std::string::npos)
        return "<missing>";
    at += name.size();
    return line.substr(at, line.find('\t', at) - at);
}

TEST(WatchFile, InformationLineOfALargeFile) {
    // 1,234,567 bytes summing to 0x1F00AB: ones, 3138 bytes of 255, one of 169.
    std::vector<uint8_t> bytes(1234567, 1);
    // Sum trace: 1,234,567 ones, plus 3138 × 254 = 797,052 for the bytes of 255, plus 168 for the
    // 169, gives 2,031,787 = 0x1F00AB. The largest index set here, 3137 × 300 = 941,100, stays
    // clear of the last byte.
    for (size_t i = 0; i < 3138; ++i)
        bytes[i * 300] = 255;
    bytes[1234566] = 169;
    TempDir dir;
    WriteBytes(dir / "big.bin", bytes);
    const std::string line = CWatchFile::InformationLine(dir / "big.bin");
    // Only the last four hex digits of the sum are shown, leading zeros included.
    EXPECT_EQ(Field(line, "Checksum:"), "0x00AB") << line;
    EXPECT_EQ(Field(line, "Length:"), "1,234,567");
    const std::string when = Field(line, "Modify Time:");
    EXPECT_EQ(when.size(), 16u) << when;  // YYYY/MM/DD HH:MM
    EXPECT_EQ(when[4], '/');
    EXPECT_EQ(line.find("Modify Time:"), 0u);
}

TEST(WatchFile, ChecksumAndLengthTexts) {
    // The expectations show that short sums are not padded (0xAB gives AB, 0 gives 0), while a
    // longer sum keeps its last four digits, 00AB.
    EXPECT_EQ(CWatchFile::ChecksumText(0xAB), "AB");
    EXPECT_EQ(CWatchFile::ChecksumText(0x1F00AB), "00AB");
    EXPECT_EQ(CWatchFile::ChecksumText(0), "0");
    EXPECT_EQ(CWatchFile::GroupedLength(0), "0");
    EXPECT_EQ(CWatchFile::GroupedLength(999), "999");
    EXPECT_EQ(CWatchFile::GroupedLength(1000), "1,000");
    EXPECT_EQ(CWatchFile::GroupedLength(123456789), "123,456,789");
    // An unreadable file gives the word Fail in place of a checksum.
    EXPECT_EQ(Field(CWatchFile::InformationLine("/nonexistent/x"), "Checksum:"), "0xFail");
}

TEST(WatchFile, ReportsAtOnceAndAfterEachChangeUntilStopped) {
    TempDir dir;
    WriteFile(dir / "a.bin", "ab");
    WriteFile(dir / "other.bin", "x");
    Lines lines;
    CWatchFile watch(lines.Fn());
    ASSERT_EQ(watch.Watch(dir / "a.bin", 7), 1);
    ASSERT_TRUE(lines.WaitFor(1));
    // The checksum is the byte sum: 'a' 0x61 + 'b' 0x62 = 0xC3. After the rewrite, "abcd" gives
    // 0x61 + 0x62 + 0x63 + 0x64 = 0x18A with length 4.
    EXPECT_EQ(Field(lines.At(0), "Checksum:"), "0xC3");
    EXPECT_EQ(lines.UserAt(0), 7u);  // the watcher may be reporting again meanwhile
    WriteFile(dir / "a.bin", "abcd");
    // This searches for a matching line instead of reading a fixed index, because the watcher may
    // report more than once before the change is seen.
    EXPECT_TRUE(lines.WaitForLine([](const std::string& l) {
        return Field(l, "Length:") == "4" && Field(l, "Checksum:") == "0x18A";
    }));
    watch.Stop();
    size_t seen = 0;
    {
        // The lines are counted under the mutex, since the watcher's thread could still be storing
        // a line.
        std::lock_guard<std::mutex> g(lines.m);
        seen = lines.got.size();
    }
    WriteFile(dir / "a.bin", "abcdef");
    watch.Stop();  // idempotent; nothing reported after the stop
    std::lock_guard<std::mutex> g(lines.m);
    EXPECT_EQ(lines.got.size(), seen);
}

TEST(WatchFile, AMissingFileIsReportedAndNotWatched) {
    Lines lines;
    CWatchFile watch(lines.Fn());
    EXPECT_EQ(watch.Watch("/nonexistent/f.bin", 3), 0);
    // got is read without waiting or locking, so the not-found line must already have been
    // delivered on the calling thread inside Watch, which returns 0 for a missing file.
    ASSERT_EQ(lines.got.size(), 1u);
    EXPECT_EQ(lines.got[0].first, "File /nonexistent/f.bin not found");
    EXPECT_EQ(lines.got[0].second, 3u);
}

}  // namespace
}  // namespace bw::platform
