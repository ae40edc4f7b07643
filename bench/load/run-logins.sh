#!/usr/bin/env bash
# Signed-in against guest on loopback: wrk against tolva-server for a trivial
# page and a static file, once as a guest, once with a login the server
# remembers, and once with the login cache off (a crypt check per request),
# all in one run. Each run is bounded (DURATION, default 5s); the server is
# started here and stopped on exit.
#
#   bench/load/run-logins.sh          uses build/server/tolva-server
#   TOLVA_SERVER=... DURATION=10s CONNECTIONS=64 THREADS=4 bench/load/run-logins.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
server="${TOLVA_SERVER:-$root/build/server/tolva-server}"
duration="${DURATION:-5s}"
connections="${CONNECTIONS:-32}"
threads="${THREADS:-4}"

for tool in wrk curl python3 base64; do
    command -v "$tool" >/dev/null 2>&1 || { echo "error: $tool is not installed" >&2; exit 1; }
done
[[ -x "$server" ]] || { echo "error: no $server (build with ./scripts/run or set TOLVA_SERVER)" >&2; exit 1; }

work="$(mktemp -d /tmp/tolva-logins.XXXXXX)"
pid=
cleanup() {
    if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Starts the server with the cache setting given; leaves its port in $port.
start() {
    if [[ -n $pid ]]; then kill "$pid"; wait "$pid" 2>/dev/null || true; pid=; fi
    port="$(free_port)"
    cat >"$work/tolva.conf" <<CONF
listen = 127.0.0.1:$port
public_port = $port
web_root = $here/site
registry = $work/registry.reg
users_file = $work/users
ConnectString = sqlite:$work/forum.db
login_cache_seconds = $1
CONF
    [[ -f $work/users ]] || printf 'bench-pass\n' | "$server" passwd --config "$work/tolva.conf" bench 2>/dev/null
    "$server" --config "$work/tolva.conf" >"$work/tolva.log" 2>&1 &
    pid=$!
    local i
    for i in $(seq 1 100); do
        curl -fsS -o /dev/null "http://127.0.0.1:$port/hello" 2>/dev/null && return 0
        sleep 0.1
    done
    cat "$work/tolva.log" >&2
    exit 1
}

auth="Authorization: Basic $(printf 'bench:bench-pass' | base64)"
rps=0
measure() {
    local label="$1" url="$2" out
    shift 2
    out="$(wrk -t "$threads" -c "$connections" -d "$duration" --latency "$@" "$url")"
    rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
    printf '%-34s %12s req/s   p50 %-9s p99 %s\n' "$label" "$rps" \
        "$(awk '$1=="50%" {print $2}' <<<"$out")" "$(awk '$1=="99%" {print $2}' <<<"$out")"
    if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
        printf '  %s\n' "$(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ')"
    fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "wrk: $threads threads, $connections connections, $duration each, loopback"
start 300
measure 'page /hello, guest' "http://127.0.0.1:$port/hello"; guest_page="$rps"
measure 'page /hello, signed in' "http://127.0.0.1:$port/hello" -H "$auth"; member_page="$rps"
measure 'static file, guest' "http://127.0.0.1:$port/static.html"; guest_static="$rps"
measure 'static file, signed in' "http://127.0.0.1:$port/static.html" -H "$auth"; member_static="$rps"
start 0
measure 'page /hello, signed in, no cache' "http://127.0.0.1:$port/hello" -H "$auth"; uncached_page="$rps"

echo
echo "page, signed in / guest:            $(ratio "$member_page" "$guest_page")"
echo "static file, signed in / guest:     $(ratio "$member_static" "$guest_static")"
echo "page, signed in, cache / no cache:  $(ratio "$member_page" "$uncached_page")"
