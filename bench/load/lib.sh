# shellcheck shell=bash
# Sourced by the load scripts of this folder: their settings, a free port,
# one bounded wrk run and a ratio.
#   TOLVA_SERVER (build/server/tolva-server), DURATION (5s), CONNECTIONS (32), THREADS (4)

load_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
load_root="$(cd "$load_here/../.." && pwd)"
server="${TOLVA_SERVER:-$load_root/build/server/tolva-server}"
duration="${DURATION:-5s}"
connections="${CONNECTIONS:-32}"
threads="${THREADS:-4}"

# Fails unless every named tool and the server binary are there.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || { echo "error: $tool is not installed" >&2; exit 1; }
    done
    [[ -x "$server" ]] || { echo "error: no $server (build with ./scripts/run or set TOLVA_SERVER)" >&2; exit 1; }
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Waits until the URL answers; fails after twenty seconds.
wait_for() {
    local url="$1" i
    for i in $(seq 1 200); do
        curl -fsS -o /dev/null "$url" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "error: nothing answers at $url" >&2
    return 1
}

# One wrk run: prints its line and leaves its requests per second in $rps. A
# run with socket errors or non-2xx answers says so, not hides it. Arguments
# after the URL go to wrk (e.g. -H "Header: value").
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

# The reference beside tolva-server: nginx serving FOLDER on 127.0.0.1:PORT,
# its configuration and logs below WORK/nginx. Waits until PROBE (a file of
# the folder) answers and leaves nginx's pid in $nginx_pid.
nginx_pid=
start_static_nginx() {
    local work="$1" port="$2" folder="$3" probe="$4"
    mkdir -p "$work/nginx"
    cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { text/html html; }
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$port;
        root $folder;
    }
}
CONF
    nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>>"$work/nginx/error.log" &
    nginx_pid=$!
    wait_for "http://127.0.0.1:$port/$probe" || { cat "$work/nginx/error.log" >&2; return 1; }
}
