#!/usr/bin/env bash
# Clang: both model libraries and the example host built with clang++ (the
# project's warnings are errors for it too), the libraries' exports and
# dependencies checked, and the example host run on each.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${QUARVELIN_CLANG_BUILD:-build-clang}

if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q --no-install-recommends clang ||
    { apt-get update -q && apt-get install -y -q --no-install-recommends clang; }
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUARVELIN_BUILD_TESTS=OFF -DQUARVELIN_BUILD_BENCH=OFF
timeout 900 cmake --build "$dir" -j "$(nproc)" --target Ornavel_x64 Pessadin_x64 ami_host

for lib in Ornavel_x64 Pessadin_x64; do
  bash tests/ami/check_library.sh "$dir/$lib.so"
  echo "-- example host on $lib"
  "$dir/ami_host" "$dir/$lib.so"
done
