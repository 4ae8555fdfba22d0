#!/usr/bin/env bash
# Build both model libraries and the example host, then let the host drive
# each library through AMI_Init, AMI_GetWave and AMI_Close on its built-in
# channel, bit pattern and default parameters.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$dir" -j "$(nproc)" --target Ornavel_x64 Pessadin_x64 ami_host
"$dir/ami_host" "$dir/Ornavel_x64.so"
"$dir/ami_host" "$dir/Pessadin_x64.so"
