#pragma once
// libpq, loaded when a PostgreSQL store is first opened rather than at every
// start: it brings the TLS and Kerberos libraries with it, which a station
// keeping its records in a SQLite file never needs. The header gives the
// types only.
#include <libpq-fe.h>

#include <string>

namespace bw::records {

struct PqLibrary {
    decltype(&PQlibVersion) libVersion = nullptr;
    decltype(&PQconnectdbParams) connectdbParams = nullptr;
    decltype(&PQstatus) status = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQfinish) finish = nullptr;
    decltype(&PQreset) reset = nullptr;
    decltype(&PQsetNoticeProcessor) setNoticeProcessor = nullptr;
    decltype(&PQtransactionStatus) transactionStatus = nullptr;
    decltype(&PQexec) exec = nullptr;
    decltype(&PQexecParams) execParams = nullptr;
    decltype(&PQsendQueryParams) sendQueryParams = nullptr;
    decltype(&PQsetSingleRowMode) setSingleRowMode = nullptr;
    decltype(&PQgetResult) getResult = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&PQntuples) ntuples = nullptr;
    decltype(&PQgetvalue) getvalue = nullptr;
    decltype(&PQgetisnull) getisnull = nullptr;
    decltype(&PQgetlength) getlength = nullptr;
    decltype(&PQcmdTuples) cmdTuples = nullptr;
    decltype(&PQclear) clear = nullptr;
    std::string problem;  // why libpq cannot be used; empty when it can
};

// The process's libpq, loaded on the first call and kept until the process
// ends. Thread-safe.
const PqLibrary& Pq();

}  // namespace bw::records
