#!/usr/bin/env bash
# Runs the formatter check and the linters, then every test suite; the exit status is
# non-zero when any of them failed.
#
# The desktop suites and the browser suites wait on the program, the engines and timers
# far more than they compute: while they run, the two jobs that only compute (the native
# lint, and the Windows edition's cross-build with its wine prefixes) run beside them at the lowest CPU priority,
# so that they take the cores the suites leave idle and never the suites' own share. Each
# background job's output is printed whole when it is waited for.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
status=0
# Each section says how long it took, and how much of that its processes computed (user
# and system time, in core-seconds): the whole run must stay well under CI's limit, and a
# section that mostly waits is where the background work goes (scripts/measured.sh).
section() {
  local name=$1; shift
  local took result=passed
  took=$(mktemp)
  echo "== $name"
  if ! bash scripts/measured.sh "$took" "$@"; then
    result=FAILED
    status=1
  fi
  echo "== $name: $result ($(cat "$took"))"
  rm -f "$took"
}

# A section started in the background (`background NAME COMMAND...`) and the wait for it
# (`finish NAME`), which prints its output and its times as `section` does.
declare -A bg_pid bg_log bg_started
background() {
  local name=$1; shift
  bg_log[$name]=$(mktemp)
  bg_started[$name]=$SECONDS
  echo "== $name: started in the background"
  # A session of its own, so that an interrupted run can end the job with its children. Where
  # the kernel groups the CPU by session (autogroup), a new session would take an equal
  # share whatever its processes' nice: the session's group is set to the lowest priority too.
  # shellcheck disable=SC2016
  setsid bash -c '{ echo 19 >/proc/self/autogroup; } 2>/dev/null; exec nice -n 19 "$@"' _ \
    bash scripts/measured.sh "${bg_log[$name]}.time" "$@" >"${bg_log[$name]}" 2>&1 &
  bg_pid[$name]=$!
}
finish() {
  local name=$1 rc=0
  wait "${bg_pid[$name]}" || rc=$?
  unset "bg_pid[$name]"
  echo "== $name (output of the background run)"
  cat "${bg_log[$name]}"
  local took
  took="$(cat "${bg_log[$name]}.time" 2>/dev/null || echo "?"), in the background; waited for $((SECONDS - bg_started[$name])) s after its start"
  rm -f "${bg_log[$name]}" "${bg_log[$name]}.time"
  if [ "$rc" -ne 0 ]; then
    echo "== $name: FAILED ($took)"
    status=1
  else
    echo "== $name: passed ($took)"
  fi
}
# An interrupted run leaves no background job behind.
trap 'for pid in "${bg_pid[@]}"; do kill -- "-$pid" 2>/dev/null; done' EXIT

section "lint: front end and python" bash scripts/lint.sh frontend python
background "lint: native" bash scripts/lint.sh native
background "windows build" bash scripts/test-windows.sh prepare
section "native tests" bash scripts/test-native.sh
if [ -f frontend/package.json ]; then
  section "front-end tests" bash scripts/test-frontend.sh
fi
finish "windows build"
section "windows tests" bash scripts/test-windows.sh
finish "lint: native"
exit $status
