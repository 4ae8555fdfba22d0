#!/usr/bin/env bash
# ThreadSanitizer: both model libraries and the threaded test that drives
# them from several threads at once, built alone in their own directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${QUARVELIN_TSAN_BUILD:-build-tsan}

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARVELIN_SANITIZE_THREAD=ON -DQUARVELIN_BUILD_BENCH=OFF
timeout 1200 cmake --build "$dir" -j "$(nproc)" --target test_ami_threads
# setarch -R: the sanitizer's fixed memory layout does not meet every
# kernel's address randomisation.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/tests/ami/tsan.supp \
  timeout 900 setarch "$(uname -m)" -R "$dir/test_ami_threads"
