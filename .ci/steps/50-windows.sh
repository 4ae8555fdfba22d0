#!/usr/bin/env bash
# Windows DLLs: cross-build both libraries with mingw-w64, check their export
# and import tables, then load them under wine with the host-style test program
# and compare the receive library's default-settings responses with the Linux
# build's.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
jobs=$(nproc)
native=${QUARVELIN_NATIVE_BUILD:-build}   # the release build of .ci/run: Linux reference
win=${QUARVELIN_WIN_BUILD:-build-win}

if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  pkgs="g++-mingw-w64-x86-64-posix wine wine64"
  apt-get install -y -q --no-install-recommends $pkgs ||
    { apt-get update -q && apt-get install -y -q --no-install-recommends $pkgs; }
fi

echo "-- cross-build in $win"
cmake -S . -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DQUARVELIN_BUILD_TESTS=OFF -DQUARVELIN_BUILD_BENCH=OFF
timeout 1500 cmake --build "$win" -j "$jobs"

# Exactly the three entry points, undecorated, and only Windows system DLLs
# imported (no MinGW runtime DLL beside the models or the example host).
objdump=x86_64-w64-mingw32-objdump
system_dlls='^(kernel32|msvcrt|user32|advapi32|ntdll|ws2_32|shell32|ole32|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
for dll in Ornavel_x64.dll Pessadin_x64.dll ami_host.exe; do
  table=$("$objdump" -p "$win/$dll")
  exports=$(printf '%s\n' "$table" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\]/ && NR > 1 {print $NF}' | sort | tr '\n' ' ')
  imports=$(printf '%s\n' "$table" | awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' ')
  echo "$dll exports: $exports"
  echo "$dll imports: $imports"
  if [ "$dll" != ami_host.exe ] && [ "$exports" != "AMI_Close AMI_GetWave AMI_Init " ]; then
    echo "FAIL: $dll must export exactly AMI_Init, AMI_GetWave, AMI_Close" >&2
    status=1
  fi
  for imp in $imports; do
    if ! printf '%s\n' "$imp" | tr 'A-Z' 'a-z' | grep -Eq "$system_dlls"; then
      echo "FAIL: $dll imports $imp, which is not a Windows system DLL" >&2
      status=1
    fi
  done
done
[ "$status" = 0 ]

echo "-- Linux reference responses"
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release
timeout 1500 cmake --build "$native" -j "$jobs" --target ami_dll_test
"$native/ami_dll_test" --ornavel "$native/Ornavel_x64.so" --pessadin "$native/Pessadin_x64.so" \
  --write-reference "$win/ornavel_reference.txt"

echo "-- wine tests"
wine=$(command -v wine || echo /usr/lib/wine/wine64)
export WINEPREFIX="$(cd "$win" && pwd)/wineprefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko install prompts, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  start=$(date +%s)
  timeout 300 wineboot --init
  timeout 120 wineserver -w
  echo "wine prefix created in $(($(date +%s) - start)) s"
fi
# A process that dies under wine (of a stack overflow, say) can still end
# with exit code 0: the run counts only when its last line is the summary.
# It takes about a minute; each exit-in-flight run that hangs adds about two
# (a minute for it, one for a control run that hangs too), at most six per
# library.
(cd "$win" && timeout 2700 "$wine" ami_dll_test.exe --ornavel Ornavel_x64.dll \
  --pessadin Pessadin_x64.dll --reference ornavel_reference.txt) | tee "$win/ami_dll_test.log"
tail -n 1 "$win/ami_dll_test.log" | tr -d '\r' | grep -Eq '^[0-9]+ passed, 0 failed$' ||
  { echo "FAIL: ami_dll_test.exe ended without its summary" >&2; exit 1; }
for dll in Ornavel_x64.dll Pessadin_x64.dll; do
  echo "-- example host on $dll"
  (cd "$win" && timeout 300 "$wine" ami_host.exe "$dll")
done
