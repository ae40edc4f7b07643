#!/usr/bin/env bash
# Links posted into the sample site's file room over real HTTP by 1 and 8
# clients (wrk, multipart as the browser sends it, each measure bounded by
# DURATION), beside bare write transactions of the same rows on the same
# database in the same run (tolva-link-post-bare). Loopback only; the site
# is stopped and removed at the end.
#
#   bench/library/post_rate.sh                     SQLite and PostgreSQL, build/ tree
#   BUILD=build-rel ENGINES=sqlite DURATION=5s bench/library/post_rate.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${BUILD:-$root/build}"
server="$build/server/tolva-server"
bare="$build/bench/library/tolva-link-post-bare"
engines="${ENGINES:-sqlite postgresql}"
duration="${DURATION:-5s}"
seconds="${duration%s}"

for tool in wrk curl python3 sqlite3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "error: $tool is not installed" >&2; exit 1; }
done
for binary in "$server" "$bare"; do
    [[ -x "$binary" ]] || { echo "error: no $binary (cmake -DTOLVA_BENCH=ON, build, or set BUILD)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tolva-link-post.XXXXXX)"
server_pid=
pg_started=
cleanup() {
    if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    if [[ -n $pg_started ]]; then pg_stop >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../../scripts/lib/postgres.sh
source "$root/scripts/lib/postgres.sh"

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
member=member
member_password=member-bench-pass
auth="Basic $(printf '%s:%s' "$member" "$member_password" | base64 -w0)"

# The posting form's fields as a Lua string (\r\n and \" are its escapes).
boundary=TolvaLinkBenchBoundary
body=""
for field in "DESCRIPTION=A link of the bench" "HREF=https://example.org/bench?a=1" "ID_AUTHOR=" "ID_FORUM=1"; do
    body+="--$boundary\r\nContent-Disposition: form-data; name=\\\"${field%%=*}\\\"\r\n\r\n${field#*=}\r\n"
done
body+="--$boundary\r\nContent-Disposition: form-data; name=\\\"FILENAME\\\"; filename=\\\"\\\"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n--$boundary--\r\n"
cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = "$body"
wrk.headers["Content-Type"] = "multipart/form-data; boundary=$boundary"
wrk.headers["Authorization"] = "$auth"
LUA

printf '%-10s %-8s %14s %14s %8s\n' engine clients 'HTTP posts/s' 'bare commits/s' 'ratio' >"$work/table.txt"
for engine in $engines; do
    site="$work/$engine"
    mkdir -p "$site/upload/Forum1/Room2"
    if [[ $engine == postgresql ]]; then
        command -v psql >/dev/null 2>&1 || { echo "error: psql is not installed" >&2; exit 1; }
        pg_start >/dev/null
        pg_started=1
        connect="$TOLVA_TEST_PG"
    else
        connect="sqlite:$site/forum.db"
    fi
    port="$(free_port)"
    cat >"$site/tolva.conf" <<CONF
listen = 127.0.0.1:$port
public_name = 127.0.0.1
public_port = $port
public_https = off
web_root = $root/site/web
registry = $site/registry.reg
alias = /TolvaForum/images => $root/site/images
alias = /TolvaForum/upload => $site/upload
upload_alias = /TolvaForum/upload
users_file = $site/users
max_connections_per_address = 4096
protect = /signin
ConnectString = $connect
schema_sqlite = $root/site/schema/sqlite.sql
schema_postgresql = $root/site/schema/postgresql.sql
schema_demo = $root/site/schema/demo.sql
UploadPath = /TolvaForum/upload
Language = EN
MemberMask = 0
CONF
    "$server" initdb --config "$site/tolva.conf" 2>>"$site/setup.log"
    printf '%s\n' "$member_password" | "$server" passwd --config "$site/tolva.conf" "$member" 2>>"$site/setup.log"
    "$server" --config "$site/tolva.conf" >>"$site/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 200); do curl -fsS -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && break; sleep 0.1; done
    # The member's first visit makes the user row that every post names.
    curl -fsS -o /dev/null -H "Authorization: $auth" "http://127.0.0.1:$port/forum?ID_FORUM=1"

    count() {
        if [[ $engine == sqlite ]]; then sqlite3 "$site/forum.db" "SELECT COUNT(*) FROM ROOM_LINK WHERE ID_ROOM = 2;"
        else psql -X -At "$connect" -c "SELECT COUNT(*) FROM ROOM_LINK WHERE ID_ROOM = 2;"; fi
    }
    for clients in 1 8; do
        before="$(count)"
        out="$(wrk -t "$clients" -c "$clients" -d "$duration" -s "$work/post.lua" \
            "http://127.0.0.1:$port/forum?QUERY=FORUM_LINK_NEW&TRAITEMENT=YES&ID_ROOM=2")"
        if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
            echo "warning: $(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ' | tr '\n' ' ')" >&2
        fi
        stored="$(( $(count) - before ))"
        posts="$(awk -v s="$stored" -v d="$seconds" 'BEGIN { printf "%.1f", s / d }')"
        reference="$("$bare" "$connect" 2 "$clients" "$seconds" | awk '{print $1}')"
        printf '%-10s %-8s %14s %14s %8s\n' "$engine" "$clients" "$posts" "$reference" \
            "$(awk -v a="$posts" -v b="$reference" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')" \
            | tee -a "$work/table.txt" >&2
    done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
    if [[ $engine == postgresql ]]; then pg_stop >/dev/null 2>&1 || true; pg_started=; fi
done

echo
echo "link posts stored per second over HTTP (wrk, $duration a measure) beside bare transactions of the same rows"
cat "$work/table.txt"
