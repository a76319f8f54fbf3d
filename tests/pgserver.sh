#!/usr/bin/env bash
# A PostgreSQL server of the tests' own: "pgserver.sh start FILE" makes a
# throw-away cluster in a temporary folder, starts it on a free port of
# 127.0.0.1 and writes what the tests need into FILE (the URL of a user with
# a password, the .pgpass that holds it, the folder); "pgserver.sh stop FILE"
# stops it and removes the folder. No fsync, no sync at initdb: nothing in
# it outlives the run. The server refuses to run as root, so as root it runs
# as the postgres user.
set -euo pipefail
what="$1"
env_file="$2"

bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
as_owner=()
if [ "$(id -u)" -eq 0 ]; then as_owner=(runuser -u postgres --); fi

if [ "$what" = stop ]; then
  [ -f "$env_file" ] || exit 0
  # shellcheck disable=SC1090
  . "$env_file"
  "${as_owner[@]}" "$bin/pg_ctl" -D "$PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PG_DIR" "$env_file"
  exit 0
fi

dir="$(mktemp -d /tmp/morvane-pg.XXXXXX)"
chmod 755 "$dir"
if [ "${#as_owner[@]}" -gt 0 ]; then chown postgres "$dir"; fi
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
password="m$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
"${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 -N \
  -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
"${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 20 \
  -o "-F -k $dir -p $port -c listen_addresses=127.0.0.1 -c max_connections=40" start >/dev/null
"${as_owner[@]}" "$bin/psql" -h "$dir" -p "$port" -U postgres -d postgres -qAt \
  -c "CREATE ROLE morvane LOGIN PASSWORD '$password'" -c "CREATE DATABASE morvane OWNER morvane" >/dev/null
printf '127.0.0.1:%s:*:morvane:%s\n' "$port" "$password" >"$dir/pgpass"
chmod 600 "$dir/pgpass"
cat >"$env_file" <<END
PG_DIR=$dir
PG_PORT=$port
PG_URL=postgresql://morvane@127.0.0.1:$port/morvane
PG_PASSFILE=$dir/pgpass
END
