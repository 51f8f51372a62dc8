#pragma once
#include <libpq-fe.h>

// The functions of libpq this engine calls, looked up when it is first used
// (a connection, or a connection string read), so that a run that never
// speaks to a server never loads libpq, nor what libpq loads (Kerberos,
// LDAP, TLS): the tools start at once. Debian's libpq5 gives the library.

namespace kostra::engine {

#define KOSTRA_LIBPQ_FUNCTIONS(X)                                                                             \
  X(PQbackendPID) X(PQclear) X(PQcmdStatus) X(PQcmdTuples) X(PQconnectdbParams) X(PQconninfoFree)             \
  X(PQconninfoParse) X(PQconsumeInput) X(PQerrorMessage) X(PQescapeIdentifier) X(PQescapeLiteral)             \
  X(PQexecParams) X(PQexecPrepared) X(PQfinish) X(PQfreemem) X(PQgetisnull) X(PQgetlength) X(PQgetvalue)      \
  X(PQnotifies) X(PQntuples) X(PQprepare) X(PQresultErrorField) X(PQresultErrorMessage) X(PQresultStatus)     \
  X(PQsetNoticeProcessor) X(PQsocket) X(PQstatus) X(PQtransactionStatus) X(PQgetResult) X(PQisBusy)           \
  X(PQreset) X(PQsendQueryPrepared) X(PQputCopyData) X(PQputCopyEnd)

struct Libpq {
#define KOSTRA_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
  KOSTRA_LIBPQ_FUNCTIONS(KOSTRA_LIBPQ_POINTER)
#undef KOSTRA_LIBPQ_POINTER
};

// libpq, loaded on the first call; throws EngineFailure when it cannot be.
const Libpq& libpq();

}  // namespace kostra::engine
