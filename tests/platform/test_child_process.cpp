// Child processes: argument vectors, line cutting, time limit and hygiene.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ChildProcess.h"
#include "support/TestSupport.h"

namespace bw::platform {
namespace {

using namespace std::chrono_literals;

auto Later(std::chrono::milliseconds ms = 60s) {
    return std::chrono::steady_clock::now() + ms;
}

// Runs /bin/sh with a script and its arguments; collects every line.
struct ShellRun {
    std::vector<std::string> lines;
    ChildProcess::ReadResult last = ChildProcess::ReadResult::End;
    int status = -1;
};

ShellRun RunShell(const std::string& script, const std::vector<std::string>& args = {},
                  std::chrono::milliseconds limit = 60s) {
    std::vector<std::string> argv{"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child;
    std::string why;
    EXPECT_TRUE(child.Start(argv, &why)) << why;
    ShellRun run;
    auto deadline = Later(limit);
    std::string line;
    while ((run.last = child.ReadLine(line, deadline)) == ChildProcess::ReadResult::Line)
        run.lines.push_back(line);
    run.status = child.Wait(deadline);
    return run;
}

struct LinesCase {
    const char* name;
    std::string output;
    std::vector<std::string> lines;
};

class ChildLines : public testing::TestWithParam<LinesCase> {};

TEST_P(ChildLines, AreCutAtRunsOfBreaks) {
    ShellRun run = RunShell("printf '%s' \"$1\"", {GetParam().output});
    EXPECT_EQ(run.lines, GetParam().lines);
    EXPECT_EQ(run.last, ChildProcess::ReadResult::End);
    EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Output, ChildLines,
    testing::Values(
        LinesCase{"MixedBreaks", "a\r\nb\n\n\nc\r", {"a", "b", "c"}},
        LinesCase{"LastLineWithoutBreak", "first\nlast", {"first", "last"}},
        LinesCase{"OnlyBreaks", "\r\n\r\n", {}}, LinesCase{"Nothing", "", {}},
        LinesCase{"LeadingBreaks", "\n\nx", {"x"}},
        LinesCase{"LongLine", std::string(10000, 'z') + "\nend", {std::string(10000, 'z'), "end"}}),
    [](const auto& info) { return info.param.name; });

TEST(ChildProcess, PassesArgumentsUnchangedAndMergesErrorOutput) {
    ShellRun run = RunShell("for a; do printf '[%s]\\n' \"$a\"; done; echo err >&2; exit 3",
                            {"a b", "\"q\"", "", "/h", "$HOME"});
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"[a b]", "[\"q\"]", "[]", "[/h]", "[$HOME]", "err"}));
    EXPECT_EQ(run.status, 3);
}

TEST(ChildProcess, ChildSeesOnlyItsStandardDescriptorsAndAnEndedInput) {
    int stray = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
    ASSERT_GE(stray, 0);
    ShellRun run = RunShell(
        "cat; n=0; while [ $n -lt 256 ]; do [ -e /proc/$$/fd/$n ] && echo $n; n=$((n+1)); done");
    ::close(stray);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(ChildProcess, AMissingProgramIsRefusedWithItsPath) {
    ChildProcess child;
    std::string why;
    EXPECT_FALSE(child.Start({"/nonexistent/tool"}, &why));
    EXPECT_NE(why.find("/nonexistent/tool"), std::string::npos) << why;
    EXPECT_FALSE(child.running());
}

TEST(ChildProcess, TimeLimitEndsTheChildAndWhatItStarted) {
    ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo started; sleep 1000; echo never"}, nullptr));
    std::string line;
    ASSERT_EQ(child.ReadLine(line, Later()), ChildProcess::ReadResult::Line);
    EXPECT_EQ(line, "started");
    EXPECT_EQ(child.ReadLine(line, Later(100ms)), ChildProcess::ReadResult::TimedOut);
    EXPECT_TRUE(child.timedOut());
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.Wait(Later()), 128 + SIGKILL);
    EXPECT_TRUE(test::NoChildProcessLeft());
}

TEST(ChildProcess, AStopTestEndsAWaitingRead) {
    ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo started; sleep 1000"}, nullptr));
    std::string line;
    bool stop = false;
    auto test = [&] { return stop; };
    ASSERT_EQ(child.ReadLine(line, Later(), test), ChildProcess::ReadResult::Line);
    stop = true;
    EXPECT_EQ(child.ReadLine(line, Later(), test), ChildProcess::ReadResult::Stopped);
    EXPECT_FALSE(child.running());
    EXPECT_FALSE(child.timedOut());
    EXPECT_TRUE(test::NoChildProcessLeft());
}

TEST(ChildProcess, HundredRunsLeaveNoDescriptorAndNoChild) {
    const size_t before = test::OpenDescriptorCount();
    for (int i = 0; i < 100; ++i) {
        switch (i % 4) {
            case 0:  // a normal run
                EXPECT_EQ(RunShell("echo one; echo two").lines.size(), 2u);
                break;
            case 1:  // never ends: the time limit
                EXPECT_EQ(RunShell("echo x; while :; do sleep 1; done", {}, 50ms).last,
                          ChildProcess::ReadResult::TimedOut);
                break;
            case 2:  // dies in the middle of a line
                EXPECT_EQ(RunShell("printf 'a\\nhalf'; kill -9 $$").lines,
                          (std::vector<std::string>{"a", "half"}));
                break;
            default: {  // abandoned while still running
                ChildProcess child;
                ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo a; sleep 1000"}, nullptr));
                std::string line;
                EXPECT_EQ(child.ReadLine(line, Later()), ChildProcess::ReadResult::Line);
                break;
            }
        }
    }
    EXPECT_EQ(test::OpenDescriptorCount(), before);
    EXPECT_TRUE(test::NoChildProcessLeft());
}

struct SplitCase {
    const char* name;
    const char* line;
    std::vector<std::string> args;
};

class CommandLineSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplit, KeepsQuotedBlanks) {
    EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineSplit,
                         testing::Values(SplitCase{"Plain",
                                                   "/t/OTPWriter /DeviceOption:c /INFO",
                                                   {"/t/OTPWriter", "/DeviceOption:c", "/INFO"}},
                                         SplitCase{"QuotedPathWithBlanks",
                                                   "/t/W /ObjBinFile:\"/a b/c.obj\" /OTP",
                                                   {"/t/W", "/ObjBinFile:/a b/c.obj", "/OTP"}},
                                         SplitCase{"RunsOfBlanksAndTabs", "  a \t b  ", {"a", "b"}},
                                         SplitCase{"EmptyQuotes", "a \"\" b", {"a", "", "b"}},
                                         SplitCase{"Empty", "", {}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace bw::platform
