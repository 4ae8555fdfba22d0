#!/usr/bin/env bash
# Leak check: 200 consecutive simulations (AMI_Init, AMI_GetWave, AMI_Close)
# against each release library under valgrind, and load/unload cycles. The
# sanitizer build runs the same tests under LeakSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v valgrind >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends valgrind
  else
    echo "valgrind is not installed"; exit 1
  fi
fi

[ -x build/test_ornavel ] && [ -x build/test_pessadin ] && [ -x build/test_ami_threads ] ||
  bash tools/build-and-test.sh build

for t in test_pessadin test_ornavel; do
  echo "== valgrind $t"
  timeout 900 valgrind --quiet --leak-check=full --error-exitcode=1 \
    "build/$t" --gtest_filter='*RepeatedSimulationsLeakNothing*:*BadHostInput*:*CloseFrees*'
done

# Load, simulations left open on living and ended threads, unload: every
# cycle must give everything back.
echo "== valgrind test_ami_threads (load and unload cycles)"
timeout 900 valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --error-exitcode=1 build/test_ami_threads --gtest_filter='*Unload*'
