# shellcheck shell=bash
# Sourced by the test scripts: a throw-away PostgreSQL server on loopback.
#
#   pg_start   creates a new cluster in a temporary folder (initdb), starts it
#              on 127.0.0.1 on a free port with trust authentication, creates
#              the database "tolvatest" and exports
#              TOLVA_TEST_PG=postgresql://tolva@127.0.0.1:PORT/tolvatest
#   pg_stop    stops that server and removes its folder
#   pg_restart restarts it in place (same port), ending every session
#
# The server refuses to run as root: when the caller is root, the cluster is
# made and run by the system user "tolvatest" (created without a home or a
# login shell when missing); an ordinary user runs it as themself. The
# cluster trades durability for speed (no fsync): it lives for one test run.
# TOLVA_PG_BIN names the folder of initdb and pg_ctl when it is elsewhere.

_TOLVA_PG_DIR=
_TOLVA_PG_RUNAS=

_pg_bin() {
    if [[ -n ${TOLVA_PG_BIN:-} ]]; then printf '%s\n' "$TOLVA_PG_BIN"; return; fi
    if [[ -x /usr/lib/postgresql/15/bin/initdb ]]; then printf '%s\n' /usr/lib/postgresql/15/bin; return; fi
    local d
    d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    [[ -n $d && -x $d/initdb ]] || { echo "pg_start: no PostgreSQL server found (install postgresql)" >&2; return 1; }
    printf '%s\n' "$d"
}

_pg_free_port() {
    /usr/bin/python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()'
}

# Runs a command as the cluster's owner.
_pg_as_owner() {
    if [[ -z $_TOLVA_PG_RUNAS ]]; then
        "$@"
    elif command -v runuser >/dev/null 2>&1; then
        runuser -u "$_TOLVA_PG_RUNAS" -- "$@"
    else
        su -s /bin/sh "$_TOLVA_PG_RUNAS" -c "$(printf '%q ' "$@")"
    fi
}

pg_start() {
    if [[ -n $_TOLVA_PG_DIR ]]; then return 0; fi
    local bin port dir
    bin=$(_pg_bin) || return 1
    if [[ $(id -u) -eq 0 ]]; then
        _TOLVA_PG_RUNAS=tolvatest
        if ! id -u "$_TOLVA_PG_RUNAS" >/dev/null 2>&1; then
            useradd --system --no-create-home --shell /usr/sbin/nologin "$_TOLVA_PG_RUNAS" || return 1
        fi
    fi
    dir=$(mktemp -d "${TMPDIR:-/tmp}/tolva-pg.XXXXXX") || return 1
    if [[ -n $_TOLVA_PG_RUNAS ]]; then chown "$_TOLVA_PG_RUNAS" "$dir" || return 1; fi
    chmod 700 "$dir"
    _TOLVA_PG_DIR=$dir
    if ! _pg_as_owner "$bin/initdb" -D "$dir/data" -U tolva --auth=trust -E UTF8 --locale=C.UTF-8 \
            >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        pg_stop
        return 1
    fi
    port=$(_pg_free_port) || { pg_stop; return 1; }
    if ! _pg_as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
            -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories='$dir' \
                -c max_connections=300 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
            start >"$dir/pg_ctl.log" 2>&1; then
        cat "$dir/pg_ctl.log" "$dir/server.log" >&2 2>/dev/null
        pg_stop
        return 1
    fi
    if ! _pg_as_owner "$bin/createdb" -h 127.0.0.1 -p "$port" -U tolva tolvatest >"$dir/createdb.log" 2>&1; then
        cat "$dir/createdb.log" >&2
        pg_stop
        return 1
    fi
    export TOLVA_TEST_PG="postgresql://tolva@127.0.0.1:$port/tolvatest"
    echo "PostgreSQL for the tests: $TOLVA_TEST_PG" >&2
}

pg_stop() {
    [[ -n $_TOLVA_PG_DIR ]] || return 0
    local bin
    bin=$(_pg_bin) || bin=
    if [[ -n $bin && -f $_TOLVA_PG_DIR/data/postmaster.pid ]]; then
        _pg_as_owner "$bin/pg_ctl" -D "$_TOLVA_PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$_TOLVA_PG_DIR"
    _TOLVA_PG_DIR=
    unset TOLVA_TEST_PG
}

# Restarts the server of pg_start (same port and settings), as an operator's
# restart does: every open session is ended.
pg_restart() {
    [[ -n $_TOLVA_PG_DIR ]] || { echo "pg_restart: no server of pg_start" >&2; return 1; }
    local bin
    bin=$(_pg_bin) || return 1
    _pg_as_owner "$bin/pg_ctl" -D "$_TOLVA_PG_DIR/data" -l "$_TOLVA_PG_DIR/server.log" -m fast -w -t 60 restart \
        >"$_TOLVA_PG_DIR/pg_ctl.log" 2>&1
}
