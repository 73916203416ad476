#pragma once
// SQLite, loaded when the records are first used rather than at every start:
// a console run that keeps no records (help, a writer list) does not map it.
// The header gives the types only.
#include <sqlite3.h>

#include <string>

namespace bw::records {

struct SqliteLibrary {
    decltype(&sqlite3_libversion_number) libversionNumber = nullptr;
    decltype(&sqlite3_open_v2) openV2 = nullptr;
    decltype(&sqlite3_close_v2) closeV2 = nullptr;
    decltype(&sqlite3_extended_result_codes) extendedResultCodes = nullptr;
    decltype(&sqlite3_busy_handler) busyHandler = nullptr;
    decltype(&sqlite3_db_readonly) dbReadonly = nullptr;
    decltype(&sqlite3_errmsg) errmsg = nullptr;
    decltype(&sqlite3_errstr) errstr = nullptr;
    decltype(&sqlite3_extended_errcode) extendedErrcode = nullptr;
    decltype(&sqlite3_exec) exec = nullptr;
    decltype(&sqlite3_prepare_v2) prepareV2 = nullptr;
    decltype(&sqlite3_step) step = nullptr;
    decltype(&sqlite3_reset) reset = nullptr;
    decltype(&sqlite3_clear_bindings) clearBindings = nullptr;
    decltype(&sqlite3_finalize) finalize = nullptr;
    decltype(&sqlite3_bind_int64) bindInt64 = nullptr;
    decltype(&sqlite3_bind_text) bindText = nullptr;
    decltype(&sqlite3_bind_null) bindNull = nullptr;
    decltype(&sqlite3_column_type) columnType = nullptr;
    decltype(&sqlite3_column_int64) columnInt64 = nullptr;
    decltype(&sqlite3_column_text) columnText = nullptr;
    decltype(&sqlite3_column_bytes) columnBytes = nullptr;
    decltype(&sqlite3_changes) changes = nullptr;
    decltype(&sqlite3_get_autocommit) getAutocommit = nullptr;
    decltype(&sqlite3_db_config) dbConfig = nullptr;
    decltype(&sqlite3_file_control) fileControl = nullptr;
    std::string problem;  // why SQLite cannot be used; empty when it can
};

// The process's SQLite, loaded on the first call and kept until the process
// ends. Thread-safe.
const SqliteLibrary& Sqlite();

}  // namespace bw::records
