// The production records of console runs, with the real program on the
// simulated bench and real stores: a SQLite file, and a throwaway PostgreSQL
// server shared by two stations. Every chip is read back with the bench's
// reader; the records are read with burnwright-report or straight from the
// store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/IcpBench.h"
#include "platform/ByteOrder.h"
#include "platform/Paths.h"
#include "support/PgEnvironment.h"
#include "workflows/RunWitness.h"

namespace bw {
namespace {

using namespace test;

constexpr uint32_t kSerialPage = 24;  // 0x18000: beyond every image of these tests
constexpr uint32_t kSerialOffset = 0x10;
constexpr const char* kPassword = "s3cret-Pw";

// A new database on the server, named after the test.
std::string NewDatabase() {
    static int counter = 0;
    const std::string name = "e2e" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    EXPECT_TRUE(PgEnvironment::Server().CreateDatabase(name)) << name;
    return name;
}

std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The rows of a query on a SQLite file, one a line, columns joined by '|'.
std::string SqliteRows(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string rows;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_exec(
            db, sql.c_str(),
            [](void* out, int n, char** values, char**) {
                auto* text = static_cast<std::string*>(out);
                for (int i = 0; i < n; ++i)
                    *text += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
                *text += "\n";
                return 0;
            },
            &rows, nullptr);
    sqlite3_close(db);
    return rows;
}

// The words of a line.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The lines of `out` that begin with "Error:".
std::vector<std::string> ErrorLines(const std::string& out) {
    std::vector<std::string> lines;
    for (size_t at = out.find("Error:"); at != std::string::npos; at = out.find("Error:", at + 1))
        if (at == 0 || out[at - 1] == '\n')
            lines.push_back(out.substr(at, out.find('\n', at) - at));
    return lines;
}

// Every file under `folder` (recursively) whose bytes hold `text`.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) &&
            ReadFile(it->path().string()).find(text) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

// A station of its own: its folder, its user's data folder and temporary
// folder, its settings (writer mode 1) and a trace log.
struct Station {
    StationCopy copy;
    TempDir data;
    TempDir tmp;

