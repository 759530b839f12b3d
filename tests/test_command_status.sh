#!/usr/bin/env bash
# Runs the test command, scripts/test, with a stand-in for cmake first on
# PATH whose host-asan workflow reports one CTest test passed and one failed
# and then fails, as CTest does: the command must fail too, and end with the
# line that names where it stopped. Nothing is built. Should it go on after
# the failure, the stand-in ends it at its next workflow (the command runs
# in a process group of its own), so that the test fails at once rather
# than after the real static analysis.
#   test_command_status.sh <repository>
set -euo pipefail
repository=$1

stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
cat >"$stub/cmake" <<STUB
#!/bin/sh
failed="$stub/failed"
STUB
cat >>"$stub/cmake" <<'STUB'
if [ -e "$failed" ]; then
  echo "cmake stand-in: scripts/test went on after a workflow failed, to: cmake $*" >&2
  kill -KILL 0
fi
case "$*" in
  "--workflow --preset host-asan")
    echo "1/2 Test #1: PortTestRun ......................   Passed    0.13 sec"
    echo "2/2 Test #2: HangingCall ......................***Failed    1.52 sec"
    : >"$failed"
    exit 8 ;;
  "--workflow --preset "*)
    echo "1/1 Test #1: PortTestRun ......................   Passed    0.13 sec" ;;
  *) echo "cmake stand-in: not expected: cmake $*" >&2; exit 99 ;;
esac
STUB
chmod +x "$stub/cmake"

status=0
output=$(PATH="$stub:$PATH" setsid --wait "$repository/scripts/test" 2>&1) || status=$?
last_line=$(printf '%s\n' "$output" | tail -n 1)
expected="stopped in host-asan: 2 CTest tests passed, 1 failed"
# (Where no second osslsigncode could be had, the line goes on to say so.)
if [[ $status -eq 0 || ( $last_line != "$expected" &&
      $last_line != "$expected; the signing tests ran with the machine's osslsigncode only: "* ) ]]; then
  echo "scripts/test with a failing host-asan workflow must fail and end with the line below;"
  echo "it exited with $status and ended with: $last_line"
  echo "expected:       $expected"
  echo "--- its whole output:"
  printf '%s\n' "$output"
  exit 1
fi
echo "scripts/test failed with status $status and said: $last_line"
