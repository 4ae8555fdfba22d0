#!/usr/bin/env bash
# The example host's command line: --help and -h print the options on standard
# output and exit 0; a refused argument is named on standard error with exit
# code 2 and nothing on standard output (the library is never loaded).
set -uo pipefail
host=$1
lib=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
: >"$dir/empty.txt"
fail=0

run() { "$host" "$@" >"$dir/out" 2>"$dir/err"; rc=$?; }
report() {
  echo "FAIL: ami_host $2: $1 (exit $rc)"
  sed 's/^/  stdout: /' "$dir/out"
  sed 's/^/  stderr: /' "$dir/err"
  fail=1
}

for args in "--help" "-h" "$lib --help" "$lib --bits 8 -h"; do
  # shellcheck disable=SC2086
  run $args
  if [ "$rc" != 0 ] || [ -s "$dir/err" ] || ! grep -q -- '--samples-per-bit N  *samples per unit interval' "$dir/out"; then
    report "expected the options on standard output only, exit 0" "$args"
  fi
done

# refuses MESSAGE ARGS...: exit 2, MESSAGE as the first line of standard error.
refuses() {
  local message=$1
  shift
  run "$@"
  if [ "$rc" != 2 ] || [ -s "$dir/out" ] || [ "$(head -n 1 "$dir/err")" != "$message" ]; then
    report "expected \"$message\", exit 2" "$*"
  fi
}

# Arguments refused before anything runs: the usage follows the reason.
while IFS='|' read -r message args; do
  # shellcheck disable=SC2086
  refuses "$message" "$lib" $args
  grep -q '^usage: ami_host LIBRARY' "$dir/err" || report "no usage after the reason" "$lib $args"
done <<CASES
ami_host: --samples-per-bit '0': must be a whole number above 0|--samples-per-bit 0
ami_host: --block '0': must be a whole number above 0|--block 0
ami_host: --bits '0': must be a whole number above 0|--bits 0
ami_host: --bits 'abc': must be a whole number above 0|--bits abc
ami_host: --bits '12x': must be a whole number above 0|--bits 12x
ami_host: --bits '-3': must be a whole number above 0|--bits -3
ami_host: --bits '99999999999999999999': must be a whole number above 0|--bits 99999999999999999999
ami_host: --bit-time '0': must be a number of seconds above 0|--bit-time 0
ami_host: --bit-time '3e-11s': must be a number of seconds above 0|--bit-time 3e-11s
ami_host: --bit-time 'nan': must be a number of seconds above 0|--bit-time nan
ami_host: --block needs a value|--block
ami_host: unknown option --sample-per-bit|--sample-per-bit 16
ami_host: --params-file: cannot open $dir/none.txt: No such file or directory|--params-file $dir/none.txt
ami_host: --params-file: cannot read $dir: Is a directory|--params-file $dir
CASES
refuses "ami_host: the library comes first, before --bits" --bits 8 "$lib"

# An impulse file that cannot be read is told apart from a readable one
# without samples.
refuses "ami_host: --impulse: cannot open $dir/none.txt: No such file or directory" \
  "$lib" --impulse "$dir/none.txt"
refuses "ami_host: --impulse: cannot read $dir: Is a directory" "$lib" --impulse "$dir"
refuses "no samples in $dir/empty.txt" "$lib" --impulse "$dir/empty.txt"

exit $fail
