#!/usr/bin/env bash
# Parameter strings under a decimal-comma host locale: generate de_DE.UTF-8
# and run the locale test (it skips when the locale is missing, so this step
# makes sure it exists and that the test really ran).
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q --no-install-recommends locales ||
    { apt-get update -q && apt-get install -y -q --no-install-recommends locales; }
  if ! locale -a | grep -qi '^de_DE\.utf-\?8$'; then
    sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen
  fi
fi
locale -a | grep -qi '^de_DE\.utf-\?8$' || { echo "locale de_DE.UTF-8 is missing"; exit 1; }

for dir in ${QUARVELIN_PARAMS_BUILDS:-build build-asan}; do
  [ -x "$dir/test_params" ] || { echo "$dir/test_params is missing"; exit 1; }
  out=$("$dir/test_params" --gtest_filter='DecimalCommaLocale*' 2>&1) || { echo "$out"; exit 1; }
  echo "$out" | tail -n 3
  if echo "$out" | grep -q SKIPPED; then
    echo "the locale test was skipped in $dir"
    exit 1
  fi
done
