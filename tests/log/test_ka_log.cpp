// The logger: record format, level filtering, configuration from KaLog.ini,
// and the file sink's open-append-close behaviour.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <regex>
#include <thread>

#include "log/KaLog.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Each test gets a fresh temporary folder that stands for the station. setup() names a program
// "Writer" in that folder. So KaLog.ini's [Writer] section is the one read, and the default file
// sink is dir/Writer.log.
struct LogStation {
    TempDir dir;
    LogSetup setup() const { return LogSetup::ForExecutablePath(dir / "Writer"); }
    // The body always goes under a "[Writer]" header, so it matches the program name that setup()
    // gives.
    void Ini(const std::string& body) { WriteFile(dir / "KaLog.ini", "[Writer]\n" + body); }
};

// The rows give the level names: 0 is "FETAL", 1 is "ERROR", 3 is "INFO" and 5 is "TRACE". Any
// other level comes out as "Lv" plus its number, as with 7 and -1. A shown PID is zero-padded to
// five digits (42 becomes 00042), and a longer one such as 123456 is kept whole.
TEST(KaLogRecord, FormatsLevelPidMessageAndSource) {
    struct Row {
        int level;
        int pid;
        bool showPid;
        const char* file;
        const char* expected;
    } rows[] = {
        {3, 42, false, nullptr, "[T] INFO:msg\n"},
        {1, 42, true, nullptr, "[T] ERROR:[PID_00042]msg\n"},
        {5, 123456, true, "a.cpp", "[T] TRACE:[PID_123456]msg(a.cpp:7)\n"},
        {0, 1, false, "b.cpp", "[T] FETAL:msg(b.cpp:7)\n"},
        {7, 1, false, nullptr, "[T] Lv7:msg\n"},
        {-1, 1, false, nullptr, "[T] Lv-1:msg\n"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(C_KaLogger::FormatRecord("[T] ", r.level, r.pid, r.showPid, "msg", r.file, 7),
                  r.expected);
    }
}

// A message that brings its own line end (a console line ends with "\r\n")
// is not followed by an empty line; breaks inside it, or one it starts with,
// stay as written.
TEST(KaLogRecord, AMessageLineEndIsNotDoubled) {
    // A single trailing "\r\n" or "\n" merges into the record's own "\n". Only one trailing break
    // is taken off, so "\n\n" still leaves an empty line. A lone "\r" is not a line end here: it
    // stays and "\n" is added after it. The source suffix goes after the shortened message.
    struct Row {
        const char* message;
        const char* file;
        const char* expected;
    } rows[] = {
        {"Information: done. \r\n", nullptr, "[T] INFO:Information: done. \n"},
        {"msg\n", nullptr, "[T] INFO:msg\n"},
        {"\r\nInformation: Start. \r\n", nullptr, "[T] INFO:\r\nInformation: Start. \n"},
        {"two\r\nlines\r\n", nullptr, "[T] INFO:two\r\nlines\n"},
        {"empty line asked for\n\n", nullptr, "[T] INFO:empty line asked for\n\n"},
        {"msg\r\n", "a.cpp", "[T] INFO:msg(a.cpp:7)\n"},
        {"\r", nullptr, "[T] INFO:\r\n"},
        {"", nullptr, "[T] INFO:\n"},
    };
    // Streaming the message names the failing row. An empty message still ends in the record's
    // "\n".
    for (const auto& r : rows)
        EXPECT_EQ(C_KaLogger::FormatRecord("[T] ", kLogInfo, 1, false, r.message, r.file, 7),
                  r.expected)
            << r.message;
}

// Without KaLog.ini neither sink exists. Even an error record is dropped, and Writer.log reads as
// empty.
TEST(KaLogConfig, NoIniWritesNothingAndStaysUnconfigured) {
    LogStation st;
    C_KaMultiLogger log(st.setup());
    EXPECT_EQ(log.fileSink(), nullptr);
    EXPECT_EQ(log.consoleSink(), nullptr);
    log.Log("%s", kLogError, "x");
    EXPECT_FALSE(test::ReadFile(st.dir / "Writer.log").size());
}

// A Level with no Type makes no file sink, so nothing is written either.
TEST(KaLogConfig, LevelWithoutTypeHasNoSinks) {
    LogStation st;
    st.Ini("Level=5\n");
    C_KaMultiLogger log(st.setup());
    EXPECT_EQ(log.fileSink(), nullptr);
    log.Log("%s", kLogError, "x");
    EXPECT_TRUE(ReadFile(st.dir / "Writer.log").empty());
}

// Type=1 makes the file sink at the default path beside the program. Level 3 keeps errors and info
// and drops debug and trace.
TEST(KaLogFile, Level3KeepsInfoAndMoreSevereOnly) {
    LogStation st;
    st.Ini("Level=3\nType=1\n");
    C_KaMultiLogger log(st.setup());
    ASSERT_NE(log.fileSink(), nullptr);
    EXPECT_EQ(log.fileSink()->filePath(), st.dir / "Writer.log");
    // "one %d" with 1 shows that Log formats in printf style before filtering by level.
    log.Log("one %d", kLogError, 1);
    log.Log("three", kLogInfo);
    log.Log("four", kLogDebug);
    log.LogAt("five", kLogTrace, "x.cpp", 1);
    std::string text = ReadFile(st.dir / "Writer.log");
    // Each kept record starts with a "[YYYY/MM/DD HH:MM:SS] " stamp. Exactly two whole lines must
    // match, one each for ERROR and INFO.
    std::regex line(R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\] (ERROR:one 1|INFO:three)\n)");
    auto begin = std::sregex_iterator(text.begin(), text.end(), line);
    EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 2) << text;
    EXPECT_EQ(text.find("four"), std::string::npos);
    EXPECT_EQ(text.find("five"), std::string::npos);
}

