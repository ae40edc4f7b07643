#!/usr/bin/env bash
# Runs a test program against a throw-away PostgreSQL server of its own,
# which the program may restart through the command in TOLVA_TEST_PG_RESTART
# without disturbing the tests that share the run's server.
#   own_postgres.sh PROGRAM [ARGS...]
#   own_postgres.sh restart DIR OWNER      (what TOLVA_TEST_PG_RESTART runs)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../../scripts/lib/postgres.sh
source "$here/../../scripts/lib/postgres.sh"

if [[ ${1:-} == restart ]]; then
    _TOLVA_PG_DIR=$2
    _TOLVA_PG_RUNAS=${3:-}
    pg_restart
    exit
fi

if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 && [[ -z ${TOLVA_PG_BIN:-} ]]; then
    if [[ ${TOLVA_REQUIRE_SERVICES:-} == 1 ]]; then echo "no PostgreSQL server installed" >&2; exit 1; fi
    echo "no PostgreSQL server installed: skipped" >&2
    exit 77
fi
unset TOLVA_TEST_PG
pg_start
trap pg_stop EXIT
export TOLVA_TEST_PG_RESTART="$here/own_postgres.sh restart $_TOLVA_PG_DIR $_TOLVA_PG_RUNAS"
"$@"
