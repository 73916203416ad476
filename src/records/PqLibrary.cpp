/*
 * Loads libpq at run time and fills one process-wide PqLibrary with its function pointers, which
 * callers reach only through Pq(). std::call_once runs the loading a single time, and whatever it
 * ends with, a failure included, is what every later call sees, since nothing retries. Callers
 * must check that problem is empty before calling any pointer.
 */
#include "records/PqLibrary.h"

#include <mutex>

#include "platform/DynamicLibrary.h"

namespace bw::records {
namespace {

constexpr const char* kLibrary = "libpq.so.5";

}  // namespace

const PqLibrary& Pq() {
    // Both objects are made with new and never deleted, so they outlive every static destructor
    // and the pointers stay callable until the process exits.
    static PqLibrary& api = *new PqLibrary;
    static platform::DynamicLibrary& library = *new platform::DynamicLibrary;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string why;
        if (!library.Open(kLibrary, &why)) {
            api.problem = std::string(kLibrary) + " cannot be loaded: " + why;
            return;
        }
        // The && chain stops at the first name the library lacks, which leaves that pointer and
        // all the later ones null; only problem reports it.
        const bool bound =
            library.Bind("PQlibVersion", api.libVersion) &&
            library.Bind("PQconnectdbParams", api.connectdbParams) &&
            library.Bind("PQstatus", api.status) &&
            library.Bind("PQerrorMessage", api.errorMessage) &&
            library.Bind("PQfinish", api.finish) && library.Bind("PQreset", api.reset) &&
            library.Bind("PQsetNoticeProcessor", api.setNoticeProcessor) &&
            library.Bind("PQtransactionStatus", api.transactionStatus) &&
            library.Bind("PQexec", api.exec) && library.Bind("PQexecParams", api.execParams) &&
            library.Bind("PQsendQueryParams", api.sendQueryParams) &&
            library.Bind("PQsetSingleRowMode", api.setSingleRowMode) &&
            library.Bind("PQgetResult", api.getResult) &&
            library.Bind("PQresultStatus", api.resultStatus) &&
            library.Bind("PQresultErrorField", api.resultErrorField) &&
            library.Bind("PQresultErrorMessage", api.resultErrorMessage) &&
            library.Bind("PQntuples", api.ntuples) && library.Bind("PQgetvalue", api.getvalue) &&
            library.Bind("PQgetisnull", api.getisnull) &&
            library.Bind("PQgetlength", api.getlength) &&
            library.Bind("PQcmdTuples", api.cmdTuples) && library.Bind("PQclear", api.clear);
        if (!bound)
            api.problem = std::string(kLibrary) + " lacks a function this program uses";
    });
    return api;
}

}  // namespace bw::records
