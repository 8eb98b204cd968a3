#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs the HTML converter's for a while.
#   run_fuzz.sh <clang++> <build folder> <seconds>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cxx="$1"; build="$2"; seconds="${3:-60}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target html_to_md_fuzz
work="$build/corpus"
rm -rf "$work"; mkdir -p "$work"
cp "$here"/corpus/html_to_md/* "$work"/
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/html_to_md_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work"
