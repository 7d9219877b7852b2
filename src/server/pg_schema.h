#pragma once

#include <QByteArrayList>

namespace kvserver {

// The statements that make the server's tables and functions in an empty
// database and bring an older layout up to date. Each is one statement; all
// of them are idempotent, and they run in one transaction under an advisory
// lock so that server processes starting together do not trip over each
// other.
const QByteArrayList& schemaStatements();

// The advisory lock key of the schema work.
inline constexpr long long kSchemaLockKey = 0x4b56736368656d61LL;  // "KVschema"

// The channel of change notices: its payload is the last change sequence
// of the commit, so a listener knows how far to read the change log.
inline constexpr const char* kChangeChannel = "kv_changes";

}  // namespace kvserver
