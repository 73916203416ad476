#include "records/SqliteLibrary.h"

#include <mutex>

#include "platform/DynamicLibrary.h"

namespace bw::records {
namespace {

constexpr const char* kLibrary = "libsqlite3.so.0";
// RETURNING and the upsert clause.
constexpr int kOldestVersion = 3035000;

template <typename F>
bool Bind(const platform::DynamicLibrary& library, const char* name, F& function) {
    function = reinterpret_cast<F>(library.Symbol(name));
    return function != nullptr;
}

}  // namespace

const SqliteLibrary& Sqlite() {
    static SqliteLibrary& api = *new SqliteLibrary;
    static platform::DynamicLibrary& library = *new platform::DynamicLibrary;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string why;
        if (!library.Open(kLibrary, &why)) {
            api.problem = std::string(kLibrary) + " cannot be loaded: " + why;
            return;
        }
        const bool bound =
            Bind(library, "sqlite3_libversion_number", api.libversionNumber) &&
            Bind(library, "sqlite3_open_v2", api.openV2) &&
            Bind(library, "sqlite3_close_v2", api.closeV2) &&
            Bind(library, "sqlite3_extended_result_codes", api.extendedResultCodes) &&
            Bind(library, "sqlite3_busy_handler", api.busyHandler) &&
            Bind(library, "sqlite3_db_readonly", api.dbReadonly) &&
            Bind(library, "sqlite3_errmsg", api.errmsg) &&
            Bind(library, "sqlite3_errstr", api.errstr) &&
            Bind(library, "sqlite3_extended_errcode", api.extendedErrcode) &&
            Bind(library, "sqlite3_exec", api.exec) &&
            Bind(library, "sqlite3_prepare_v2", api.prepareV2) &&
            Bind(library, "sqlite3_step", api.step) && Bind(library, "sqlite3_reset", api.reset) &&
            Bind(library, "sqlite3_clear_bindings", api.clearBindings) &&
            Bind(library, "sqlite3_finalize", api.finalize) &&
            Bind(library, "sqlite3_bind_int64", api.bindInt64) &&
            Bind(library, "sqlite3_bind_text", api.bindText) &&
            Bind(library, "sqlite3_bind_null", api.bindNull) &&
            Bind(library, "sqlite3_column_type", api.columnType) &&
            Bind(library, "sqlite3_column_int64", api.columnInt64) &&
            Bind(library, "sqlite3_column_text", api.columnText) &&
            Bind(library, "sqlite3_column_bytes", api.columnBytes) &&
            Bind(library, "sqlite3_changes", api.changes) &&
            Bind(library, "sqlite3_get_autocommit", api.getAutocommit);
        if (!bound) {
            api.problem = std::string(kLibrary) + " lacks a function this program uses";
            return;
        }
        if (api.libversionNumber() < kOldestVersion)
            api.problem = std::string(kLibrary) + " is older than 3.35, which this program needs";
    });
    return api;
}

}  // namespace bw::records
