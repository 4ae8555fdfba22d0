#!/usr/bin/env bash
# Fuzz parse-then-lookup of parameter strings for about a minute with ASan and
# UBSan (libFuzzer). A crash, a leak, an input slower than the timeout or a
# wrong lookup fails the step; libFuzzer writes the input to build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${QUARVELIN_FUZZ_BUILD:-build-fuzz}
seconds=${QUARVELIN_FUZZ_SECONDS:-60}

if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  pkgs="clang libclang-rt-14-dev"
  apt-get install -y -q --no-install-recommends $pkgs ||
    { apt-get update -q && apt-get install -y -q --no-install-recommends $pkgs; }
fi

CC=clang CXX=clang++ cmake -S tools/fuzz -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" -j "$(nproc)"

# New inputs go to a scratch corpus; the committed seeds stay as they are.
mkdir -p "$dir/corpus"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
timeout $((seconds + 120)) "$dir/param_fuzz" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -dict=tools/fuzz/params.dict -print_final_stats=1 -artifact_prefix="$dir/" \
  "$dir/corpus" tools/fuzz/corpus
