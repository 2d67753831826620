#!/usr/bin/env bash
# Runs test cases of an arm64 test program on this machine through qemu (registered for
# the run if it is not already), and fails unless some ran and all passed.
# Usage: gtest-under-qemu.sh PROGRAM GTEST_FILTER
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/aarch64-binfmt.sh"
trap aarch64_binfmt_off EXIT
aarch64_binfmt_on || exit 1
file -b "$1" | grep -q 'ARM aarch64' || { echo "FAIL: $1 is not an arm64 program" >&2; exit 1; }
output=$("$1" --gtest_filter="$2" 2>&1)
status=$?
echo "$output"
grep -q '^\[  PASSED  \] [1-9]' <<<"$output" || { echo "FAIL: no test case of '$2' passed" >&2; exit 1; }
exit $status
