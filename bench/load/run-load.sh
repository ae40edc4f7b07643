#!/usr/bin/env bash
# Load comparison on loopback: wrk against tolva-server for a trivial page and
# a static file, and against nginx serving the same static file. Each run is
# bounded (DURATION, default 5s); both servers are started here and stopped
# on exit, nothing is left running.
#
#   bench/load/run-load.sh            uses build/server/tolva-server
#   TOLVA_SERVER=... DURATION=10s CONNECTIONS=64 THREADS=4 bench/load/run-load.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib.sh
source "$here/lib.sh"
need_tools wrk nginx curl python3

work="$(mktemp -d /tmp/tolva-load.XXXXXX)"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The site is copied so that nginx's workers (nobody, when started as root)
# can read it whatever the checkout's permissions are.
cp -r "$here/site" "$work/site"
chmod 755 "$work" "$work/site"
chmod 644 "$work/site/"*

tolva_port="$(free_port)"
cat >"$work/tolva.conf" <<CONF
listen = 127.0.0.1:$tolva_port
public_port = $tolva_port
web_root = $work/site
registry = $work/registry.reg
users_file = $work/users
ConnectString = sqlite:$work/forum.db
CONF
"$server" --config "$work/tolva.conf" >"$work/tolva.log" 2>&1 &
pids+=($!)

nginx_port="$(free_port)"
start_static_nginx "$work" "$nginx_port" "$work/site" static.html || exit 1
pids+=("$nginx_pid")

wait_for "http://127.0.0.1:$tolva_port/static.html" || { cat "$work/tolva.log" >&2; exit 1; }
wait_for "http://127.0.0.1:$tolva_port/hello" || { cat "$work/tolva.log" >&2; exit 1; }

echo "wrk: $threads threads, $connections connections, $duration each, loopback"
measure 'tolva-server page /hello' "http://127.0.0.1:$tolva_port/hello"; tolva_page="$rps"
measure 'tolva-server static file' "http://127.0.0.1:$tolva_port/static.html"; tolva_static="$rps"
measure 'nginx static file' "http://127.0.0.1:$nginx_port/static.html"; nginx_static="$rps"

echo
echo "static file, tolva-server / nginx: $(ratio "$tolva_static" "$nginx_static")"
echo "page / static file on tolva-server: $(ratio "$tolva_page" "$tolva_static")"
