#!/usr/bin/env bash
# Sets up and starts a shared server for Kalvento on this machine:
# PostgreSQL in a folder of its own and kalvento-server in front of it, both
# on loopback, with a certificate authority and a server certificate.
#
#   scripts/server.sh start <folder> [options]   make what is missing, start both
#   scripts/server.sh stop <folder>              stop both
#
# Options of start:
#   --port N               the server's port (default 8443)
#   --pg-port N            PostgreSQL's port (default 5499; not used with --database)
#   --host NAME            a name or address the certificate is also made for
#                          (repeatable; 127.0.0.1 and localhost always are)
#   --listen ADDRESS       where the server takes connections (default 127.0.0.1)
#   --database CONNINFO    an existing PostgreSQL instead of a cluster in <folder>
#   --new-key              make one more access key
#   --mail-config FILE     the mailer account the server sends its one-time codes
#                          with (kalvento-server --help; keep the file private)
#   --sign-in-config FILE  the Google and Apple sign-in the server accepts
#
# The server is built in $KALVENTO_SERVER_BUILD_DIR, by default
# ${XDG_CACHE_HOME:-~/.cache}/kalvento/server-build, so the checkout may be
# read-only. Prints the address and the server.ini a client needs. Run as
# root, the cluster belongs to the postgres system user (PostgreSQL refuses
# to run as root) and the server runs as root; otherwise both run as you.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

usage() { sed -n '2,/^[^#]/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2; }
[ $# -ge 2 ] || usage
COMMAND="$1"; FOLDER="$2"; shift 2
mkdir -p "$FOLDER"
FOLDER="$(cd "$FOLDER" && pwd)"

PORT=8443
PG_PORT=5499
LISTEN=127.0.0.1
DATABASE=""
NEW_KEY=0
SERVER_OPTIONS=()
HOSTS=(127.0.0.1 localhost)
while [ $# -gt 0 ]; do
  case "$1" in
    --port) PORT="$2"; shift 2 ;;
    --pg-port) PG_PORT="$2"; shift 2 ;;
    --host) HOSTS+=("$2"); shift 2 ;;
    --listen) LISTEN="$2"; shift 2 ;;
    --database) DATABASE="$2"; shift 2 ;;
    --new-key) NEW_KEY=1; shift ;;
    --mail-config|--sign-in-config)
      # The server reads the file at start, from the folder it starts in.
      [ -r "${2:-}" ] || { echo "$1: cannot read ${2:-(none given)}" >&2; exit 2; }
      SERVER_OPTIONS+=("$1" "$(realpath "$2")"); shift 2 ;;
    *) usage ;;
  esac
done

PG_HOME="$FOLDER/postgres"
PG_DATA="$PG_HOME/data"
PG_BIN="$(ls -d /usr/lib/postgresql/15/bin 2>/dev/null || ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)"
BUILD_DIR="${KALVENTO_SERVER_BUILD_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kalvento/server-build}"
SERVER_BIN="$BUILD_DIR/src/server/kalvento-server"
PID_FILE="$FOLDER/kalvento-server.pid"

as_postgres() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# A process that has ended but was not reaped yet (a zombie) counts as gone.
running() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null || true)"
  [ -n "$state" ] && [ "${state:0:1}" != Z ]
}

stop_all() {
  if [ -f "$PID_FILE" ] && running "$(cat "$PID_FILE")"; then
    local pid
    pid="$(cat "$PID_FILE")"
    kill "$pid"
    # The server closes its clients and its database connections first:
    # stop returns once it is gone (after 10 s it is killed), so PostgreSQL
    # is never stopped under it and a new start finds the port free.
    for _ in $(seq 100); do
      running "$pid" || break
      sleep 0.1
    done
    if running "$pid"; then
      kill -9 "$pid" 2>/dev/null || true
      echo "kalvento-server did not end within 10 s and was killed"
    fi
    echo "kalvento-server stopped"
  fi
  rm -f "$PID_FILE"
  if [ -d "$PG_DATA" ] && [ -n "$PG_BIN" ] && as_postgres "$PG_BIN/pg_ctl" -D "$PG_DATA" status >/dev/null 2>&1; then
    as_postgres "$PG_BIN/pg_ctl" -D "$PG_DATA" -m fast -w stop
  fi
}

case "$COMMAND" in
  stop) stop_all; exit 0 ;;
  start) ;;
  *) usage ;;
esac

# What the server needs, and the server itself.
"$ROOT/scripts/install-deps.sh"
PG_BIN="$(ls -d /usr/lib/postgresql/15/bin 2>/dev/null || ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
# A build folder made from another checkout is made again from this one.
if [ ! -f "$BUILD_DIR/build.ninja" ] || ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$ROOT" "$BUILD_DIR/CMakeCache.txt"; then
  cmake --fresh -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKALVENTO_BUILD_TESTS=OFF -DKALVENTO_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target kalvento-server --parallel "${KALVENTO_BUILD_JOBS:-$(nproc)}"

