#!/usr/bin/env bash
# Signed-in against guest on loopback: wrk against tolva-server for a trivial
# page and a static file, once as a guest, once with a login the server
# remembers, once with that login spelled anew on every request (the scheme's
# letter case, blanks, padding: one login, so one check), and once with the
# login cache off (a crypt check per request), all in one run. Each run is bounded (DURATION, default 5s); the server is
# started here and stopped on exit.
#
#   bench/load/run-logins.sh          uses build/server/tolva-server
#   TOLVA_SERVER=... DURATION=10s CONNECTIONS=64 THREADS=4 bench/load/run-logins.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib.sh
source "$here/lib.sh"
need_tools wrk curl python3 base64

work="$(mktemp -d /tmp/tolva-logins.XXXXXX)"
pid=
cleanup() {
    if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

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
    wait_for "http://127.0.0.1:$port/hello" || { cat "$work/tolva.log" >&2; exit 1; }
}

auth="Authorization: Basic $(printf 'bench:bench-pass' | base64)"
echo "wrk: $threads threads, $connections connections, $duration each, loopback"
start 300
measure 'page /hello, guest' "http://127.0.0.1:$port/hello"; guest_page="$rps"
measure 'page /hello, signed in' "http://127.0.0.1:$port/hello" -H "$auth"; member_page="$rps"
measure 'static file, guest' "http://127.0.0.1:$port/static.html"; guest_static="$rps"
measure 'static file, signed in' "http://127.0.0.1:$port/static.html" -H "$auth"; member_static="$rps"
encoded="${auth#Authorization: Basic }"
cat >"$work/spellings.lua" <<LUA
local encoded = "$encoded"
LUA
cat >>"$work/spellings.lua" <<'LUA'
local bare = encoded:gsub("=+$", "")
-- 4096 spellings: the scheme's 32 letter cases, 0-3 blanks before it, 1-4
-- after it, 0-3 at the end, with or without the padding.
local n = 0
request = function()
  n = n + 1
  local k, scheme = n, ""
  for i = 1, 5 do
    local c = ("basic"):sub(i, i)
    scheme = scheme .. (k % 2 == 1 and c:upper() or c)
    k = math.floor(k / 2)
  end
  local lead = string.rep(" ", k % 4); k = math.floor(k / 4)
  local gap = string.rep(" ", 1 + k % 4); k = math.floor(k / 4)
  local tail = string.rep(" ", k % 4); k = math.floor(k / 4)
  local body = k % 2 == 0 and encoded or bare
  wrk.headers["Authorization"] = lead .. scheme .. gap .. body .. tail
  return wrk.format()
end
LUA
measure 'page /hello, signed in, respelled' "http://127.0.0.1:$port/hello" -s "$work/spellings.lua"; respelled_page="$rps"
start 0
measure 'page /hello, signed in, no cache' "http://127.0.0.1:$port/hello" -H "$auth"; uncached_page="$rps"

echo
echo "page, signed in / guest:            $(ratio "$member_page" "$guest_page")"
echo "static file, signed in / guest:     $(ratio "$member_static" "$guest_static")"
echo "page, signed in, respelled / guest: $(ratio "$respelled_page" "$guest_page")"
echo "page, signed in, cache / no cache:  $(ratio "$member_page" "$uncached_page")"
