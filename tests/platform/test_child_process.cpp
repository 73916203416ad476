// Child processes: argument vectors, environment, line cutting, time limit,
// the end of the whole tree a program starts, and hygiene.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/OutputLines.h"
#include "platform/ProcessTree.h"
#include "support/TestSupport.h"

namespace bw::platform {
namespace {

using namespace std::chrono_literals;

// The deadline is on the steady clock, 60 s from now by default, so a stalled child cannot hang a
// test for long.
auto Later(std::chrono::milliseconds ms = 60s) {
    return std::chrono::steady_clock::now() + ms;
}

// Runs /bin/sh with a script and its arguments; collects every line.
struct ShellRun {
    std::vector<std::string> lines;
    // last holds the ReadResult that ended the reading. status stays -1 until Wait gives the
    // program's status.
    ChildProcess::ReadResult last = ChildProcess::ReadResult::End;
    int status = -1;
};

// The fourth argv entry "sh" becomes $0, so args reach the script as $1 and onward. Lines are read
// until a result other than Line comes. Wait then reuses the same deadline. A failed Start is
// recorded but the run goes on, so the caller's checks also fail.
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
// The case by its name in the test log.
void PrintTo(const LinesCase& row, std::ostream* os) {
    *os << row.name;
}


class ChildLines : public testing::TestWithParam<LinesCase> {};

TEST_P(ChildLines, AreCutAtRunsOfBreaks) {
    // printf '%s' "$1" writes the case's output byte for byte, with no added newline.
    ShellRun run = RunShell("printf '%s' \"$1\"", {GetParam().output});
    // The expected lines show how output is cut. Any run of "\r" and "\n" is one break, so empty
    // lines are dropped. A last line without a break is still delivered. A 10000-character line
    // comes through whole.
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

// The cutting itself, fed in pieces of every size so that breaks and the
// limit fall at every place of a piece.
struct CutCase {
    const char* name;
    std::string output;
    size_t maxLine;
    std::vector<std::string> lines;
};
// The case by its name in the test log.
void PrintTo(const CutCase& row, std::ostream* os) {
    *os << row.name;
}


class OutputCutting : public testing::TestWithParam<CutCase> {};

// Piece sizes run from 1 to size+1, so the last round feeds everything in one Append. Take is
// drained after every piece, and TakeRest gives what is left at the end. CutAtTheLimit with limit
// 4 shows the rule: "abcdefghij" gives "abcd", the rest up to the break is dropped, then "xy"
// follows.
TEST_P(OutputCutting, GivesTheSameLinesWhateverThePieces) {
    const CutCase& c = GetParam();
    for (size_t piece = 1; piece <= c.output.size() + 1; ++piece) {
        OutputLines cutter(c.maxLine);
        std::vector<std::string> got;
        std::string line;
        for (size_t at = 0; at < c.output.size(); at += piece) {
            // std::min shortens the last piece when the output size is not a multiple of piece.
            cutter.Append(c.output.data() + at, std::min(piece, c.output.size() - at));
            while (cutter.Take(line))
                got.push_back(line);
        }
        // TakeRest delivers an unbroken last line, cut to the limit as well: "cdefgh" with limit 3
        // gives "cde".
        while (cutter.TakeRest(line))
            got.push_back(line);
        EXPECT_EQ(got, c.lines) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, OutputCutting,
    testing::Values(CutCase{"Breaks", "ab\r\n\ncd\re", 8, {"ab", "cd", "e"}},
                    CutCase{"CutAtTheLimit", "abcdefghij\nxy\n", 4, {"abcd", "xy"}},
                    CutCase{"CutLastLine", "ab\ncdefgh", 3, {"ab", "cde"}},
                    CutCase{"ExactlyTheLimit", "abcd\nefgh", 4, {"abcd", "efgh"}},
                    CutCase{"OnlyBreaks", "\r\n\n\r", 4, {}}),
    [](const auto& info) { return info.param.name; });

// Blanks, quotes, an empty string and "$HOME" all reach the script without change or expansion.
// "err" from stderr arrives in the same line stream after stdout. Exit 3 comes back from Wait.
TEST(ChildProcess, PassesArgumentsUnchangedAndMergesErrorOutput) {
    ShellRun run = RunShell("for a; do printf '[%s]\\n' \"$a\"; done; echo err >&2; exit 3",
                            {"a b", "\"q\"", "", "/h", "$HOME"});
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"[a b]", "[\"q\"]", "[]", "[/h]", "[$HOME]", "err"}));
    EXPECT_EQ(run.status, 3);
}

TEST(ChildProcess, AVeryLongLineIsCutAtTheLimit) {
    // A million "y" bytes come with no break, then "\r\nnext". The first line must be exactly
    // kDefaultMaxLine long, and the rest of the long line is dropped up to its break.
    ShellRun run = RunShell("head -c 1000000 /dev/zero | tr '\\0' y; printf '\\r\\nnext\\n'");
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0], std::string(OutputLines::kDefaultMaxLine, 'y'));
    EXPECT_EQ(run.lines[1], "next");
    EXPECT_EQ(run.status, 0);
}

