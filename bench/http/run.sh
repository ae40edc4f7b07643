#!/usr/bin/env bash
# What a forum user waits for, over real HTTP against the sample site, each
# beside its reference in the same run:
#   - the trivial Lua page (one write, no component) as the floor of a page;
#   - the frameset, the list frame (rooms of 1k, 10k and 100k messages:
#     plain page 3 by date, by subject and by author, a search, page 3 with
#     its threads expanded) and the
#     reading pane, as a guest and as a signed-in member: requests per second
#     under load (wrk, CONCURRENCY connections) beside nginx serving a static
#     copy of the same bytes; milliseconds one request at a time beside the
#     page's own SQL statements, captured from the server and replayed on
#     one connection (tolva-sql-replay);
#   - a new thread posted by 1, 4 and 16 clients, and a web link posted
#     into the file room by 1 and 8, beside bare write transactions of the
#     same rows.
# One table with the ratios per engine, and the signed-in member's frameset
# over the guest's. Everything runs on loopback, is
# bounded by DURATION per measure, and is stopped and removed at the end.
#
#   bench/http/run.sh                      SQLite and PostgreSQL, build/ tree
#   BUILD=build-rel ENGINES=sqlite DURATION=5s CONCURRENCY=64 bench/http/run.sh
#   PAGES="frameset" ENGINES=sqlite bench/http/run.sh   only some measures
#     (of: frameset lists pane posts; all by default)
#   KEEP=1 keeps the work folder (configurations, logs, captured statements)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../load/lib.sh
source "$here/../load/lib.sh"
root="$(cd "$here/../.." && pwd)"
build="${BUILD:-$root/build}"
server="$build/server/tolva-server"
replay="$build/bench/http/tolva-sql-replay"
engines="${ENGINES:-sqlite postgresql}"
duration="${DURATION:-5s}"
seconds="${duration%s}"
concurrency="${CONCURRENCY:-64}"
threads="${THREADS:-4}"
rooms="${ROOMS:-1000 10000 100000}"
pages="${PAGES:-frameset lists pane posts}"
wanted() { [[ " $pages " == *" $1 "* ]]; }

for tool in wrk nginx curl python3 sqlite3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "error: $tool is not installed" >&2; exit 1; }
done
for binary in "$server" "$replay"; do
    [[ -x "$binary" ]] || { echo "error: no $binary (cmake -DTOLVA_BENCH=ON, build, or set BUILD)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tolva-http.XXXXXX)"
chmod 755 "$work"
pids=()
pg_started=
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [[ -n $pg_started ]]; then pg_stop >/dev/null 2>&1 || true; fi
    if [[ -n ${KEEP:-} ]]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
# shellcheck source=../../scripts/lib/postgres.sh
source "$root/scripts/lib/postgres.sh"


member=member
member_password=member-bench-pass
auth="Authorization: Basic $(printf '%s:%s' "$member" "$member_password" | base64 -w0)"

# ---- nginx: a static copy of every page's bytes, served from one folder ----
static="$work/static"
mkdir -p "$static"
chmod 755 "$static"
nginx_port="$(free_port)"
echo ok >"$static/ready.html"
start_static_nginx "$work" "$nginx_port" "$static" ready.html || exit 1
pids+=("$nginx_pid")

# ---- the site's pages, and the trivial page beside them ----
web="$work/web"
cp -r "$root/site/web" "$web"
cp "$here/../load/site/hello.lua" "$web/hello.lua"
chmod -R a+rX "$web"

# ---- one site per engine ----
# Rows: room 3.. hold the given numbers of messages in threads of five (a
# root and a chain of four replies, a minute apart by thread); the posting
# room is empty. Every 50th thread's root holds the word searched for.
sql_sqlite() { sqlite3 -batch -bail "$1"; }
sql_pg() { psql -X -q -v ON_ERROR_STOP=1 "$1" >/dev/null; }

room_rows() {   # engine room messages base
    local engine="$1" room="$2" messages="$3" base="$4" t=$(( $3 / 5 )) date series
    if [[ $engine == sqlite ]]; then
        date="datetime('2024-01-01 00:00:00', '+' || I || ' minutes', '+' || J || ' seconds')"
        series="WITH RECURSIVE T(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM T WHERE I < $t),
                K(J) AS (SELECT 0 UNION ALL SELECT J + 1 FROM K WHERE J < 4)"
        from="FROM T CROSS JOIN K"
    else
        date="TIMESTAMP '2024-01-01 00:00:00' + I * INTERVAL '1 minute' + J * INTERVAL '1 second'"
        series=""
        from="FROM generate_series(1, $t) AS T(I) CROSS JOIN generate_series(0, 4) AS K(J)"
    fi
    cat <<SQL
INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM, DATE_UPDATE) VALUES ($room, 'Room of $messages', 1, '2024-03-01');
INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, $room);
INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY, DATE_CREATION, NOTIFICATION, APPROVED)
$series
SELECT $base + I * 5 + J, CASE WHEN J = 0 THEN NULL ELSE $base + I * 5 + J - 1 END, $base + I * 5, 1,
       'Topic ' || I || '-' || J, 'Body of message ' || I || CASE WHEN I % 50 = 0 AND J = 0 THEN ' needle' ELSE '' END,
       $date, 'N', NULL
