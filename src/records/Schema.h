#pragma once
// The tables of the production records and the statements both stores run.
//
// Times are whole milliseconds since 1970-01-01 UTC (BIGINT), so that both
// stores compute hours and days alike and a report needs no time zone. The
// statements are written with numbered parameters "?1", "?2"...; the
// PostgreSQL store writes them "$1", "$2"... (ServerParameters).
//
// bw_schema     one row: the version of these tables
// bw_runs       one row per run (from version 2 with the window session and page)
// bw_run_images the images of a run, in the order they were written
// bw_series     per serial-number series the next number to give
// bw_serials    every number given out: its state and the station that took it
//
// The program creates the tables and upgrades them: step i of an upgrade list
// brings the tables from version i to version i + 1, in the transaction that
// also sets the new version. Never change a step that was released; add one.
#include <string>
#include <vector>

namespace bw::records {

inline constexpr int kSchemaVersion = 2;

using UpgradeSteps = std::vector<std::vector<const char*>>;
const UpgradeSteps& SqliteUpgrades();
const UpgradeSteps& PostgresUpgrades();

// `sql` with "?N" parameters written "$N" (outside quoted texts).
std::string ServerParameters(const std::string& sql);

namespace sql {

inline constexpr const char* kReadVersion = "SELECT version FROM bw_schema";
inline constexpr const char* kSetVersion = "UPDATE bw_schema SET version = ?1";

inline constexpr const char* kInsertRun =
    "INSERT INTO bw_runs (start_ms, end_ms, duration_ms, host, station, kind, writer_port, "
    "writer_firmware, chip, cid, pdid, job, operations, serial_series, serial, result, "
    "failing_step, exit_status, session, page) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
    "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20) RETURNING id";
inline constexpr const char* kInsertImage =
    "INSERT INTO bw_run_images (run_id, position, slot, file, size, crc32) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// A taken number becomes Used or Spoiled with its run; a Spoiled one may
// still be recorded with a run that did not pass.
inline constexpr const char* kSettleSerial =
    "UPDATE bw_serials SET state = ?3, run_id = ?4 WHERE series = ?1 AND number = ?2 "
    "AND (state = 0 OR (state = 2 AND ?3 = 2))";

// The update takes the series row's write lock: a second taker waits for
// the first one's commit and then reads the number it left.
inline constexpr const char* kNextSerial =
    "UPDATE bw_series SET next_number = next_number + 1 "
    "WHERE name = ?1 AND next_number <= 4294967295 RETURNING next_number - 1";
inline constexpr const char* kAddSeries =
    "INSERT INTO bw_series (name, next_number) VALUES (?1, ?2) ON CONFLICT (name) DO NOTHING";
inline constexpr const char* kSeriesExists = "SELECT next_number FROM bw_series WHERE name = ?1";
inline constexpr const char* kKeepSerial =
    "INSERT INTO bw_serials (series, number, state, host, station, taken_ms) "
    "VALUES (?1, ?2, 0, ?3, ?4, ?5)";
inline constexpr const char* kSpoilSerial =
    "UPDATE bw_serials SET state = 2 WHERE series = ?1 AND number = ?2 AND state IN (0, 2)";

inline constexpr const char* kSummarizeRuns =
    "SELECT start_ms / 3600000, job, host, writer_port, result, failing_step, COUNT(*), "
    "SUM(duration_ms) FROM bw_runs WHERE start_ms >= ?1 AND start_ms < ?2 "
    "GROUP BY 1, 2, 3, 4, 5, 6";
// The same runs and numbers one by one, for a store that groups them faster
// than its own GROUP BY would (a sort of the whole range).
inline constexpr const char* kStreamRuns =
    "SELECT start_ms, job, host, writer_port, result, failing_step, duration_ms FROM bw_runs "
    "WHERE start_ms >= ?1 AND start_ms < ?2";
inline constexpr const char* kStreamSerials =
    "SELECT series, state, number FROM bw_serials WHERE taken_ms >= ?1 AND taken_ms < ?2";
inline constexpr const char* kSummarizeSerials =
    "SELECT series, state, COUNT(*), MIN(number), MAX(number) FROM bw_serials "
    "WHERE taken_ms >= ?1 AND taken_ms < ?2 GROUP BY series, state";
// Numbers given on the command line: in the chip when the run passed.
inline constexpr const char* kSummarizeGivenSerials =
    "SELECT CASE WHEN result = 0 THEN 1 ELSE 2 END, COUNT(*), MIN(serial), MAX(serial) "
    "FROM bw_runs WHERE serial_series = '' AND serial IS NOT NULL AND start_ms >= ?1 "
    "AND start_ms < ?2 GROUP BY 1";
inline constexpr const char* kListSerials =
    "SELECT s.series, s.number, s.state, s.taken_ms, s.host, s.station, "
    "COALESCE(r.writer_port, ''), COALESCE(r.chip, '') FROM bw_serials s "
    "LEFT JOIN bw_runs r ON r.id = s.run_id WHERE s.taken_ms >= ?1 AND s.taken_ms < ?2 "
    "UNION ALL SELECT '', serial, CASE WHEN result = 0 THEN 1 ELSE 2 END, start_ms, host, "
    "station, writer_port, chip FROM bw_runs WHERE serial_series = '' AND serial IS NOT NULL "
    "AND start_ms >= ?1 AND start_ms < ?2 ORDER BY 1, 2, 4";
inline constexpr const char* kListRuns =
    "SELECT r.id, r.start_ms, r.end_ms, r.duration_ms, r.host, r.station, r.kind, "
    "r.writer_port, r.writer_firmware, r.chip, r.cid, r.pdid, r.job, r.operations, "
    "r.serial_series, r.serial, r.result, r.failing_step, r.exit_status, r.session, r.page, "
    "i.slot, i.file, i.size, i.crc32 FROM bw_runs r LEFT JOIN bw_run_images i "
    "ON i.run_id = r.id WHERE r.start_ms >= ?1 AND r.start_ms < ?2 "
    "ORDER BY r.start_ms, r.id, i.position";
// Columns of kListRuns.
inline constexpr int kListRunColumns = 25;
// The column of kListRuns where the image's columns begin.
inline constexpr int kListRunImageColumn = 21;
// The runs of one page of one window session, by result (the window's
// counters).
inline constexpr const char* kCountSessionRuns =
    "SELECT result, COUNT(*) FROM bw_runs WHERE session <> '' AND session = ?1 AND page = ?2 "
    "AND start_ms >= ?3 AND start_ms < ?4 GROUP BY result";

}  // namespace sql
}  // namespace bw::records