// Level 9 lets level 7 through. The text arrives as a "%s" argument, so its own "%" and "%d" are
// printed as they are. ShowPID=1 adds the PID tag.
TEST(KaLogFile, HighLevelKeepsEverythingAndPercentSignsPassUnchanged) {
    LogStation st;
    st.Ini("Level=9\nType=1\nShowPID=1\n");
    C_KaMultiLogger log(st.setup());
    log.Log("%s", 7, "100% done %d");
    log.LogAt("%s", kLogTrace, "src.cpp", 12, "t");
    std::string text = ReadFile(st.dir / "Writer.log");
    char pid[32];
    // This builds the expected tag the same way: "%.5d" pads the PID to at least five digits.
    std::snprintf(pid, sizeof pid, "[PID_%.5d]", static_cast<int>(::getpid()));
    EXPECT_NE(text.find(std::string("Lv7:") + pid + "100% done %d\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("TRACE:") + pid + "t(src.cpp:12)\n"), std::string::npos);
}

// The sink opens, appends and closes for each record. After the unlink, the second record creates
// a fresh Writer.log holding only "second". A file kept open would have sent "second" to the
// removed file instead.
TEST(KaLogFile, EachRecordReopensSoADeletedFileIsRecreated) {
    LogStation st;
    st.Ini("Level=3\nType=1\n");
    C_KaMultiLogger log(st.setup());
    log.Log("first", kLogInfo);
    ::unlink((st.dir / "Writer.log").c_str());
    log.Log("second", kLogInfo);
    std::string text = ReadFile(st.dir / "Writer.log");
    EXPECT_EQ(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
}

// A relative File is taken from the station folder. While logs/ is missing, fileOk() is false and
// the record is lost without any failure. The inner scope destroys that logger before the folder
// exists.
TEST(KaLogFile, RelativeFileUsesStationFolderAndMissingFolderSilencesSink) {
    LogStation st;
    test::WriteFile(st.dir / "KaLog.ini", "[Writer]\nLevel=3\nType=1\nFile=logs/run.log\n");
    {
        C_KaMultiLogger log(st.setup());
        EXPECT_FALSE(log.fileSink()->fileOk());  // logs/ does not exist
        log.Log("lost", kLogInfo);
    }
    ASSERT_EQ(::mkdir((st.dir / "logs").c_str(), 0700), 0);
    // A new logger opened after the mkdir finds the folder and writes there.
    C_KaMultiLogger log(st.setup());
    EXPECT_TRUE(log.fileSink()->fileOk());
    log.Log("kept", kLogInfo);
    EXPECT_NE(ReadFile(st.dir / "logs/run.log").find("INFO:kept"), std::string::npos);
}

// Type=2 makes only the console sink.
TEST(KaLogConsole, Type2CreatesOnlyTheConsoleSink) {
    LogStation st;
    st.Ini("Level=3\nType=2\n");
    C_KaMultiLogger log(st.setup());
    EXPECT_EQ(log.fileSink(), nullptr);
    EXPECT_NE(log.consoleSink(), nullptr);
}

// Four threads write 200 records each, 800 in all. The regex needs every record whole on its own
// line, so any mixing of two records would break a match and lower the count.
TEST(KaLogConcurrency, RecordsFromManyThreadsAreNeverInterleaved) {
    LogStation st;
    st.Ini("Level=3\nType=1\n");
    C_KaMultiLogger log(st.setup());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                log.Log("thread-%d-record-%d-end", kLogInfo, t, i);
        });
    for (auto& th : threads)
        th.join();
    std::string text = ReadFile(st.dir / "Writer.log");
    std::regex line(R"(\[[^\]]+\] INFO:thread-\d-record-\d+-end\n)");
    auto n =
        std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
    EXPECT_EQ(n, 800);
}

// The run's own log (/Log:FILE): every record up to its level, whatever
// KaLog.ini says, while KaLog.ini's sinks keep their own level.
TEST(KaLogRunLog, KeepsItsLevelBesideKaLogIni) {
    struct Row {
        const char* name;
        // In the row with the file sink at Level=1, only errors should reach Writer.log.
        const char* ini;  // null: no KaLog.ini
        bool stationLogKeepsError;
    } rows[] = {{"without KaLog.ini", nullptr, false},
                {"beside a file sink of errors", "Level=1\nType=1\n", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogStation st;
        if (row.ini)
            st.Ini(row.ini);
        // This file stands in for an earlier run. UseRunLog must start the file over, so the old
        // line disappears.
        WriteFile(st.dir / "run.log", "an older run\n");
        C_KaMultiLogger log(st.setup());
        // The run log keeps records up to trace whatever KaLog.ini says: error and trace are kept,
        // level 6 is dropped.
        log.UseRunLog(st.dir / "run.log", kLogTrace);
        log.Log("error %d", kLogError, 1);
        log.LogAt("trace", kLogTrace, "t.cpp", 3);
        log.Log("beyond", 6);
        const std::string run = ReadFile(st.dir / "run.log");
        EXPECT_EQ(run.find("an older run"), std::string::npos) << run;
        EXPECT_NE(run.find("] ERROR:error 1\n"), std::string::npos) << run;
        EXPECT_NE(run.find("] TRACE:trace(t.cpp:3)\n"), std::string::npos) << run;
        EXPECT_EQ(run.find("beyond"), std::string::npos);
        const std::string station = ReadFile(st.dir / "Writer.log");
        // Writer.log gets the error only in the row with a file sink. It never gets the trace,
        // because that sink's level is 1.
        EXPECT_EQ(station.find("ERROR:error 1") != std::string::npos, row.stationLogKeepsError);
        EXPECT_EQ(station.find("trace"), std::string::npos);
    }
}

// A log file that cannot be opened or written is told once, to whoever
// listens (also when the listener comes after the problem); records go on to
// the other sinks.
TEST(KaLogProblems, AreToldOncePerFile) {
    struct Row {
        const char* name;
        const char* iniFile;  // KaLog.ini's File; null: no station file sink
        const char* runLog;   // the run's log; null: none
        // Only the start of the text is compared. For a missing folder the full path depends on
        // the temp folder. /dev/full opens but every write fails, so the text says "cannot be
        // written: " and then the reason.
        std::string told;     // the start of what the handler hears
    } rows[] = {
        {"station file in a missing folder", "nowhere/x.log", nullptr, "The log file \""},
        {"station file on a full disk", "/dev/full", nullptr,
         "The log file \"/dev/full\" cannot be written: "},
        {"run log in a missing folder", nullptr, "nowhere/run.log", "The log file \""},
        {"run log on a full disk", nullptr, "/dev/full",
         "The log file \"/dev/full\" cannot be written: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogStation st;
        if (row.iniFile)
            st.Ini(std::string("Level=3\nType=1\nFile=") + row.iniFile + "\n");
        C_KaMultiLogger log(st.setup());
        std::vector<std::string> told;
        // This record comes before any handler exists, so the station file's problem has already
        // happened. It must still be told once, as soon as the handler is set.
        log.Log("before anybody listens", kLogInfo);
        log.SetProblemHandler([&](const std::string& text) {
            told.push_back(text);
            // The handler logs from inside itself. That record must not bring a second report, so
            // told stays at one entry.
            log.Log("%s", kLogInfo, text.c_str());  // the handler may log
        });
        if (row.runLog)
            log.UseRunLog(row.runLog[0] == '/' ? row.runLog : st.dir / row.runLog, kLogTrace);
        for (int i = 0; i < 3; ++i)
            log.Log("record %d", kLogInfo, i);
        // Three more failing records bring no further report: one report per file.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].substr(0, row.told.size()), row.told) << told[0];
        // The report names the failing file, either KaLog.ini's File or the run log.
        EXPECT_NE(told[0].find(row.iniFile ? row.iniFile : row.runLog), std::string::npos);
    }
}

// A sound file tells nothing.
TEST(KaLogProblems, ASoundFileTellsNothing) {
    // Both the station file and the run log open and write fine, so the handler is never called.
    LogStation st;
    st.Ini("Level=3\nType=1\n");
    C_KaMultiLogger log(st.setup());
    int told = 0;
    log.SetProblemHandler([&](const std::string&) { ++told; });
    log.UseRunLog(st.dir / "run.log", kLogTrace);
    log.Log("x", kLogInfo);
    EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace bw