$from;
INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) SELECT $room, ID_MESSAGE FROM MESSAGE
 WHERE ID_MESSAGE > $base AND ID_MESSAGE < $base + ($t + 1) * 5;
SQL
}

# One wrk run; leaves requests per second in $rps and says when answers
# were not all 2xx.
# Also leaves in $cpu the microseconds of CPU time the server (pid in
# $server_pid) spent per answer: on a machine shared with other work the
# rate moves with their load, the CPU time per page much less.
rps=0
cpu=0
server_pid=
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
wrk_run() {   # connections url [extra wrk args...]
    local c="$1" url="$2" out t before after
    shift 2
    t=$(( c < threads ? c : threads ))
    before="$(cpu_ticks "${server_pid:-self}")"
    out="$(wrk -t "$t" -c "$c" -d "$duration" "$@" "$url")"
    after="$(cpu_ticks "${server_pid:-self}")"
    rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
    cpu="$(awk -v b="$before" -v a="$after" -v hz="$(getconf CLK_TCK)" '/ requests in / {
        if ($1 > 0) printf "%.1f", (a - b) / hz * 1e6 / $1; else print 0 }' <<<"$out")"
    if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
        echo "  warning ($url): $(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ' | tr '\n' ' ')" >&2
    fi
}

table="$work/table.txt"
printf '%-10s %-34s %11s %11s %10s %12s %7s\n' engine measure 'req/s' 'nginx req/s' 'rate x' 'ms one/ref' 'ms x' >"$table"

for engine in $engines; do
    site="$work/$engine"
    mkdir -p "$site/upload"
    if [[ $engine == postgresql ]]; then
        command -v psql >/dev/null 2>&1 || { echo "error: psql is not installed" >&2; exit 1; }
        pg_start >/dev/null
        pg_started=1
        connect="$TOLVA_TEST_PG"
    else
        connect="sqlite:$site/forum.db"
    fi
    conf() {   # port [extra lines]
        cat <<CONF
listen = 127.0.0.1:$1
public_name = 127.0.0.1
public_port = $1
public_https = off
web_root = $web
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
ImagesPath = /TolvaForum/images
Language = EN
MaxMsgDisp = 20
MemberMask = 0
CONF
    }
    port="$(free_port)"
    capture_port="$(free_port)"
    conf "$port" >"$site/tolva.conf"
    conf "$capture_port" >"$site/capture.conf"
    "$server" initdb --config "$site/tolva.conf" 2>>"$site/setup.log"
    printf '%s\n' "$member_password" | "$server" passwd --config "$site/tolva.conf" "$member" 2>>"$site/setup.log"

    # The rooms only where a list or the pane is measured.
    if ! wanted lists && ! wanted pane; then rooms=""; fi
    echo "[$engine] loading the rooms (${rooms:-no} messages)" >&2
    room=3
    declare -A room_of=()
    declare -A base_of=()
    for messages in $rooms; do
        base=$(( room * 1000000 ))
        if [[ $engine == sqlite ]]; then room_rows sqlite "$room" "$messages" "$base" | sql_sqlite "$site/forum.db"
        else room_rows postgresql "$room" "$messages" "$base" | sql_pg "$connect"; fi
        room_of[$messages]=$room
        base_of[$messages]=$base
        room=$(( room + 1 ))
    done
    post_room=$room
    post_sql="INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM, DATE_UPDATE) VALUES ($post_room, 'Posting', 1, '2024-03-01');
INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, $post_room);"
    if [[ $engine == sqlite ]]; then sql_sqlite "$site/forum.db" <<<"$post_sql"
    else sql_pg "$connect" <<<"$post_sql"; sql_pg "$connect" <<<"VACUUM ANALYZE; VACUUM;"; fi
    "$server" recount --config "$site/tolva.conf" 2>>"$site/setup.log"

    "$server" --config "$site/tolva.conf" >"$site/server.log" 2>&1 &
    pids+=($!)
    server_pid=$!
    TOLVA_SQL_TRACE="$site/trace.txt" "$server" --config "$site/capture.conf" >"$site/capture.log" 2>&1 &
    pids+=($!)
    wait_for "http://127.0.0.1:$port/forum?ID_FORUM=1" || { cat "$site/server.log" >&2; exit 1; }
    wait_for "http://127.0.0.1:$capture_port/forum?ID_FORUM=1" || { cat "$site/capture.log" >&2; exit 1; }

    # A page: its bytes to nginx, its statements to a trace, then the measures.
    n=0
    page() {   # label who path
        local label="$1" who="$2" path="$3" header=() name ms_page ms_ref nginx_rps page_rps
        n=$(( n + 1 ))
        name="p$n-$engine"
        [[ $who == member ]] && header=(-H "$auth")
        curl -fsS "${header[@]}" -o "$static/$name.html" "http://127.0.0.1:$port$path"
        curl -fsS "${header[@]}" -o /dev/null "http://127.0.0.1:$capture_port$path"
        : >"$site/trace.txt"
        curl -fsS "${header[@]}" -o /dev/null "http://127.0.0.1:$capture_port$path"
        cp "$site/trace.txt" "$site/$name.trace"
        wrk_run "$concurrency" "http://127.0.0.1:$port$path" "${header[@]}"; page_rps="$rps"
        wrk_run "$concurrency" "http://127.0.0.1:$nginx_port/$name.html"; nginx_rps="$rps"
        wrk_run 1 "http://127.0.0.1:$port$path" "${header[@]}"
        ms_page="$(awk -v r="$rps" 'BEGIN { if (r > 0) printf "%.3f", 1000 / r; else print 0 }')"
        ms_ref="$("$replay" replay "$connect" "$site/$name.trace" "$seconds" | awk '{print $1}')"
        printf '%-10s %-34s %11.0f %11.0f %10s %12s %7s\n' "$engine" "$label ($who)" "$page_rps" "$nginx_rps" \
            "$(ratio "$page_rps" "$nginx_rps")" "$ms_page/$ms_ref" "$(ratio "$ms_page" "$ms_ref")" | tee -a "$table" >&2
    }

    # The floor: what any page costs the server, beside nginx for its bytes.
    curl -fsS -o "$static/hello-$engine.html" "http://127.0.0.1:$port/hello"
    wrk_run "$concurrency" "http://127.0.0.1:$port/hello"; trivial_rps="$rps"
    wrk_run "$concurrency" "http://127.0.0.1:$nginx_port/hello-$engine.html"; nginx_rps="$rps"
    printf '%-10s %-34s %11.0f %11.0f %10s %12s %7s\n' "$engine" "trivial page (guest)" "$trivial_rps" "$nginx_rps" \
        "$(ratio "$trivial_rps" "$nginx_rps")" "" "" | tee -a "$table" >&2

    if wanted frameset; then
        # Guest and member back to back, so that the load of the machine
        # weighs on both alike.
        page "frameset" guest "/forum?ID_FORUM=1"
        page "frameset" member "/forum?ID_FORUM=1"
        # ROUNDS (3) more pairs back to back, the guest first in odd rounds
        # and the member first in even ones: the member's rate over the
        # guest's, and the guest's CPU time per page over the member's.
        for (( round = 1; round <= ${ROUNDS:-3}; round++ )); do
            for who in $( (( round % 2 )) && echo guest member || echo member guest ); do
                if [[ $who == guest ]]; then
                    wrk_run "$concurrency" "http://127.0.0.1:$port/forum?ID_FORUM=1"; guest_rps="$rps"; guest_cpu="$cpu"
                else
                    wrk_run "$concurrency" "http://127.0.0.1:$port/forum?ID_FORUM=1" -H "$auth"
                    member_rps="$rps"; member_cpu="$cpu"
                fi
            done
            printf '%-10s %-34s %11.0f %11.0f %10s %12s %7s\n' "$engine" "frameset member/guest, round $round" \
                "$member_rps" "$guest_rps" "$(ratio "$member_rps" "$guest_rps")" "$member_cpu/$guest_cpu us" \
                "$(ratio "$guest_cpu" "$member_cpu")" | tee -a "$table" >&2
        done
    fi
    for messages in $(wanted lists && echo "$rooms"); do
        r="${room_of[$messages]}"
        t=$(( messages / 5 ))
        # Page 3, newest first: threads t-40 .. t-59.
        expanded=""
        for (( i = t - 40; i > t - 60 && i > 0; i-- )); do expanded+="A$(( base_of[$messages] + i * 5 ))A"; done
        list="/forum?QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=$r"
        for who in guest member; do
            page "list $messages page 3" "$who" "$list&PAGE=3"
            page "list $messages page 3 by subject" "$who" "$list&PAGE=3&TRI=1&SENSTRI=1"
            page "list $messages page 3 by author" "$who" "$list&PAGE=3&TRI=2&SENSTRI=1"
            page "list $messages search" "$who" "$list&CRITERIA=needle"
            page "list $messages page 3 expanded" "$who" "$list&PAGE=3&LISTEEXP=$expanded"
        done
    done
    if wanted pane; then
        pane_id=$(( base_of[${rooms%% *}] + 5 + 1 ))
        for who in guest member; do
            page "reading pane" "$who" "/forum?QUERY=FORUM_MSG_DISPLAY&ID_FORUM=1&ID_ROOM=${room_of[${rooms%% *}]}&ID_MESSAGE=$pane_id"
        done
    fi

    # Posting: a new thread in the posting room, multipart as the browser
    # sends it. Each request has a subject of its own: the same text again
    # from the same member is taken for a retry of the first and not stored.
    post_script() {   # clients
        cat <<LUA
local room, auth, run = "$post_room", "${auth#Authorization: }", "$engine-$1"
LUA
        cat <<'LUA'
local boundary = "TolvaBenchBoundary"
local function part(name, value)
  return "--" .. boundary .. "\r\nContent-Disposition: form-data; name=\"" .. name .. "\"\r\n\r\n" .. value .. "\r\n"
end
local fixed = part("NOTIFY", "OFF") .. part("BODY", "A body of the length a post has, more or less.") ..
  part("ID_MSG_ROOT", "-1") .. part("TRAITEMENT", "YES") .. part("ACCESSMASK", "0") .. part("POPUP", "") ..
  part("ID_MSG_PARENT", "0") .. part("ID_FORUM", "1") .. part("ID_ROOM", room) ..
  "--" .. boundary .. "\r\nContent-Disposition: form-data; name=\"FILENAME\"; filename=\"\"\r\n" ..
  "Content-Type: application/octet-stream\r\n\r\n\r\n--" .. boundary .. "--\r\n"
local threads = 0
function setup(thread)
  thread:set("tid", threads)
  threads = threads + 1
end
local counter = 0
wrk.method = "POST"
wrk.headers["Content-Type"] = "multipart/form-data; boundary=" .. boundary
wrk.headers["Authorization"] = auth
request = function()
  counter = counter + 1
  return wrk.format(nil, nil, nil, part("SUBJECT", "Bench " .. run .. " " .. tostring(tid) .. "-" .. counter) .. fixed)
end
LUA
    }
    count_posts() {
        if [[ $engine == sqlite ]]; then
            sqlite3 "$site/forum.db" "SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_ROOM = $post_room;"
        else
            psql -X -At "$connect" -c "SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_ROOM = $post_room;"
        fi
    }
    for clients in $(wanted posts && echo 1 4 16); do
        before="$(count_posts)"
        post_script "$clients" >"$work/post.lua"
        wrk_run "$clients" "http://127.0.0.1:$port/forum?QUERY=FORUM_MSG_NEW&TRAITEMENT=YES" -s "$work/post.lua"
        stored="$(( $(count_posts) - before ))"
        posts="$(awk -v s="$stored" -v d="$seconds" 'BEGIN { printf "%.1f", s / d }')"
        bare="$("$replay" post "$connect" "$post_room" "$clients" "$seconds" | awk '{print $1}')"
        printf '%-10s %-34s %11s %11s %10s %12s %7s\n' "$engine" "post, $clients clients (stored/s)" "$posts" \
            "bare $bare" "$(ratio "$posts" "$bare")" "" "" | tee -a "$table" >&2
    done

    # Web links posted into the demo file room (room 2) by 1 and 8 clients.
    boundary=TolvaBenchBoundary
    link_body=""
    for field in "DESCRIPTION=A link of the bench" "HREF=https://example.org/bench?a=1" "ID_AUTHOR=" "ID_FORUM=1"; do
        link_body+="--$boundary\r\nContent-Disposition: form-data; name=\\\"${field%%=*}\\\"\r\n\r\n${field#*=}\r\n"
    done
    link_body+="--$boundary\r\nContent-Disposition: form-data; name=\\\"FILENAME\\\"; filename=\\\"\\\"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n--$boundary--\r\n"
    cat >"$work/post-link.lua" <<LUA