# The database: a cluster of this folder, reached through its own socket by
# peer authentication (the system user is the database role), so no
# password exists anywhere; TCP takes only loopback, and nobody there has a
# password either.
if [ -z "$DATABASE" ]; then
  if [ ! -f "$PG_DATA/PG_VERSION" ]; then
    mkdir -p "$PG_HOME"
    if [ "$(id -u)" -eq 0 ]; then
      chmod 0755 "$FOLDER"
      chown postgres: "$PG_HOME"
    fi
    as_postgres "$PG_BIN/initdb" -D "$PG_DATA" --auth-local=peer --auth-host=scram-sha-256 \
      --encoding=UTF8 --locale=C >/dev/null
    echo "PostgreSQL cluster made in $PG_DATA"
  fi
  if ! as_postgres "$PG_BIN/pg_ctl" -D "$PG_DATA" status >/dev/null 2>&1; then
    as_postgres "$PG_BIN/pg_ctl" -D "$PG_DATA" -l "$PG_HOME/postgresql.log" -w \
      -o "-p $PG_PORT -k $PG_HOME -c listen_addresses=127.0.0.1" start >/dev/null
  fi
  admin() { as_postgres "$PG_BIN/psql" -h "$PG_HOME" -p "$PG_PORT" -d postgres -tAq -c "$1"; }
  ROLE="$(id -un)"
  [ -n "$(admin "SELECT 1 FROM pg_roles WHERE rolname = '$ROLE'")" ] || admin "CREATE ROLE \"$ROLE\" LOGIN"
  [ -n "$(admin "SELECT 1 FROM pg_database WHERE datname = 'kalvento'")" ] || \
    admin "CREATE DATABASE kalvento OWNER \"$ROLE\" ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"
  DATABASE="host=$PG_HOME port=$PG_PORT dbname=kalvento"
fi

# TLS: a certificate authority of this installation and the server's certificate.
"$ROOT/scripts/server-certs.sh" "$FOLDER/tls" "${HOSTS[@]}"

# Access keys: the server keeps only their hashes; the key itself is shown
# once, to be stored in each device's keychain.
KEY=""
if [ ! -s "$FOLDER/access-keys" ] || [ "$NEW_KEY" = 1 ]; then
  KEY="$(openssl rand -base64 32 | tr '+/' '-_' | tr -d '=\n')"
  (umask 077; printf '%s' "$KEY" | sha256sum | cut -d' ' -f1 >> "$FOLDER/access-keys")
fi

# The server, on loopback unless told otherwise.
if [ -f "$PID_FILE" ] && running "$(cat "$PID_FILE")"; then
  echo "kalvento-server is already running (pid $(cat "$PID_FILE"))"
  # It read its keys and settings when it started.
  if [ -n "$KEY" ] || [ ${#SERVER_OPTIONS[@]} -gt 0 ]; then
    echo "The new key and options count once it starts again: scripts/server.sh stop $FOLDER, then start."
  fi
else
  : > "$FOLDER/kalvento-server.log"
  nohup "$SERVER_BIN" --listen "$LISTEN:$PORT" --certificate "$FOLDER/tls/server.pem" --key "$FOLDER/tls/server.key" \
    --database "$DATABASE" --access-keys "$FOLDER/access-keys" ${SERVER_OPTIONS[@]+"${SERVER_OPTIONS[@]}"} \
    >>"$FOLDER/kalvento-server.log" 2>&1 &
  echo $! > "$PID_FILE"
  for _ in $(seq 1 100); do
    grep -q "^listening on " "$FOLDER/kalvento-server.log" && break
    running "$(cat "$PID_FILE")" || break
    sleep 0.1
  done
  if ! grep -q "^listening on " "$FOLDER/kalvento-server.log"; then
    cat "$FOLDER/kalvento-server.log" >&2
    echo "kalvento-server did not start" >&2
    exit 1
  fi
fi

ADDRESS="$(grep "^listening on " "$FOLDER/kalvento-server.log" | tail -1 | cut -d' ' -f3)"
HOST_FOR_CLIENTS="${HOSTS[${#HOSTS[@]}-1]}"
[ "$LISTEN" = 127.0.0.1 ] && HOST_FOR_CLIENTS=127.0.0.1
mkdir -p "$FOLDER/client"
cp "$FOLDER/tls/ca.pem" "$FOLDER/client/ca.pem"
cat > "$FOLDER/client/server.ini" <<EOF
[server]
address=wss://$HOST_FOR_CLIENTS:$PORT
ca=ca.pem
EOF

echo
echo "kalvento-server: $ADDRESS (log: $FOLDER/kalvento-server.log)"
echo
echo "A client needs, in its data folder, server.ini and ca.pem from $FOLDER/client:"
echo
cat "$FOLDER/client/server.ini"
if [ -n "$KEY" ]; then
  echo
  echo "and this access key in its keychain (shown once; the server keeps only its hash):"
  echo
  echo "  $KEY"
  echo
  echo "  secret-tool store --label=\"Kalvento server\" server Kalvento user server-access-key type plaintext"
  echo "  (paste the key when asked)"
fi