// The third Start argument adds environment entries. This process sets BW_TEST_DEPTH=1, yet the
// child sees 2. grep -c finds one entry, so the added entry replaces the inherited one rather than
// sitting beside it.
TEST(ChildProcess, ExtraEnvironmentEntriesReplaceInheritedOnes) {
    ASSERT_EQ(::setenv("BW_TEST_DEPTH", "1", 1), 0);
    ChildProcess child;
    ASSERT_TRUE(
        child.Start({"/bin/sh", "-c",
                     "echo \"$BW_TEST_DEPTH\"; env | grep -c '^BW_TEST_DEPTH='; echo \"$BW_NEW\""},
                    nullptr, {"BW_TEST_DEPTH=2", "BW_NEW=x"}));
    ::unsetenv("BW_TEST_DEPTH");
    std::vector<std::string> lines;
    std::string line;
    while (child.ReadLine(line, Later()) == ChildProcess::ReadResult::Line)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"2", "1", "x"}));
}

// A process that ignores SIGCHLD (its children are then reaped unseen) still
// learns how its program ended.
TEST(ChildProcess, AnIgnoredChildSignalHidesNoEnd) {
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    // With SIGCHLD set to SIG_IGN, the kernel reaps ended children by itself. The saved action is
    // put back right after the run so later tests are not affected.
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
    ShellRun run = RunShell("echo a; exit 3", {}, 20s);
    ::sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"a"}));
    EXPECT_EQ(run.last, ChildProcess::ReadResult::End);
    EXPECT_EQ(run.status, 3);
}