wrk.method = "POST"
wrk.body = "$link_body"
wrk.headers["Content-Type"] = "multipart/form-data; boundary=$boundary"
wrk.headers["Authorization"] = "${auth#Authorization: }"
LUA
    count_links() {
        if [[ $engine == sqlite ]]; then sqlite3 "$site/forum.db" "SELECT COUNT(*) FROM ROOM_LINK WHERE ID_ROOM = 2;"
        else psql -X -At "$connect" -c "SELECT COUNT(*) FROM ROOM_LINK WHERE ID_ROOM = 2;"; fi
    }
    for clients in $(wanted posts && echo 1 8); do
        before="$(count_links)"
        wrk_run "$clients" "http://127.0.0.1:$port/forum?QUERY=FORUM_LINK_NEW&TRAITEMENT=YES&ID_ROOM=2" -s "$work/post-link.lua"
        stored="$(( $(count_links) - before ))"
        posts="$(awk -v s="$stored" -v d="$seconds" 'BEGIN { printf "%.1f", s / d }')"
        bare="$("$replay" post-link "$connect" 2 "$clients" "$seconds" | awk '{print $1}')"
        printf '%-10s %-34s %11s %11s %10s %12s %7s\n' "$engine" "link post, $clients clients (stored/s)" "$posts" \
            "bare $bare" "$(ratio "$posts" "$bare")" "" "" | tee -a "$table" >&2
    done

    for pid in "${pids[@]: -2}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    if [[ $engine == postgresql ]]; then pg_stop >/dev/null 2>&1 || true; pg_started=; fi
done

echo
echo "wrk: $threads threads, $concurrency connections (one for 'ms one'), $duration a measure, loopback"
echo "rate x: the page's requests per second over nginx's for the same bytes"
echo "ms one/ref: one request at a time, over the page's own statements replayed on one connection"
echo "frameset member/guest: member req/s, guest req/s, rate x = member over guest; CPU us per page of the"
echo "  server, member/guest, and the guest's over the member's (1.00: a member's page costs what a guest's does)"
echo "post: threads (links) stored per second over HTTP beside bare transactions of the same rows (rate x)"
cat "$table"
