#include "records/PqLibrary.h"

#include <mutex>

#include "platform/DynamicLibrary.h"

namespace bw::records {
namespace {

constexpr const char* kLibrary = "libpq.so.5";

template <typename F>
bool Bind(const platform::DynamicLibrary& library, const char* name, F& function) {
    function = reinterpret_cast<F>(library.Symbol(name));
    return function != nullptr;
}

}  // namespace

const PqLibrary& Pq() {
    static PqLibrary& api = *new PqLibrary;
    static platform::DynamicLibrary& library = *new platform::DynamicLibrary;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string why;
        if (!library.Open(kLibrary, &why)) {
            api.problem = std::string(kLibrary) + " cannot be loaded: " + why;
            return;
        }
        const bool bound =
            Bind(library, "PQlibVersion", api.libVersion) &&
            Bind(library, "PQconnectdbParams", api.connectdbParams) &&
            Bind(library, "PQstatus", api.status) &&
            Bind(library, "PQerrorMessage", api.errorMessage) &&
            Bind(library, "PQfinish", api.finish) && Bind(library, "PQreset", api.reset) &&
            Bind(library, "PQsetNoticeProcessor", api.setNoticeProcessor) &&
            Bind(library, "PQtransactionStatus", api.transactionStatus) &&
            Bind(library, "PQexec", api.exec) && Bind(library, "PQexecParams", api.execParams) &&
            Bind(library, "PQsendQueryParams", api.sendQueryParams) &&
            Bind(library, "PQsetSingleRowMode", api.setSingleRowMode) &&
            Bind(library, "PQgetResult", api.getResult) &&
            Bind(library, "PQresultStatus", api.resultStatus) &&
            Bind(library, "PQresultErrorField", api.resultErrorField) &&
            Bind(library, "PQresultErrorMessage", api.resultErrorMessage) &&
            Bind(library, "PQntuples", api.ntuples) && Bind(library, "PQgetvalue", api.getvalue) &&
            Bind(library, "PQgetisnull", api.getisnull) &&
            Bind(library, "PQgetlength", api.getlength) &&
            Bind(library, "PQcmdTuples", api.cmdTuples) && Bind(library, "PQclear", api.clear);
        if (!bound)
            api.problem = std::string(kLibrary) + " lacks a function this program uses";
    });
    return api;
}

}  // namespace bw::records
