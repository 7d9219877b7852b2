#pragma once

#include "pg_connection.h"

#include "platform/store/document_backend.h"

namespace kvserver {

// A query of the client library as one SQL statement over kv_documents.
// Every value, path and field name is a bound parameter; the statement's
// text holds only our own SQL and parameter numbers.
struct CompiledQuery {
    PgStatement statement;
    bool reverse = false;  // limitToLast: the rows come newest first
};

// The query must have been checked (remote::decodeQuery). Selects path,
// data, version, update_time in the query's order, or the count.
CompiledQuery compileQuery(const cloud::QuerySpec& query, bool countOnly);

}  // namespace kvserver