TEST(ChildProcess, ChildSeesOnlyItsStandardDescriptorsAndAnEndedInput) {
    // This descriptor is opened without O_CLOEXEC on purpose.
    int stray = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
    ASSERT_GE(stray, 0);
    // cat ends only if stdin is at end of file. The loop then lists which of the descriptors 0 to
    // 255 the shell holds in /proc/$$/fd. Only 0, 1 and 2 may be there.
    ShellRun run = RunShell(
        "cat; n=0; while [ $n -lt 256 ]; do [ -e /proc/$$/fd/$n ] && echo $n; n=$((n+1)); done");
    ::close(stray);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(ChildProcess, AMissingProgramIsRefusedWithItsPath) {
    ChildProcess child;
    std::string why;
    // A missing program fails at Start, and the reason names its path.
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
    // The 100 ms deadline falls during the sleep. The read ends with TimedOut and the child is
    // ended there, so running() is false.
    EXPECT_EQ(child.ReadLine(line, Later(100ms)), ChildProcess::ReadResult::TimedOut);
    EXPECT_TRUE(child.timedOut());
    EXPECT_FALSE(child.running());
    // A child killed by a signal reports 128 plus the signal number.
    EXPECT_EQ(child.Wait(Later()), 128 + SIGKILL);
    EXPECT_TRUE(test::NoChildProcessLeft());
}

TEST(ChildProcess, AStopTestEndsAWaitingRead) {
    ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo started; sleep 1000"}, nullptr));
    std::string line;
    bool stop = false;
    // The stop test is called while a read waits. When it returns true the read ends with Stopped,
    // and timedOut() stays false.
    auto test = [&] { return stop; };
    ASSERT_EQ(child.ReadLine(line, Later(), test), ChildProcess::ReadResult::Line);
    stop = true;
    EXPECT_EQ(child.ReadLine(line, Later(), test), ChildProcess::ReadResult::Stopped);
    EXPECT_FALSE(child.running());
    EXPECT_FALSE(child.timedOut());
    EXPECT_TRUE(test::NoChildProcessLeft());
}

TEST(ChildProcess, HundredRunsLeaveNoDescriptorAndNoChild) {
    // The descriptor count and the absence of children are compared after 100 runs that rotate
    // through four kinds of ending.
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
                // kill -9 $$ kills the shell itself. The unfinished "half" is still delivered as a
                // line.
                EXPECT_EQ(RunShell("printf 'a\\nhalf'; kill -9 $$").lines,
                          (std::vector<std::string>{"a", "half"}));
                break;
            // The child is destroyed at the break while its sleep still runs. Its destruction must
            // leave neither descriptor nor process.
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

// ---- The whole tree ----

// A program that starts helpers and prints their ids ("pid N") before
// "ready"; then it runs on or ends. Every helper holds the output pipe (fd 4
// is the program's output while the ids are collected).
struct TreeShape {
    const char* name;
    const char* helpers;  // prints the helpers' ids, one a line
    int count;
};

// Each helper points sleep's output at fd 4, the program's output, and closes 4. So the pipe stays
// open while any helper lives, and its end alone cannot show the run ended. setsid moves a helper
// out of the program's process group, yet every helper must still end with the run.
const TreeShape kShapes[] = {
    {"SameGroup", "sh -c 'echo $$; exec sleep 1000 >&4 4>&-' &", 1},
    {"OwnSession", "setsid sh -c 'echo $$; exec sleep 1000 >&4 4>&-' &", 1},
    // The helper's parent ends at once: the helper is an orphan.
    {"Orphaned", "sh -c \"setsid sh -c 'echo \\$\\$; exec sleep 1000 >&4 4>&-' &\"", 1},
    // A helper in a session of its own that starts one in another.
    {"Nested",
     "setsid sh -c \"echo \\$\\$; setsid sh -c 'echo \\$\\$; exec sleep 1000 >&4 4>&-' & "
     "exec sleep 1000 >&4 4>&-\" &",
     2},
};

// fd 4 keeps the program's output while $(...) captures stdout to collect the helpers' ids. Each
// id is printed as "pid N", then "ready", then the then-part.
std::string TreeScript(const TreeShape& shape, const std::string& then) {
    return "exec 4>&1\npids=$(" + std::string(shape.helpers) +
           ")\nfor p in $pids; do echo pid $p; done\necho ready\n" + then;
}

// The order of values indexes both expected[] and the names in TreeCaseName.
enum class EndBy { ProgramEnds, Stop, TimeOut };

struct TreeCase {
    TreeShape shape;
    EndBy end;
};

void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.shape.name << " ended by " << static_cast<int>(c.end);
}

std::string TreeCaseName(const testing::TestParamInfo<TreeCase>& info) {
    const char* end[] = {"ProgramEnds", "Stop", "TimeOut"};
    return std::string(info.param.shape.name) + "_" + end[static_cast<int>(info.param.end)];
}

// Ends what a failed test left running.
struct PidsLeft {
    std::vector<int> pids;
    // Any recorded helper is killed on the way out, so a failed test leaves no sleep running. For
    // a helper already ended, kill only returns an error.
    ~PidsLeft() {
        for (int pid : pids)
            ::kill(pid, SIGKILL);
    }
};

// rfind with position 0 tests whether the line starts with "pid ". Any other line gives 0, which
// means no id.
int PidOf(const std::string& line) {
    return line.rfind("pid ", 0) == 0 ? std::atoi(line.c_str() + 4) : 0;
}

class WholeTree : public testing::TestWithParam<TreeCase> {};

TEST_P(WholeTree, EndsWithTheRun) {
    const TreeCase& c = GetParam();
    // For Stop and TimeOut the program must still be running at that point (exec sleep). Otherwise
    // it exits with 4 by itself.
    const bool runsOn = c.end != EndBy::ProgramEnds;
    const std::string script = TreeScript(c.shape, runsOn ? "exec sleep 1000" : "exit 4");
    ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", script}, nullptr));
    PidsLeft left;
    bool stop = false;
    auto stopTest = [&] { return stop; };
    auto deadline = Later();
    std::string line;
    ChildProcess::ReadResult read;
    while ((read = child.ReadLine(line, deadline, stopTest)) == ChildProcess::ReadResult::Line) {
        if (int pid = PidOf(line))
            left.pids.push_back(pid);
        // The stop is asked only after "ready", so every id has been collected first.
        if (line == "ready" && c.end == EndBy::Stop)
            stop = true;
        // The deadline moves to now, so the next read times out.
        if (line == "ready" && c.end == EndBy::TimeOut)
            deadline = Later(0ms);
    }
    const ChildProcess::ReadResult expected[] = {ChildProcess::ReadResult::End,
                                                 ChildProcess::ReadResult::Stopped,
                                                 ChildProcess::ReadResult::TimedOut};
    EXPECT_EQ(read, expected[static_cast<int>(c.end)]);
    ASSERT_EQ(static_cast<int>(left.pids.size()), c.shape.count);
    // Each helper must be gone as soon as the read returns, with no waiting.
    for (int pid : left.pids)
        EXPECT_FALSE(test::ProcessAlive(pid)) << "helper " << pid << " outlived the run";
    // Only a program that ended by itself has its own status (4) to report. The other two endings
    // are checked through read.
    if (c.end == EndBy::ProgramEnds) {
        EXPECT_EQ(child.Wait(Later()), 4);
    }
    EXPECT_FALSE(child.running());
    EXPECT_TRUE(test::NoChildProcessLeft());
}

// Every shape is paired with every ending: 4 shapes × 3 endings = 12 cases.
std::vector<TreeCase> TreeCases() {
    std::vector<TreeCase> cases;
    for (const TreeShape& shape : kShapes)
        for (EndBy end : {EndBy::ProgramEnds, EndBy::Stop, EndBy::TimeOut})
            cases.push_back({shape, end});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, WholeTree, testing::ValuesIn(TreeCases()), TreeCaseName);

// This process dies without a word (SIGKILL): the program and its helpers
// end all the same. A forked copy of the test plays the process.
TEST(ChildProcess, TheTreeEndsWhenTheParentIsKilled) {
    int lines[2];
    ASSERT_EQ(::pipe(lines), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    // This is the forked copy. It starts the Nested tree, whose script also prints its own id, and
    // passes every line on through the pipe.
    if (parent == 0) {
        ::close(lines[0]);
        ChildProcess child;
        if (!child.Start({"/bin/sh", "-c", TreeScript(kShapes[3], "echo pid $$; exec sleep 1000")},
                         nullptr))
            ::_exit(1);
        std::string line;
        while (child.ReadLine(line, Later()) == ChildProcess::ReadResult::Line) {
            line += "\n";
            if (::write(lines[1], line.data(), line.size()) < 0)
                break;
        }
        ::_exit(2);
    }
    ::close(lines[1]);
    PidsLeft left;
    std::string text;
    char buf[256];
    // Three ids are awaited: the two helpers of kShapes[3] plus the program's shell. A read of 0
    // or less means the pipe closed or failed, which ends the wait.
    while (left.pids.size() < 3) {
        const ssize_t n = ::read(lines[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        // The whole text is parsed again each time it grows. A line without its break yet is
        // skipped until the break arrives.
        left.pids.clear();
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            if (nl == std::string::npos)
                break;
            if (int pid = PidOf(text.substr(at, nl - at)))
                left.pids.push_back(pid);
            at = nl + 1;
        }
    }
    ::close(lines[0]);
    ASSERT_EQ(left.pids.size(), 3u) << text;
    ::kill(parent, SIGKILL);
    int status = 0;
    // The killed copy is reaped so that it leaves no zombie.
    ASSERT_EQ(::waitpid(parent, &status, 0), parent);
    for (int pid : left.pids)
        EXPECT_TRUE(test::Eventually([pid] { return !test::ProcessAlive(pid); }))
            << "process " << pid << " lives on";
}

// A stop asks the program first (SIGTERM to its group): a program that
// lets go of its writer says so and ends with its own status.
TEST(ChildProcess, AStopLetsTheProgramEndByItself) {
    ChildProcess child;
    // The trap prints "let go" and exits 5 when SIGTERM comes. The background sleep keeps the
    // shell in its wait until then.
    ASSERT_TRUE(child.Start(
        {"/bin/sh", "-c", "trap 'echo let go; exit 5' TERM; sleep 1000 & echo ready; wait"},
        nullptr));
    bool stop = false;
    std::vector<std::string> lines;
    std::string line;
    ChildProcess::ReadResult read;
    while ((read = child.ReadLine(line, Later(), [&] { return stop; })) ==
           ChildProcess::ReadResult::Line) {
        lines.push_back(line);
        // The stop is asked after the first line, but reading goes on. That collects "let go"
        // before the read returns Stopped.
        stop = true;
    }
    EXPECT_EQ(read, ChildProcess::ReadResult::Stopped);
    EXPECT_EQ(lines, (std::vector<std::string>{"ready", "let go"}));
    // The status is the program's own 5, not one derived from a signal.
    EXPECT_EQ(child.Wait(Later()), 5);
}

// A program that closed its output still runs: a stop, a time-out and the
// program's own end are still seen.
struct ClosedOutputCase {
    const char* name;
    const char* script;
    bool stop;
    int limitMs;
    ChildProcess::ReadResult result;
    int status;
};

void PrintTo(const ClosedOutputCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosedOutput : public testing::TestWithParam<ClosedOutputCase> {};

TEST_P(ClosedOutput, IsStillWaitedForAndEnded) {
    const ClosedOutputCase& c = GetParam();
    ChildProcess child;
    // After "closing" each script closes stdout and stderr, so the pipe ends while the program
    // still runs. The read must then keep watching the process.
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", c.script}, nullptr));
    std::string line;
    ASSERT_EQ(child.ReadLine(line, Later()), ChildProcess::ReadResult::Line);
    EXPECT_EQ(line, "closing");
    bool stop = c.stop;
    EXPECT_EQ(
        child.ReadLine(line, Later(std::chrono::milliseconds(c.limitMs)), [&] { return stop; }),
        c.result);
    EXPECT_EQ(child.Wait(Later()), c.status);
    EXPECT_FALSE(child.running());
    EXPECT_TRUE(test::NoChildProcessLeft());
}

// The rows and their statuses: a stop gives 128+SIGTERM. A program that ignores SIGTERM is then
// killed, giving 128+SIGKILL. A 200 ms time-out gives 128+SIGKILL. A program that ends by itself
// gives End with its own 7.
INSTANTIATE_TEST_SUITE_P(
    Runs, ClosedOutput,
    testing::Values(ClosedOutputCase{"Stop", "echo closing; exec >&- 2>&-; exec sleep 1000", true,
                                     60000, ChildProcess::ReadResult::Stopped, 128 + SIGTERM},
                    ClosedOutputCase{
                        "StopOfAProgramThatIgnoresIt",
                        "trap '' TERM; echo closing; exec >&- 2>&-; while :; do sleep 1; done",
                        true, 60000, ChildProcess::ReadResult::Stopped, 128 + SIGKILL},
                    ClosedOutputCase{"TimeOut", "echo closing; exec >&- 2>&-; exec sleep 1000",
                                     false, 200, ChildProcess::ReadResult::TimedOut, 128 + SIGKILL},
                    ClosedOutputCase{"EndsLater", "echo closing; exec >&- 2>&-; sleep 0.2; exit 7",
                                     false, 60000, ChildProcess::ReadResult::End, 7}),
    [](const auto& info) { return info.param.name; });

TEST(ProcessTree, ReadsTheParentBehindANameWithParenthesesAndBlanks) {
    test::TempDir dir;
    const std::string odd = dir / "a) b (c";
    // The symlink gives the program a name holding parentheses and blanks. ParentOf must still
    // find the right parent.
    ASSERT_EQ(::symlink("/bin/sleep", odd.c_str()), 0);
    ChildProcess child;
    ASSERT_TRUE(child.Start({odd, "1000"}, nullptr));
    // The program's parent is its keeper, a child of this process.
    const pid_t keeper = ProcessTree::ParentOf(child.pid());
    EXPECT_GT(keeper, 0);
    EXPECT_EQ(ProcessTree::ParentOf(keeper), ::getpid());
    // A pid that cannot exist gives -1.
    EXPECT_EQ(ProcessTree::ParentOf(-5), -1);
    // Kill must end the program before it returns, since liveness is checked right after.
    child.Kill();
    EXPECT_FALSE(test::ProcessAlive(child.pid()));
}

struct SplitCase {
    const char* name;
    const char* line;
    std::vector<std::string> args;
};
// The case by its name in the test log.
void PrintTo(const SplitCase& row, std::ostream* os) {
    *os << row.name;
}


class CommandLineSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplit, KeepsQuotedBlanks) {
    // Blanks and tabs separate arguments, and runs of them count as one. Double quotes keep blanks
    // and are taken out, even in the middle of a word, as in /ObjBinFile:"/a b/c.obj". "" gives an
    // empty argument, and an empty line gives none.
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
