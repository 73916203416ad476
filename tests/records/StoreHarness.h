#pragma once
// A fresh records store of either kind for one test: a SQLite file in a
// temporary folder, or a new database on this test program's own PostgreSQL
// server (started at its first use, stopped when the tests end).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "records/RecordStore.h"
#include "support/PgEnvironment.h"
#include "support/TestSupport.h"

namespace bw::test {

enum class StoreKind { Sqlite, Postgres };

inline const char* StoreKindName(StoreKind kind) {
    return kind == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}
// The store by its name in the test log.
inline void PrintTo(StoreKind kind, std::ostream* os) {
    *os << StoreKindName(kind);
}

class StoreHarness {
public:
    explicit StoreHarness(StoreKind kind) : kind_(kind) {
        if (kind == StoreKind::Sqlite) {
            location_.target = dir_ / "records.db";
            return;
        }
        PgServer& server = PgEnvironment::Server();
        if (!server.ok()) {
            ADD_FAILURE() << "no PostgreSQL server: " << server.why();
            return;
        }
        static int counter = 0;
        database_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        if (!server.CreateDatabase(database_))
            ADD_FAILURE() << "createdb " << database_ << " failed";
        location_.kind = records::StoreLocation::Kind::Postgres;
        location_.target = server.Url(database_);
    }

    StoreKind kind() const { return kind_; }
    const records::StoreLocation& location() const { return location_; }
    const TempDir& dir() const { return dir_; }
    // The PostgreSQL store's server and database.
    PgServer& server() const { return PgEnvironment::Server(); }
    const std::string& database() const { return database_; }

    std::unique_ptr<records::IRecordStore> Open(const records::StoreOptions& options = {}) {
        std::string error;
        auto store = records::OpenRecordStore(location_, options, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    // Runs SQL on the store behind the program's back; the first column of
    // the rows, one a line, goes to *output.
    bool Sql(const std::string& sql, std::string* output = nullptr) {
        if (kind_ == StoreKind::Postgres)
            return PgEnvironment::Server().Sql(database_, sql, output);
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(location_.target.c_str(), &db) == SQLITE_OK;
        std::string rows;
        ok = ok && sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
             sqlite3_exec(
                 db, sql.c_str(),
                 [](void* out, int, char** values, char**) {
                     *static_cast<std::string*>(out) +=
                         (values[0] ? values[0] : "") + std::string("\n");
                     return 0;
                 },
                 &rows, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (output)
            *output = rows;
        return ok;
    }

    // The first column of a one-row query.
    std::string Value(const std::string& sql) {
        std::string out;
        EXPECT_TRUE(Sql(sql, &out)) << sql;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

private:
    StoreKind kind_;
    TempDir dir_;
    std::string database_;
    records::StoreLocation location_;
};

}  // namespace bw::test
