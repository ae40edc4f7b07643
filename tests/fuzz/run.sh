#!/bin/sh
# Builds the multipart fuzz target with clang in its own build folder and runs
# it for a bounded time over the committed seed corpus (new inputs it finds go
# to a scratch folder, not into the repository).
#   tests/fuzz/run.sh [seconds]      (default 60)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build-fuzz"
seconds="${1:-60}"

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTOLVA_FUZZ=ON -DTOLVA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target upload_multipart_fuzz -j"$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/tests/fuzz/upload_multipart_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 "$scratch" "$here/corpus"
