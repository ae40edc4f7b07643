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
root="$(cd "$here/../.." && pwd)"
server="${TOLVA_SERVER:-$root/build/server/tolva-server}"
duration="${DURATION:-5s}"
connections="${CONNECTIONS:-32}"
threads="${THREADS:-4}"

for tool in wrk nginx curl python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "error: $tool is not installed" >&2; exit 1; }
done
[[ -x "$server" ]] || { echo "error: no $server (build with ./scripts/run or set TOLVA_SERVER)" >&2; exit 1; }

work="$(mktemp -d /tmp/tolva-load.XXXXXX)"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_for() {
    local url="$1" i
    for i in $(seq 1 100); do
        curl -fsS -o /dev/null "$url" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "error: nothing answers at $url" >&2
    return 1
}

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
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { text/html html; }
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/site;
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>>"$work/nginx/error.log" &
pids+=($!)

wait_for "http://127.0.0.1:$tolva_port/static.html" || { cat "$work/tolva.log" >&2; exit 1; }
wait_for "http://127.0.0.1:$tolva_port/hello" || { cat "$work/tolva.log" >&2; exit 1; }
wait_for "http://127.0.0.1:$nginx_port/static.html" || { cat "$work/nginx/error.log" >&2; exit 1; }

# One wrk run: prints its line and leaves its requests per second in $rps. A
# run with socket errors or non-2xx answers says so, not hides it.
rps=0
measure() {
    local label="$1" url="$2" out
    out="$(wrk -t "$threads" -c "$connections" -d "$duration" --latency "$url")"
    rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
    printf '%-28s %12s req/s   p50 %-9s p99 %s\n' "$label" "$rps" \
        "$(awk '$1=="50%" {print $2}' <<<"$out")" "$(awk '$1=="99%" {print $2}' <<<"$out")"
    if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
        printf '  %s\n' "$(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ')"
    fi
}

echo "wrk: $threads threads, $connections connections, $duration each, loopback"
measure 'tolva-server page /hello' "http://127.0.0.1:$tolva_port/hello"; tolva_page="$rps"
measure 'tolva-server static file' "http://127.0.0.1:$tolva_port/static.html"; tolva_static="$rps"
measure 'nginx static file' "http://127.0.0.1:$nginx_port/static.html"; nginx_static="$rps"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo
echo "static file, tolva-server / nginx: $(ratio "$tolva_static" "$nginx_static")"
echo "page / static file on tolva-server: $(ratio "$tolva_page" "$tolva_static")"
