# shellcheck shell=bash
# Sourced by the test scripts: a throw-away SMTP server on loopback whose
# messages land as files in a maildir.
#
#   smtp_start [DIR]   starts the server (DIR defaults to a new temporary
#                      folder), exports TOLVA_TEST_SMTP_PORT and
#                      TOLVA_TEST_SMTP_DIR; messages arrive in DIR/new
#   smtp_stop          stops the server that smtp_start started
#
# Debian's aiosmtpd is called by its full path: the first python3 on PATH may
# be another installation without Debian's modules.

_TOLVA_SMTP_BIN=/usr/bin/aiosmtpd
_TOLVA_SMTP_PID=
_TOLVA_SMTP_OWN_DIR=

# A port that nothing listens on now: bind to port 0 and read what the kernel gave.
_smtp_free_port() {
    /usr/bin/python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()'
}

_smtp_answers() {
    /usr/bin/python3 - "$1" <<'PY'
import socket, sys
try:
    with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1) as s:
        s.settimeout(1)
        sys.exit(0 if s.recv(3) == b"220" else 1)
except OSError:
    sys.exit(1)
PY
}

smtp_start() {
    local dir=${1:-}
    if [[ -n $_TOLVA_SMTP_PID ]]; then
        echo "smtp_start: already running (pid $_TOLVA_SMTP_PID)" >&2
        return 1
    fi
    if [[ ! -x $_TOLVA_SMTP_BIN ]]; then
        echo "smtp_start: $_TOLVA_SMTP_BIN is missing (apt-get install python3-aiosmtpd)" >&2
        return 1
    fi
    if [[ -z $dir ]]; then
        dir=$(mktemp -d "${TMPDIR:-/tmp}/tolva-smtp.XXXXXX") || return 1
        _TOLVA_SMTP_OWN_DIR=$dir
    fi
    # The maildir handler makes its sub-folders only for a folder that does not exist yet.
    mkdir -p "$dir/tmp" "$dir/new" "$dir/cur" || return 1

    local attempt port log="$dir.log"
    for attempt in 1 2 3 4 5; do
        port=$(_smtp_free_port) || return 1
        "$_TOLVA_SMTP_BIN" -n -l "127.0.0.1:$port" -c aiosmtpd.handlers.Mailbox "$dir" \
            </dev/null >"$log" 2>&1 &
        _TOLVA_SMTP_PID=$!
        local i
        for i in $(seq 1 100); do
            if ! kill -0 "$_TOLVA_SMTP_PID" 2>/dev/null; then
                break
            fi
            if _smtp_answers "$port"; then
                export TOLVA_TEST_SMTP_PORT=$port
                export TOLVA_TEST_SMTP_DIR=$dir
                return 0
            fi
            sleep 0.1
        done
        # Lost the port to another process, or the server did not come up.
        kill "$_TOLVA_SMTP_PID" 2>/dev/null
        wait "$_TOLVA_SMTP_PID" 2>/dev/null
        _TOLVA_SMTP_PID=
    done
    echo "smtp_start: the SMTP server did not start; its output:" >&2
    cat "$log" >&2
    return 1
}

smtp_stop() {
    if [[ -n $_TOLVA_SMTP_PID ]]; then
        kill "$_TOLVA_SMTP_PID" 2>/dev/null
        wait "$_TOLVA_SMTP_PID" 2>/dev/null
        _TOLVA_SMTP_PID=
    fi
    if [[ -n $_TOLVA_SMTP_OWN_DIR ]]; then
        rm -rf "$_TOLVA_SMTP_OWN_DIR" "$_TOLVA_SMTP_OWN_DIR.log"
        _TOLVA_SMTP_OWN_DIR=
    fi
    unset TOLVA_TEST_SMTP_PORT TOLVA_TEST_SMTP_DIR
    return 0
}
