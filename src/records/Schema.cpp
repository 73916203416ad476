/*
 * Holds the statements that create and upgrade the records' tables, one list for SQLite and one
 * for PostgreSQL, and rewrites numbered parameters for the server. The two lists build the same
 * tables and columns in the same steps. They differ in how run ids are generated and in integer
 * widths. They also differ in indexes: SQLite gets covering indexes for the run report and the
 * serial report, while PostgreSQL indexes only the start and taken times. Each list is a
 * function-local static, built on the first call and returned by reference to every caller.
 */
#include "records/Schema.h"

#include <cctype>

namespace bw::records {

const UpgradeSteps& SqliteUpgrades() {
    // The list has kSchemaVersion steps, and step i runs when the stored version is i. At version
    // 0 there is no bw_schema table yet, so the first step creates it holding 0, and the upgrade's
    // transaction then writes 1. In SQLite, id INTEGER PRIMARY KEY is the rowid, so an insert gets
    // its id without naming it.
    static const UpgradeSteps steps = {
        // 0 -> 1: the first tables.
        {
            "CREATE TABLE bw_schema (version INTEGER NOT NULL)",
            "INSERT INTO bw_schema (version) VALUES (0)",
            "CREATE TABLE bw_runs (id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL, "
            "end_ms INTEGER NOT NULL, duration_ms INTEGER NOT NULL, host TEXT NOT NULL, "
            "station TEXT NOT NULL, kind TEXT NOT NULL, writer_port TEXT NOT NULL, "
            "writer_firmware TEXT NOT NULL, chip TEXT NOT NULL, cid INTEGER, pdid INTEGER, "
            "job TEXT NOT NULL, operations TEXT NOT NULL, serial_series TEXT NOT NULL, "
            "serial INTEGER, result INTEGER NOT NULL CHECK (result IN (0, 1, 2)), "
            "failing_step TEXT NOT NULL, exit_status INTEGER NOT NULL)",
            // The report reads its columns from this index alone, in time
            // order: a range of a million runs is read without touching the
            // table.
            "CREATE INDEX bw_runs_report ON bw_runs (start_ms, job, host, writer_port, result, "
            "failing_step, duration_ms)",
            "CREATE INDEX bw_runs_given ON bw_runs (start_ms) WHERE serial_series = '' AND "
            "serial IS NOT NULL",
            "CREATE TABLE bw_run_images (run_id INTEGER NOT NULL REFERENCES bw_runs (id), "
            "position INTEGER NOT NULL, slot TEXT NOT NULL, file TEXT NOT NULL, "
            "size INTEGER NOT NULL, crc32 INTEGER NOT NULL, PRIMARY KEY (run_id, position))",
            "CREATE TABLE bw_series (name TEXT PRIMARY KEY, next_number INTEGER NOT NULL)",
            "CREATE TABLE bw_serials (series TEXT NOT NULL, number INTEGER NOT NULL, "
            "state INTEGER NOT NULL CHECK (state IN (0, 1, 2)), host TEXT NOT NULL, "
            "station TEXT NOT NULL, taken_ms INTEGER NOT NULL, "
            "run_id INTEGER REFERENCES bw_runs (id), PRIMARY KEY (series, number))",
            "CREATE INDEX bw_serials_report ON bw_serials (taken_ms, series, state, number)",
        },
        // 1 -> 2: the window's session and page of a run, for its counters.
        {
            "ALTER TABLE bw_runs ADD COLUMN session TEXT NOT NULL DEFAULT ''",
            "ALTER TABLE bw_runs ADD COLUMN page TEXT NOT NULL DEFAULT ''",
            "CREATE INDEX bw_runs_session ON bw_runs (session, page, start_ms) WHERE session <> ''",
        },
    };
    return steps;
}

const UpgradeSteps& PostgresUpgrades() {
    // Here the columns that take uint32 values (cid, pdid, serial, size, crc32, number,
    // next_number) are BIGINT, since PostgreSQL's INTEGER is signed 32-bit. The identity column
    // gives the id that kInsertRun returns.
    static const UpgradeSteps steps = {
        // 0 -> 1: the first tables.
        {
            "CREATE TABLE bw_schema (version INTEGER NOT NULL)",
            "INSERT INTO bw_schema (version) VALUES (0)",
            "CREATE TABLE bw_runs (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
            "start_ms BIGINT NOT NULL, end_ms BIGINT NOT NULL, duration_ms BIGINT NOT NULL, "
            "host TEXT NOT NULL, station TEXT NOT NULL, kind TEXT NOT NULL, "
            "writer_port TEXT NOT NULL, writer_firmware TEXT NOT NULL, chip TEXT NOT NULL, "
            "cid BIGINT, pdid BIGINT, job TEXT NOT NULL, operations TEXT NOT NULL, "
            "serial_series TEXT NOT NULL, serial BIGINT, "
            "result INTEGER NOT NULL CHECK (result IN (0, 1, 2)), failing_step TEXT NOT NULL, "
            "exit_status INTEGER NOT NULL)",
            // The server groups a range itself; an index holding the texts would
            // refuse a long failing step (its entries are limited in size).
            "CREATE INDEX bw_runs_start ON bw_runs (start_ms)",
            "CREATE INDEX bw_runs_given ON bw_runs (start_ms) WHERE serial_series = '' AND "
            "serial IS NOT NULL",
            "CREATE TABLE bw_run_images (run_id BIGINT NOT NULL REFERENCES bw_runs (id), "
            "position INTEGER NOT NULL, slot TEXT NOT NULL, file TEXT NOT NULL, "
            "size BIGINT NOT NULL, crc32 BIGINT NOT NULL, PRIMARY KEY (run_id, position))",
            "CREATE TABLE bw_series (name TEXT PRIMARY KEY, next_number BIGINT NOT NULL)",
            "CREATE TABLE bw_serials (series TEXT NOT NULL, number BIGINT NOT NULL, "
            "state INTEGER NOT NULL CHECK (state IN (0, 1, 2)), host TEXT NOT NULL, "
            "station TEXT NOT NULL, taken_ms BIGINT NOT NULL, "
            "run_id BIGINT REFERENCES bw_runs (id), PRIMARY KEY (series, number))",
            "CREATE INDEX bw_serials_taken ON bw_serials (taken_ms)",
        },
        // 1 -> 2: the window's session and page of a run, for its counters.
        {
            "ALTER TABLE bw_runs ADD COLUMN session TEXT NOT NULL DEFAULT ''",
            "ALTER TABLE bw_runs ADD COLUMN page TEXT NOT NULL DEFAULT ''",
            "CREATE INDEX bw_runs_session ON bw_runs (session, page, start_ms) WHERE session <> ''",
        },
    };
    return steps;
}

std::string ServerParameters(const std::string& sql) {
    std::string out;
    out.reserve(sql.size());
    // A single quote toggles the state, so a doubled quote inside a literal toggles twice and
    // stays quoted. Any '?' inside a literal is copied as it is.
    bool quoted = false;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'')
            quoted = !quoted;
        // Only the '?' itself is replaced, and the digits are copied after it: "?12" becomes
        // "$12", while a lone '?' or "?x" stays.
        if (!quoted && c == '?' && i + 1 < sql.size() &&
            std::isdigit(static_cast<unsigned char>(sql[i + 1])))
            out += '$';
        else
            out += c;
    }
    return out;
}

}  // namespace bw::records
