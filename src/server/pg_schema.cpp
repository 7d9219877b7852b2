#include "pg_schema.h"

namespace kvserver {

// kv_key(value) is the engine's value order in the database: the same bytes
// as the client library's sort keys (value_codec.cpp), so that comparing two
// keys as bytea compares the values as the embedded engine does (null <
// booleans < numbers < timestamps < text < lists < maps; integers and doubles
// as numbers). It reads the jsonb forms of pg_json.h.
const QByteArrayList& schemaStatements()
{
    static const QByteArrayList statements = {
        R"sql(CREATE TABLE IF NOT EXISTS kv_documents (
            path text COLLATE "C" PRIMARY KEY,
            parent text COLLATE "C" NOT NULL,
            collection text COLLATE "C" NOT NULL,
            data jsonb NOT NULL,
            version bigint NOT NULL,
            update_time bigint NOT NULL))sql",
        R"sql(CREATE INDEX IF NOT EXISTS kv_documents_scope ON kv_documents (collection, parent, path))sql",
        // One row per written document and commit, newest last; data is null
        // for a deletion. Old rows are pruned; kv_meta 'pruned' says up to where.
        R"sql(CREATE TABLE IF NOT EXISTS kv_changes (
            seq bigint PRIMARY KEY,
            path text COLLATE "C" NOT NULL,
            data jsonb,
            update_time bigint NOT NULL))sql",
        // Stored files (photos, logos), beside the documents that name them.
        R"sql(CREATE TABLE IF NOT EXISTS kv_files (
            path text COLLATE "C" PRIMARY KEY,
            content_type text NOT NULL,
            bytes bytea NOT NULL,
            update_time bigint NOT NULL))sql",
        R"sql(CREATE TABLE IF NOT EXISTS kv_meta (key text PRIMARY KEY, value bigint NOT NULL))sql",
        // 'seq' numbered the changes of databases made before kv_seq().
        R"sql(INSERT INTO kv_meta (key, value) VALUES ('pruned', 0) ON CONFLICT (key) DO NOTHING)sql",
        // The change sequence of the k-th document a commit writes (k from
        // 1): its transaction id (taken here, after the commit's locks) times
        // 65536, plus k. Commits of different documents take no turns for
        // it; a document's later commit waited for the earlier one's locks,
        // so its id, and its sequence, is higher. Databases numbered before
        // by 'seq' stay below: each transaction wrote fewer documents than
        // that factor.
        R"sql(CREATE OR REPLACE FUNCTION kv_seq(k int8) RETURNS int8
        LANGUAGE sql VOLATILE AS $fn$
            SELECT pg_current_xact_id()::text::int8 * 65536 + k
        $fn$)sql",
        // Commits become visible in another order than their sequences. Every
        // transaction below the oldest one still running has ended, so every
        // change below this bound is in the log, or never will be: readers
        // of the log stop there and miss nothing that commits later.
        R"sql(CREATE OR REPLACE FUNCTION kv_horizon() RETURNS int8
        LANGUAGE sql STABLE AS $fn$
            SELECT pg_snapshot_xmin(pg_current_snapshot())::text::int8 * 65536
        $fn$)sql",
        // The commits already applied, by the id their client gave them, so a
        // commit sent again after a lost answer is applied once.
        R"sql(CREATE TABLE IF NOT EXISTS kv_commits (
            id bytea PRIMARY KEY,
            first_seq bigint NOT NULL,
            last_seq bigint NOT NULL,
            at timestamptz NOT NULL DEFAULT now()))sql",
        // Each connection plans a statement for good after a few runs, from
        // the statistics of that moment. Statistics the autovacuum takes of a
        // table with a few dozen rows (a new database's first minute) make
        // those plans read the whole table for every row; they keep doing so
        // while it grows, until the next analysis, and every event costs more
        // than the one before. These tables are first looked at once a
        // thousand rows have changed, when reading by key is the cheaper plan
        // whatever the statistics say; until then the planner's own guess
        // for a table never looked at plans by key too. Large tables are
        // looked at as often as before: the tenth of their rows dominates.
        // Only a table not set yet is altered, so a server's start takes no
        // lock of a table in use.
        R"sql(DO $do$
        DECLARE t text;
        BEGIN
            FOREACH t IN ARRAY ARRAY['kv_documents', 'kv_changes', 'kv_commits'] LOOP
                IF NOT EXISTS (SELECT 1 FROM pg_class WHERE oid = t::regclass
                               AND reloptions @> ARRAY['autovacuum_analyze_threshold=1000']) THEN
                    EXECUTE format('ALTER TABLE %I SET (autovacuum_vacuum_threshold = 1000, '
                                   'autovacuum_analyze_threshold = 1000)', t);
                END IF;
            END LOOP;
        END $do$)sql",

        // The key of a double: its IEEE bits with the sign bit flipped,
        // or every bit for a negative number, so that bytes compare as
        // numbers; -0 as 0, NaN below every number.
        R"sql(CREATE OR REPLACE FUNCTION kv_bits_key(b int8) RETURNS bytea
        LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $fn$
            SELECT int8send(CASE WHEN b < 0 THEN ~b ELSE b | (-9223372036854775807 - 1) END)
        $fn$)sql",
        R"sql(CREATE OR REPLACE FUNCTION kv_double_key(d float8) RETURNS bytea
        LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $fn$
            SELECT CASE WHEN d = 'NaN'::float8 THEN '\x0000000000000000'::bytea
                        WHEN d = 0 THEN '\x8000000000000000'::bytea
                        ELSE kv_bits_key(('x' || encode(float8send(d), 'hex'))::bit(64)::int8) END
        $fn$)sql",

        // An integer beyond 2^53 is the largest double not above it and what
        // is left over.
        R"sql(CREATE OR REPLACE FUNCTION kv_int_key(i int8) RETURNS bytea
        LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
        DECLARE a numeric; p numeric; ulp numeric; d numeric; rest numeric;
        BEGIN
            IF i > -9007199254740992 AND i < 9007199254740992 THEN RETURN kv_double_key(i::float8); END IF;
            a := abs(i::numeric);
            p := 9007199254740992;
            WHILE p * 2 <= a LOOP p := p * 2; END LOOP;
            ulp := div(p, 4503599627370496);
            IF i > 0 THEN
                rest := mod(a, ulp);
                d := a - rest;
            ELSE
                d := -(div(a + ulp - 1, ulp) * ulp);
                rest := i::numeric - d;
            END IF;
            IF rest > 0 THEN RETURN kv_double_key(d::float8) || int8send(rest::int8); END IF;
            RETURN kv_double_key(d::float8);
        END $fn$)sql",

        // Numbers written without a point are integers, the others doubles
        // (pg_json.h).
        R"sql(CREATE OR REPLACE FUNCTION kv_number_key(n numeric) RETURNS bytea
        LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $fn$
            SELECT CASE WHEN scale(n) > 0 THEN kv_double_key(n::float8)
                        WHEN n > -9007199254740992 AND n < 9007199254740992 THEN kv_double_key(n::float8)
                        WHEN n >= -9223372036854775808 AND n <= 9223372036854775807 THEN kv_int_key(n::int8)
                        ELSE kv_double_key(n::float8) END
        $fn$)sql",

        // Inside lists and maps each element's key is escaped (0x00 ->
        // 0x00 0xff) and closed by 0x00 0x01, so that a shorter one sorts first.
        R"sql(CREATE OR REPLACE FUNCTION kv_nested(b bytea) RETURNS bytea
        LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
        DECLARE p int; out bytea := ''::bytea;
        BEGIN
            LOOP
                p := position('\x00'::bytea IN b);
                EXIT WHEN p = 0;
                out := out || substring(b FROM 1 FOR p) || '\xff'::bytea;
                b := substring(b FROM p + 1);
            END LOOP;
            RETURN out || b || '\x0001'::bytea;
        END $fn$)sql",

        // Map keys follow the client's order, by their UTF-8 bytes, which a
        // bytea compares as they are. This older helper ordered them by UTF-16
        // code units; it stays defined for databases made before, unused.
        R"sql(CREATE OR REPLACE FUNCTION kv_utf16_order(b bytea) RETURNS bytea
        LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
        DECLARE i int; c int;
        BEGIN
            IF position('\xee'::bytea IN b) = 0 AND position('\xef'::bytea IN b) = 0 THEN RETURN b; END IF;
            FOR i IN 0 .. length(b) - 1 LOOP
                c := get_byte(b, i);
                IF c = 238 THEN b := set_byte(b, i, 248);
                ELSIF c = 239 THEN b := set_byte(b, i, 249);
                END IF;
            END LOOP;
            RETURN b;
        END $fn$)sql",

        // Lists, maps and the tagged forms other than timestamps.
        R"sql(CREATE OR REPLACE FUNCTION kv_key_nested(j jsonb) RETURNS bytea
        LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
        DECLARE out bytea; e jsonb; kb bytea;
        BEGIN
            IF jsonb_typeof(j) = 'array' THEN
                out := '\x60'::bytea;
                FOR e IN SELECT a.value FROM jsonb_array_elements(j) WITH ORDINALITY AS a(value, n) ORDER BY a.n LOOP
                    out := out || kv_nested(kv_key(e));
                END LOOP;
                RETURN out;
            END IF;
            IF j ? '$num' THEN
                RETURN '\x20'::bytea || CASE j ->> '$num'
                    WHEN 'NaN' THEN '\x0000000000000000'::bytea
                    WHEN 'Infinity' THEN kv_double_key('Infinity'::float8)
                    WHEN '-Infinity' THEN kv_double_key('-Infinity'::float8)
                    ELSE kv_double_key(0) END;
            END IF;
            IF j ? '$strb' THEN
                RETURN '\x40'::bytea || decode(j ->> '$strb', 'base64');
            END IF;
            out := '\x70'::bytea;
            FOR kb, e IN
                SELECT k.kb, k.value FROM (
                    SELECT CASE WHEN key LIKE '$$%' THEN convert_to(substr(key, 2), 'UTF8')
                                WHEN key LIKE '$b:%' THEN decode(substr(key, 4), 'base64')
                                ELSE convert_to(key, 'UTF8') END AS kb,
                           value
                    FROM jsonb_each(j)) k
                ORDER BY k.kb
            LOOP
                out := out || kv_nested('\x40'::bytea || kb) || kv_nested(kv_key(e));
            END LOOP;
            RETURN out;
        END $fn$)sql",

        // A commit's read versions, checked in the database so that the check
        // and the writes go in one round trip: the first path whose stored
        // version (0: none) differs is raised as error KV409. A commit whose
        // id is recorded already was applied before, checks or not. Each
        // path is looked up by its key. Joined instead, the paths' count is
        // unknown to the plan a connection keeps after a few commits, and
        // while the table was small, hashing the whole table could look
        // cheaper: that plan then read every document for every commit as
        // the table grew.
        R"sql(CREATE OR REPLACE FUNCTION kv_expect_versions(paths text[], versions int8[], commit_id bytea)
        RETURNS void LANGUAGE plpgsql AS $fn$
        DECLARE changed text;
        BEGIN
            IF commit_id IS NOT NULL AND EXISTS (SELECT 1 FROM kv_commits WHERE id = commit_id) THEN RETURN; END IF;
            SELECT e.path INTO changed FROM unnest(paths, versions) AS e(path, version)
                WHERE COALESCE((SELECT d.version FROM kv_documents d WHERE d.path = e.path), 0) <> e.version
                LIMIT 1;
            IF changed IS NOT NULL THEN
                RAISE EXCEPTION USING ERRCODE = 'KV409', MESSAGE = changed;
            END IF;
        END $fn$)sql",

        // A plain SQL expression, so that the planner writes it into each
        // query instead of calling a function for every row: text, numbers,
        // booleans, null and timestamps need no call of their own. Not
        // strict, and stable as convert_to is, or it would not be inlined;
        // a missing value falls to kv_key_nested, which is strict, and gives
        // null.
        R"sql(CREATE OR REPLACE FUNCTION kv_key(j jsonb) RETURNS bytea
        LANGUAGE sql STABLE PARALLEL SAFE AS $fn$
            SELECT CASE jsonb_typeof(j)
                WHEN 'string' THEN '\x40'::bytea || convert_to(j #>> '{}', 'UTF8')
                WHEN 'number' THEN '\x20'::bytea || kv_number_key(j::numeric)
                WHEN 'boolean' THEN CASE WHEN j::boolean THEN '\x1001'::bytea ELSE '\x1000'::bytea END
                WHEN 'null' THEN '\x05'::bytea
                WHEN 'object' THEN
                    CASE WHEN j ? '$ts'
                         THEN '\x30'::bytea || int8send(((j ->> '$ts')::int8) # (-9223372036854775807 - 1))
                         ELSE kv_key_nested(j) END
                ELSE kv_key_nested(j) END
        $fn$)sql",
    };
    return statements;
}

}  // namespace kvserver
