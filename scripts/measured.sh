#!/usr/bin/env bash
# Runs a command and writes how long it took and how much its processes computed (user and
# system time of every process it waited for, in core-seconds) into a file, as
# "12 s, 20 s of CPU"; exits with the command's status. Usage: measured.sh FILE COMMAND...
set -u
out=$1
shift
started=$SECONDS
"$@"
rc=$?
# `times` reports this shell's own children; in a pipeline it would run in a subshell.
times >"$out"
awk -v s=$((SECONDS - started)) 'NR == 2 {
    n = 0
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] }
    printf "%d s, %.0f s of CPU", s, n
  }' "$out" >"$out.new" && mv "$out.new" "$out"
exit $rc
