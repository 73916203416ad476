// A run record as the stores keep it: texts a database server can hold, and
// the name a job goes by.
#include <gtest/gtest.h>

#include "records/RunRecord.h"

namespace bw::records {
namespace {

struct TextRow {
    const char* name;
    std::string given;
    std::string stored;
};
// The case by its name in the test log.
void PrintTo(const TextRow& row, std::ostream* os) {
    *os << row.name;
}


class StorableTexts : public ::testing::TestWithParam<TextRow> {};

// Valid UTF-8, line breaks and tabs pass unchanged. NUL and every byte outside a valid,
// shortest-form sequence become an uppercase \xNN escape, one per byte. Over-long forms,
// surrogates, code points beyond the last character, and sequences cut short all count as invalid.
TEST_P(StorableTexts, AreValidUtf8WithoutNul) {
    EXPECT_EQ(StorableText(GetParam().given), GetParam().stored);
}

// The length cap is kMaxTextLength bytes. A three-byte character that would cross the limit is
// dropped whole, leaving kMaxTextLength - 1 bytes instead of half a character.
INSTANTIATE_TEST_SUITE_P(
    Table, StorableTexts,
    ::testing::Values(
        TextRow{"PlainTextStays", "Flash Verifying Fail!!!", "Flash Verifying Fail!!!"},
        TextRow{"LineBreaksAndTabsStay", "a\r\nb\tc", "a\r\nb\tc"},
        TextRow{"Utf8Stays", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x94\xA5",
                "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x94\xA5"},
        TextRow{"Latin1IsEscaped", "caf\xE9", "caf\\xE9"},
        TextRow{"NulIsEscaped", std::string("a\0b", 3), "a\\x00b"},
        TextRow{"OverlongFormIsEscaped", "\xC0\x80", "\\xC0\\x80"},
        TextRow{"SurrogateIsEscaped", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        TextRow{"BeyondTheLastCharacterIsEscaped", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        TextRow{"ACutSequenceIsEscaped", "ok\xE2\x9C", "ok\\xE2\\x9C"},
        TextRow{"LongTextIsCut", std::string(5000, 'a'), std::string(kMaxTextLength, 'a')},
        TextRow{"TheCutFallsBetweenCharacters",
                std::string(kMaxTextLength - 1, 'a') + "\xE2\x9C\x93",
                std::string(kMaxTextLength - 1, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

struct JobRow {
    const char* name;
    std::string job;
    std::vector<std::string> files;
    std::string shown;
};
// The case by its name in the test log.
void PrintTo(const JobRow& row, std::ostream* os) {
    *os << row.name;
}


class JobNames : public ::testing::TestWithParam<JobRow> {};

// A non-empty job name wins. Without one, the image file names, stripped of their folders, are
// joined with " + " in image order. With no images, the result is "(no image)".
TEST_P(JobNames, ComeFromTheJobOrItsFiles) {
    RunRecord run;
    run.job = GetParam().job;
    for (const std::string& file : GetParam().files)
        run.images.push_back({"APROM", file, 1, 2});
    EXPECT_EQ(JobName(run), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobNames,
    ::testing::Values(JobRow{"NamedJob", "Remote v2", {"/jobs/a.obj"}, "Remote v2"},
                      JobRow{
                          "FileNamesWithoutFolders", "", {"/jobs/a.obj", "b.bin"}, "a.obj + b.bin"},
                      JobRow{"NoImage", "", {}, "(no image)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Storing caps the image list at kMaxImages and escapes the step text as StorableText does.
// Because the job is empty, it is named from the kept images, beginning with part0.bin.
TEST(StorableRecord, CutsTheImageListAndNamesTheJob) {
    RunRecord run;
    run.failingStep = std::string("x\0y", 3);
    for (size_t i = 0; i < kMaxImages + 3; ++i)
        run.images.push_back({"SPI Flash", "/jobs/part" + std::to_string(i) + ".bin", i, 0});
    const RunRecord stored = StorableRecord(run);
    EXPECT_EQ(stored.images.size(), kMaxImages);
    EXPECT_EQ(stored.failingStep, "x\\x00y");
    EXPECT_EQ(stored.job.rfind("part0.bin + part1.bin + ", 0), 0u) << stored.job;
}

// The stored values are 0, 1 and 2 for passed, failed and stopped. Any other value gives nullopt,
// not a guessed result.
TEST(RunResults, KeepTheirStoredValues) {
    EXPECT_EQ(RunResultFromValue(0), RunResult::Passed);
    EXPECT_EQ(RunResultFromValue(1), RunResult::Failed);
    EXPECT_EQ(RunResultFromValue(2), RunResult::Stopped);
    EXPECT_EQ(RunResultFromValue(3), std::nullopt);
    EXPECT_STREQ(RunResultName(RunResult::Stopped), "stopped");
}

}  // namespace
}  // namespace bw::records