    void Settings(const std::string& records) {
        WriteFile(copy / "burnwright.ini",
                  ReadFile(std::string(BURNWRIGHT_SOURCE_DIR) + "/data/settings/mode1.ini") +
                      "\n[RECORDS]\n" + records);
        WriteFile(copy / "KaLog.ini",
                  "[burnwright]\nLevel=5\nType=1\nFile=burnwright.log\nShowPID=1\n");
    }
};

class RecordsConsole : public IcpConsole {
protected:
    std::string SerialObj(const std::vector<uint8_t>& image, const std::string& name = "job.obj") {
        WriteBytes(work / "image.bin", image);
        Sim({"mkobj", "--body", "U812H313", "--image", work / "image.bin", "--out", work / name,
             "--serial-page", std::to_string(kSerialPage), "--config", "FFFFFF7E"});
        return work / name;
    }
    RunResult Run(Station& st, std::vector<std::string> args,
                  std::map<std::string, std::string> env = {}) {
        env["BURNWRIGHT_SIM"] = bench();
        if (!env.count("BURNWRIGHT_TIME_SCALE"))
            env["BURNWRIGHT_TIME_SCALE"] = "0";
        env["TMPDIR"] = st.tmp.path();
        env["XDG_DATA_HOME"] = st.data.path();
        return RunProgram(st.copy.exe(), args, env, st.copy.folder());
    }
    std::vector<uint8_t> Flash(const std::string& device) {
        const std::string file = work / ("dump-" + device + ".bin");
        Sim({bench(), "dump", device, "flash", file});
        return ReadBytes(file);
    }
    // The serial number the chip of `device` holds.
    uint32_t ChipSerial(const std::string& device) {
        const auto flash = Flash(device);
        const size_t at = kSerialPage * 4096 + kSerialOffset;
        return flash.size() >= at + 4 ? LoadLE32(flash.data() + at) : 0;
    }
    // Fills the chip of icp0 with a pattern, so that an untouched chip shows.
    std::vector<uint8_t> FillChip() {
        auto content = Pattern(0x8000, 99);
        WriteBytes(work / "chip.bin", content);
        Sim({bench(), "load", "icp0", "flash", work / "chip.bin"});
        return content;
    }
    bool ChipHolds(const std::vector<uint8_t>& content) {
        const auto flash = Flash("icp0");
        return flash.size() >= content.size() &&
               std::equal(content.begin(), content.end(), flash.begin());
    }
};

// Two stations (folders and users' data of their own, a writer each) share
// one records server and program chips with /Serial:next at the same time:
// every chip holds a number of its own, none is lost, and the report lists
// each number with its station and writer. The server's password is in the
// stations' settings and never shows in a line, a report or a log.
TEST_F(RecordsConsole, TwoStationsSharingOneServerNeverWriteANumberTwice) {
    PgServer& server = PgEnvironment::Server();
    ASSERT_TRUE(server.ok()) << server.why();
    const std::string url = server.Url(NewDatabase(), kPassword);
    AttachDongle("mass");
    AttachDongle("mass");
    const std::string obj = SerialObj(Pattern(40000, 5));
    Station stations[2];
    for (Station& st : stations)
        st.Settings("Store=" + url + "\nSeries=remote\nSeriesStart=18000000\n");

    constexpr int kChips = 6;
    struct Chip {
        int station;
        uint32_t number;
    };
    std::vector<Chip> chips;
    std::vector<std::string> outputs;
    std::mutex mutex;
    auto work = [&](int index) {
        const std::string device = "icp" + std::to_string(index);
        for (int i = 0; i < kChips; ++i) {
            RunResult r =
                Run(stations[index], {"/Console", "/Operation:epv", "/FlashFile:" + obj,
                                      "/Serial:next", "/SerialOffset:0x10", "/Writer:" + device});
            EXPECT_EQ(r.status, 0) << r.out;
            const uint32_t number = ChipSerial(device);
            ExpectInOrder(r.out,
                          {"Information: Writer \"" + device + "\" ICP dongle, firmware ",
                           "Information: Serial number " + Hex8(number) + " from the records. \r\n",
                           "Information: Erase Whole Chip... \r\n",
                           "Information: Verifying Increase Number Success!!! \r\n"});
            std::lock_guard<std::mutex> hold(mutex);
            chips.push_back({index, number});
            outputs.push_back(r.out + r.err);
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();

    ASSERT_EQ(chips.size(), 2u * kChips);
    std::set<uint32_t> numbers;
    for (const Chip& c : chips)
        numbers.insert(c.number);
    EXPECT_EQ(numbers.size(), chips.size()) << "a number is in two chips";
    EXPECT_EQ(*numbers.begin(), 0x18000000u);
    EXPECT_EQ(*numbers.rbegin(), 0x18000000u + 2 * kChips - 1) << "a number was lost";

    RunResult report = RunProgram(BinPath("burnwright-report"), {"--store", url, "--serials"});
    ASSERT_EQ(report.status, 0) << report.err;
    for (const Chip& c : chips) {
        const std::string number = Hex8(c.number);
        const size_t at = report.out.find("  remote  " + number + "  used");
        ASSERT_NE(at, std::string::npos) << number << "\n" << report.out;
        const std::string line = report.out.substr(at, report.out.find('\n', at) - at);
        EXPECT_NE(line.find(stations[c.station].copy.folder()), std::string::npos) << line;
        EXPECT_NE(line.find("  icp" + std::to_string(c.station) + "  "), std::string::npos) << line;
    }
    const size_t summary = report.out.find("\n  remote  ");
    ASSERT_NE(summary, std::string::npos) << report.out;
    EXPECT_EQ(
        Words(report.out.substr(summary + 1, report.out.find('\n', summary + 1) - summary)),
        (std::vector<std::string>{"remote", "12", "12", "0", "0", "0x18000000", "0x1800000B"}))
        << "issued, used, spoiled, open, first, last";

    outputs.push_back(report.out + report.err);
    for (const std::string& out : outputs)
        EXPECT_EQ(out.find(kPassword), std::string::npos) << out;
    for (Station& st : stations) {
        EXPECT_FALSE(ReadFile(st.copy / "burnwright.log").empty()) << "the log was written";
        EXPECT_EQ(FilesHolding(st.copy.folder(), kPassword),
                  std::vector<std::string>{st.copy / "burnwright.ini"})
            << "the password is in the settings and nowhere else";
        EXPECT_TRUE(FilesHolding(st.data.path(), kPassword).empty());
        EXPECT_TRUE(FilesHolding(st.tmp.path(), kPassword).empty());
    }
}

// Every kind of run that programs is recorded: its kind, the writer it
// opened (named in an Information line before its first step, as
// /ListWriters names it) and its images with the CRC-32 of their bytes.
struct KindRow {
    const char* name;
    int mode;                                      // the station's writer mode
    std::vector<std::vector<std::string>> attach;  // after "burnwright-sim BENCH attach"
    // The command line; $O is the object file of the image, $A the image
    // itself, $D a data file.
    std::vector<std::string> args;
    const char* kind;
    std::string writerLine;  // the start of the Information line
    const char* firstStep;   // a line the writer line comes before
    const char* port;        // the record's writer
    std::string images;      // slot|size|crc32 of each image, one a line ($C: the image's CRC)
    const char* ids;         // cid|pdid the run read of the chip (empty: none)
};

class RecordsConsoleKinds : public RecordsConsole, public ::testing::WithParamInterface<KindRow> {};

TEST_P(RecordsConsoleKinds, AreRecordedWithTheirWriterAndImages) {
    const KindRow& row = GetParam();
    for (std::vector<std::string> attach : row.attach) {
        attach.insert(attach.begin(), {bench(), "attach"});
        Sim(attach);
    }
    const auto image = Pattern(0x3000, 31);
    const std::string obj = row.mode == 0 ? std::string() : MakeObj("U812H313", image);
    WriteBytes(work / "aprom.bin", image);
    WriteBytes(work / "data.bin", Pattern(0x1000, 32));
    std::vector<std::string> args;
    for (std::string arg : row.args) {
        for (auto [mark, path] : {std::pair<const char*, std::string>{"$O", obj},
                                  {"$A", work / "aprom.bin"},
                                  {"$D", work / "data.bin"}})
            if (const size_t at = arg.find(mark); at != std::string::npos)
                arg.replace(at, 2, path);
        args.push_back(arg);
    }
    Station st;
    st.copy.UsePlainSettings(row.mode);
    RunResult r = Run(st, args, {{"XDG_CONFIG_HOME", work / "config"}});
    ASSERT_EQ(r.status, 0) << r.out;
    ExpectInOrder(r.out, {"Information: " + row.writerLine, row.firstStep});

    uint64_t size = 0;
    uint32_t crc = 0;
    ASSERT_TRUE(FileCrc32(obj.empty() ? work / "aprom.bin" : obj, &size, &crc));
    std::string images = row.images;
    if (const size_t at = images.find("$S"); at != std::string::npos)
        images.replace(at, 2, std::to_string(size));
    if (const size_t at = images.find("$C"); at != std::string::npos)
        // A writer program is given the object file itself, a Bank writer
        // the raw file; the ICP writer writes the image of the object.
        images.replace(at, 2,
                       std::to_string(row.mode == 0 || std::string(row.kind) == "USB" ||
                                              std::string(row.kind) == "OTP"
                                          ? crc
                                          : ImageCrc32(image.data(), image.size())));
    const std::string file = st.data / "Korvane/records.db";
    EXPECT_EQ(SqliteRows(file, "SELECT kind, writer_port, result, exit_status FROM bw_runs"),
              std::string(row.kind) + "|" + row.port + "|0|0\n");
    EXPECT_EQ(SqliteRows(file, "SELECT slot, size, crc32 FROM bw_run_images ORDER BY position"),
              images);
    EXPECT_EQ(SqliteRows(file, "SELECT cid, pdid FROM bw_runs"), std::string(row.ids) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RecordsConsoleKinds,
    ::testing::Values(
        KindRow{"OnlineIcpOverHid",
                1,
                {{"icp-dongle", "--transport", "hid", "--cid", kCid, "--pdid", kPdid}},
                {"/Console", "/Operation:epv", "/FlashFile:$O"},
                "ICP",
                "Writer \"icp0\" ICP dongle, firmware 01.00.00.00 \r\n",
                "Information: Erase Whole Chip... \r\n",
                "icp0",
                "Flash|12288|$C\n",
                "35137|10687263"},
        KindRow{"OnlineIce",
                1,
                {{"ice-dongle", "--cid", kCid, "--pdid", kPdid}},
                {"/Console", "/Operation:pv", "/FlashFile:$O"},
                "ICE",
                "Writer \"USB\" ICE dongle, firmware 01.00.00.00 \r\n",
                "Information: Flash Programming... \r\n",
                "USB",
                "Flash|12288|$C\n",
                "|10687263"},
        KindRow{
            "Offline",
            1,
            {{"icp-dongle", "--transport", "mass", "--cid", kCid, "--pdid", kPdid}},
            {"/Console", "/Operation:pv", "/OfflineInternalFlash:$O", "/OfflineExternalFlash:$D"},
            "Offline",
            "Writer \"icp0\" ICP dongle, firmware 01.00.00.00 \r\n",
            "Information: SPIFlash Programming... \r\n",
            "icp0",
            "Offline Flash|12288|$C\nOffline SPI Flash|4096|" +
                std::to_string(ImageCrc32(Pattern(0x1000, 32).data(), 0x1000)) + "\n",
            "|"},
        KindRow{"BankM4",
                0,
                {{"bank-writer", "m4"}},
                {"/Console", "/Device:P27333SD", "/Operation:pv", "/APROMFile:$A",
                 "/CFG0:0xFFFFFFFE", "/CFG1:0xF000"},
                "Bank",
                "Writer \"bank0\" Bank writer, firmware 01.00.00.00 \r\n",
                "Information: Erase Sector... \r\n",
                "bank0",
                "APROM|12288|$C\n",
                "|"},
        KindRow{
            "UsbWriterProgram",
            1,
            {{"usb-writer", "--id", "77"}},
            {"/USBWriterCmd", "/Console", "/Device:77", "/ObjBinFile:$O", "/Option:ebpv", "/Auto"},
            "USB",
            "Writer \"device 77\" USB writer, firmware not told \r\n",
            "Information: Erasing\r\n",
            "device 77",
            "Object File|$S|$C\n",
            "|"},
        KindRow{"OtpWriterProgram",
                1,
                {{"otp-dongle"}},
                {"/OTPWriterCmd", "/OTPOption:bpv", "/ObjBinFile:$O", "/OTP"},
                "OTP",
                "Writer \"OTPWriter\" OTP writer, firmware 01.00.00.00 \r\n",
                "[OTP] Blank Check: Start\r\n",
                "OTPWriter",
                "Object File|$S|$C\n",
                "|"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop signal during a run: the run is recorded as stopped with the
// status the process ends with, and its number is spoiled. In the user's own
// records file (nothing set).
struct StopRow {
    const char* name;
    int signal;
    int status;
};

class RecordsConsoleStop : public RecordsConsole, public ::testing::WithParamInterface<StopRow> {};

TEST_P(RecordsConsoleStop, IsRecordedAsStoppedWithItsStatusAndSpoilsTheNumber) {
    AttachDongle("mass");
    Sim({bench(), "latency", "icp0", "20"});
    const std::string obj = SerialObj(Pattern(0x14000, 7));
    Station st;
    st.Settings("SeriesStart=40\n");
    bool sent = false;
    RunResult r = RunProgramWatching(
        st.copy.exe(), {"/Console", "/Operation:epv", "/FlashFile:" + obj, "/Serial:next"},
        [&](int pid, const std::string& out) {
            if (!sent && out.find("Flash Programming...") != std::string::npos) {
                sent = true;
                ::kill(pid, GetParam().signal);
            }
        },
        {{"BURNWRIGHT_SIM", bench()},
         {"BURNWRIGHT_TIME_SCALE", "0"},
         {"TMPDIR", st.tmp.path()},
         {"XDG_DATA_HOME", st.data.path()}},
        st.copy.folder());
    EXPECT_EQ(r.status, GetParam().status) << r.out;
    const std::string file = st.data / "Korvane/records.db";
    EXPECT_EQ(
        SqliteRows(file,
                   "SELECT kind, result, exit_status, serial_series, serial, "
                   "failing_step FROM bw_runs"),
        "ICP|2|" + std::to_string(GetParam().status) + "|U812H313|64|Exist external interrupt\n");
    EXPECT_EQ(SqliteRows(file, "SELECT number, state FROM bw_serials"), "64|2\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordsConsoleStop,
                         ::testing::Values(StopRow{"Interrupt", SIGINT, 130},
                                           StopRow{"Terminate", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run without a serial number opens its store while it prepares, opens its
// writer and finds the chip; a store that cannot be opened still ends the run
// before the chip is changed, in one Error line, with status 1.
TEST_F(RecordsConsole, AStoreThatCannotBeOpenedEndsARunBeforeItsChip) {
    AttachDongle("mass");
    const std::string obj = SerialObj(Pattern(30000, 7));
    Station st;
    const std::string where = st.copy / "records.db";
    WriteFile(where, std::string(8192, 'x'));
    st.Settings("Store=" + where + "\n");
    const auto content = FillChip();
    RunResult r = Run(st, {"/Console", "/Operation:epv", "/FlashFile:" + obj});
    EXPECT_EQ(r.status, 1) << r.out;
    const auto errors = ErrorLines(r.out);
    ASSERT_EQ(errors.size(), 1u) << r.out;
    EXPECT_NE(errors[0].find("is damaged"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("the run ended before the chip was changed"), std::string::npos)
        << errors[0];
    EXPECT_TRUE(ChipHolds(content)) << r.out;
}

// What a store that cannot serve does to a run: one Error line naming the
// store (never its password), status 1, no half record, and no number given
// twice; a store that fails before the chip is written leaves it untouched.
struct FaultRow {
    const char* name;
    bool server;
    // Makes the store fail before the run (`where`: the file or URL, and
    // the server's database); what it returns is let go after the run.
    std::function<std::shared_ptr<void>(const std::string& where, const std::string& database)>
        fault;
    // The server stops as soon as the run has its serial number.
    bool stopServerAfterSerial;
    std::string line;    // the start of the one Error line
    std::string phrase;  // what it says of the store
    bool chipTouched;    // the run went on to write the chip
};

// The case by its name in the test log.
void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}
void PrintTo(const KindRow& row, std::ostream* os) {
    *os << row.name;
}
void PrintTo(const StopRow& row, std::ostream* os) {
    *os << row.name;
}

class RecordsConsoleFault : public RecordsConsole,
                            public ::testing::WithParamInterface<FaultRow> {};

TEST_P(RecordsConsoleFault, OneErrorLineNoHalfRecordNoNumberTwice) {
    const FaultRow& row = GetParam();
    AttachDongle("mass");
    const std::string obj = SerialObj(Pattern(30000, 6));
    Station st;
    std::string where;
    std::string database;
    PgServer& server = PgEnvironment::Server();
    if (row.server) {
        ASSERT_TRUE(server.ok()) << server.why();
        database = NewDatabase();
        where = server.Url(database, kPassword);
    } else {
        where = st.copy / "records.db";
    }
    st.Settings("Store=" + where + "\nSeries=remote\nSeriesStart=100\n");
    const std::vector<std::string> args = {"/Console", "/Operation:epv", "/FlashFile:" + obj,
                                           "/Serial:next", "/SerialOffset:0x10"};
    // One good run first: the store exists and gave 0x100.
    RunResult good = Run(st, args);
    ASSERT_EQ(good.status, 0) << good.out;
    ASSERT_EQ(ChipSerial("icp0"), 0x100u);
    const auto content = FillChip();

    RunResult r;
    {
        std::shared_ptr<void> held = row.fault ? row.fault(where, database) : nullptr;
        if (row.stopServerAfterSerial) {
            bool stopped = false;
            r = RunProgramWatching(
                st.copy.exe(), args,
                [&](int, const std::string& out) {
                    if (!stopped && out.find("from the records.") != std::string::npos) {
                        stopped = true;
                        EXPECT_TRUE(server.Stop(true));
                    }
                },
                {{"BURNWRIGHT_SIM", bench()},
                 {"BURNWRIGHT_TIME_SCALE", "0"},
                 {"TMPDIR", st.tmp.path()},
                 {"XDG_DATA_HOME", st.data.path()}},
                st.copy.folder());
            EXPECT_TRUE(stopped) << r.out;
        } else {
            r = Run(st, args);
        }
    }
    EXPECT_EQ(r.status, 1) << r.out;
    const auto errors = ErrorLines(r.out);
    ASSERT_EQ(errors.size(), 1u) << r.out;
    EXPECT_EQ(errors[0].rfind(row.line, 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(row.phrase), std::string::npos) << errors[0];
    EXPECT_EQ((r.out + r.err).find(kPassword), std::string::npos) << r.out;
    EXPECT_EQ(ChipHolds(content), !row.chipTouched) << "the chip is untouched before its number";
    EXPECT_TRUE(FilesHolding(st.copy.folder() + "/burnwright.log", kPassword).empty());

    // The store serving again: the failed run left no record and no number
    // behind that could be given again.
    if (row.server) {
        if (!server.ok()) {
            ASSERT_TRUE(server.Start()) << server.why();
        }
        // From another database: every session of this one is read-only.
        ASSERT_TRUE(server.Sql(
            "postgres", "ALTER DATABASE " + database + " RESET default_transaction_read_only"));
    } else {
        std::filesystem::remove(where);
        std::filesystem::remove(where + "-wal");
        std::filesystem::remove(where + "-shm");
    }
    RunResult after = Run(st, args);
    ASSERT_EQ(after.status, 0) << after.out;
    const uint32_t next = ChipSerial("icp0");
    if (!row.server) {
        // The file was put aside: a new store starts the series again.
        EXPECT_EQ(next, 0x100u);
        return;
    }
    EXPECT_EQ(next, row.chipTouched ? 0x102u : 0x101u) << "a number taken is never given again";
    std::string runs;
    ASSERT_TRUE(server.Sql(database, "SELECT serial, result FROM bw_runs ORDER BY id", &runs));
    EXPECT_EQ(runs, row.chipTouched ? "256|0\n258|0\n" : "256|0\n257|0\n") << "no half record";
    std::string images;
    ASSERT_TRUE(server.Sql(database, "SELECT COUNT(*) FROM bw_run_images", &images));
    EXPECT_EQ(images, "2\n");
    if (row.chipTouched) {
        std::string open;
        ASSERT_TRUE(
            server.Sql(database, "SELECT number, state FROM bw_serials WHERE number = 257", &open));
        EXPECT_EQ(open, "257|0\n") << "the number of the run the server lost stays open";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, RecordsConsoleFault,
    ::testing::Values(
        FaultRow{"LockedFile", false,
                 [](const std::string& where, const std::string&) -> std::shared_ptr<void> {
                     // Another program holds the file's write lock for the run.
                     sqlite3* holder = nullptr;
                     EXPECT_EQ(sqlite3_open(where.c_str(), &holder), SQLITE_OK);
                     EXPECT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                               SQLITE_OK);
                     return std::shared_ptr<sqlite3>(holder, [](sqlite3* db) {
                         sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                         sqlite3_close(db);
                     });
                 },
                 false, "Error: Cannot open the production records: the records store ",
                 "is locked by another program past the time limit of 5000 ms", false},
        FaultRow{"DamagedFile", false,
                 [](const std::string& where, const std::string&) -> std::shared_ptr<void> {
                     std::filesystem::remove(where + "-wal");
                     std::filesystem::remove(where + "-shm");
                     WriteFile(where, std::string(8192, 'x'));
                     return nullptr;
                 },
                 false, "Error: Cannot open the production records: the records store ",
                 "is damaged", false},
        FaultRow{"ReadOnlyServer", true,
                 [](const std::string&, const std::string& database) -> std::shared_ptr<void> {
                     EXPECT_TRUE(PgEnvironment::Server().Sql(
                         database,
                         "ALTER DATABASE " + database + " SET default_transaction_read_only = on"));
                     return nullptr;
                 },
                 false,
                 "Error: Cannot take a serial number: the records server "
                 "postgresql://burnwright:***@/",
                 "is read-only", false},
        FaultRow{"ServerGoneMidRun", true, nullptr, true,
                 "Error: Cannot record the run: the records server postgresql://burnwright:***@/",
                 "", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
