/*
 * Loads the SQLite library at run time, once per process, and binds the functions the stores call
 * into one SqliteLibrary table that every caller shares. Sqlite() does the loading on its first
 * call; later calls return the same table. When loading, binding or the version check fails, the
 * table's problem field holds one line saying why.
 */
#include "records/SqliteLibrary.h"

#include <mutex>

#include "platform/DynamicLibrary.h"

namespace bw::records {
namespace {

constexpr const char* kLibrary = "libsqlite3.so.0";
// RETURNING and the upsert clause.
constexpr int kOldestVersion = 3035000;

}  // namespace

const SqliteLibrary& Sqlite() {
    // Both objects are allocated and never deleted, so the table and the loaded library outlive
    // static destructors at exit.
    static SqliteLibrary& api = *new SqliteLibrary;
    static platform::DynamicLibrary& library = *new platform::DynamicLibrary;
    static std::once_flag once;
    // call_once makes concurrent first calls wait for a single load; each later call goes straight
    // to the return.
    std::call_once(once, [] {
        std::string why;
        if (!library.Open(kLibrary, &why)) {
            api.problem = std::string(kLibrary) + " cannot be loaded: " + why;
            return;
        }
        // The chain stops at the first missing symbol, so the later pointers are left unbound;
        // that case only sets problem.
        const bool bound = library.Bind("sqlite3_libversion_number", api.libversionNumber) &&
                           library.Bind("sqlite3_open_v2", api.openV2) &&
                           library.Bind("sqlite3_close_v2", api.closeV2) &&
                           library.Bind("sqlite3_extended_result_codes", api.extendedResultCodes) &&
                           library.Bind("sqlite3_busy_handler", api.busyHandler) &&
                           library.Bind("sqlite3_db_readonly", api.dbReadonly) &&
                           library.Bind("sqlite3_errmsg", api.errmsg) &&
                           library.Bind("sqlite3_errstr", api.errstr) &&
                           library.Bind("sqlite3_extended_errcode", api.extendedErrcode) &&
                           library.Bind("sqlite3_exec", api.exec) &&
                           library.Bind("sqlite3_prepare_v2", api.prepareV2) &&
                           library.Bind("sqlite3_step", api.step) &&
                           library.Bind("sqlite3_reset", api.reset) &&
                           library.Bind("sqlite3_clear_bindings", api.clearBindings) &&
                           library.Bind("sqlite3_finalize", api.finalize) &&
                           library.Bind("sqlite3_bind_int64", api.bindInt64) &&
                           library.Bind("sqlite3_bind_text", api.bindText) &&
                           library.Bind("sqlite3_bind_null", api.bindNull) &&
                           library.Bind("sqlite3_column_type", api.columnType) &&
                           library.Bind("sqlite3_column_int64", api.columnInt64) &&
                           library.Bind("sqlite3_column_text", api.columnText) &&
                           library.Bind("sqlite3_column_bytes", api.columnBytes) &&
                           library.Bind("sqlite3_changes", api.changes) &&
                           library.Bind("sqlite3_get_autocommit", api.getAutocommit) &&
                           library.Bind("sqlite3_db_config", api.dbConfig) &&
                           library.Bind("sqlite3_file_control", api.fileControl);
        if (!bound) {
            api.problem = std::string(kLibrary) + " lacks a function this program uses";
            return;
        }
        // The library's number is major*1000000 + minor*1000 + patch, so 3035000 is 3.35.0. An
        // older library stays bound but gets a problem.
        if (api.libversionNumber() < kOldestVersion)
            api.problem = std::string(kLibrary) + " is older than 3.35, which this program needs";
    });
    // The table is returned after a failure too; problem is written only in that case.
    return api;
}

}  // namespace bw::records
