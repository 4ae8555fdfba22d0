#!/usr/bin/env bash
# Checks a built model library the way a host sees it: exactly the three
# IBIS-AMI entry points exported, no dependency beyond the C library, and no
# C++ symbol left to bind to anything else in the host process.
set -euo pipefail
lib=$1
fail=0

exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ {print $3}' | sort | tr '\n' ' ')
if [ "$exports" != "AMI_Close AMI_GetWave AMI_Init " ]; then
  echo "exported symbols: $exports (expected AMI_Close AMI_GetWave AMI_Init)"
  fail=1
fi

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
for n in $needed; do
  case "$n" in
    libc.so.*|libm.so.*|ld-linux-x86-64.so.*) ;;
    *) echo "unexpected dependency: $n"; fail=1 ;;
  esac
done

undefined_cxx=$(nm -D --undefined-only "$lib" | awk '$1 == "U" {print $2}' | grep -E '^_Z' || true)
if [ -n "$undefined_cxx" ]; then
  echo "C++ symbols resolved from outside the library:"; echo "$undefined_cxx"
  fail=1
fi

[ $fail = 0 ] && echo "$(basename "$lib"): exports [$exports], needs [$needed]"
exit $fail
