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
ami_host: --bits '99999999999999999999': too large|--bits 99999999999999999999
ami_host: --bits '9223372036854775807': too large|--bits 9223372036854775807
ami_host: --samples-per-bit '9223372036854775807': too large|--samples-per-bit 9223372036854775807
ami_host: --block '9223372036854775807': too large|--block 9223372036854775807
ami_host: --bits 1000000000000 times --samples-per-bit 1000000000: too many samples|--bits 1000000000000 --samples-per-bit 1000000000
ami_host: --samples-per-bit 100000000000000000: too many samples for the built-in impulse of 64 bits|--bits 1 --samples-per-bit 100000000000000000
ami_host: --bit-time '0': must be a number of seconds above 0|--bit-time 0
ami_host: --bit-time '3e-11s': must be a number of seconds above 0|--bit-time 3e-11s
ami_host: --bit-time 'nan': must be a number of seconds above 0|--bit-time nan
ami_host: --block needs a value|--block
ami_host: unknown option --sample-per-bit|--sample-per-bit 16
ami_host: --params-file: cannot open $dir/none.txt: No such file or directory|--params-file $dir/none.txt
ami_host: --params-file: cannot read $dir: Is a directory|--params-file $dir
ami_host: one library at a time; $lib is a second one|$lib
CASES
refuses "ami_host: the library comes first, before --bits" --bits 8 "$lib"
# Empty file names, which the table cannot hold.
for option in --csv --impulse; do
  wanted="a file name"
  [ "$option" = --csv ] && wanted="a file name prefix"
  refuses "ami_host: $option '': must be $wanted" "$lib" "$option" ''
  grep -q '^usage: ami_host LIBRARY' "$dir/err" || report "no usage after the reason" "$lib $option ''"
done

# An impulse file that cannot be read is told apart from a readable one
# without samples.
refuses "ami_host: --impulse: cannot open $dir/none.txt: No such file or directory" \
  "$lib" --impulse "$dir/none.txt"
refuses "ami_host: --impulse: cannot read $dir: Is a directory" "$lib" --impulse "$dir"
refuses "ami_host: --impulse: no samples in $dir/empty.txt" "$lib" --impulse "$dir/empty.txt"

# Impulse samples are numbers separated by white space; the first thing that
# is not a finite number is named with its line.
while IFS='|' read -r message text; do
  printf '%b' "$text" >"$dir/impulse.txt"
  refuses "ami_host: --impulse: $dir/impulse.txt $message" "$lib" --impulse "$dir/impulse.txt"
done <<'CASES'
line 1: 'abc' is not a number|1 2 abc 3\n
line 1: '1,2,3' is not a number|1,2,3\n
line 4: 'nan' is not a finite number|0.5\n1\r\n\n  nan\n2\n
line 2: '1e999' is not a finite number|1\n1e999\n
CASES

# A CSV file that cannot be written ends the host with exit code 1, naming the
# file and the reason, and no line claims the files were written: one that
# cannot be created, and one whose writes fail (a full device).
run "$lib" --bits 64 --csv /no/such/dir/out
if [ "$rc" != 1 ] || grep -q '^csv' "$dir/out" ||
  [ "$(head -n 1 "$dir/err")" != "ami_host: --csv: cannot open /no/such/dir/out_impulse.csv: No such file or directory" ]; then
  report "expected the CSV file that cannot be opened named, exit 1" "$lib --bits 64 --csv /no/such/dir/out"
fi
if [ -c /dev/full ]; then
  ln -s /dev/full "$dir/full_impulse.csv"
  run "$lib" --bits 64 --csv "$dir/full"
  if [ "$rc" != 1 ] || grep -q '^csv' "$dir/out" ||
    [ "$(head -n 1 "$dir/err")" != "ami_host: --csv: cannot write $dir/full_impulse.csv: No space left on device" ]; then
    report "expected the CSV file that cannot be written named, exit 1" "$lib --bits 64 --csv $dir/full"
  fi
fi

# The library named by its bare file name, from its own folder, is that file;
# one that cannot be loaded is named, with exit code 1.
abs_host=$(cd "$(dirname "$host")" && pwd)/$(basename "$host")
(cd "$(dirname "$lib")" && "$abs_host" "$(basename "$lib")" --bits 64) >"$dir/out" 2>"$dir/err"
rc=$?
if [ "$rc" != 0 ] || [ "$(head -n 1 "$dir/out")" != "library          $(basename "$lib")" ]; then
  report "expected the library loaded from its folder by its file name, exit 0" "$(basename "$lib") --bits 64"
fi
run "$dir/none.so"
if [ "$rc" != 1 ] || [ -s "$dir/out" ] || ! head -n 1 "$dir/err" | grep -q "^ami_host: .*$dir/none.so"; then
  report "expected the library that cannot be loaded named, exit 1" "$dir/none.so"
fi

exit $fail
