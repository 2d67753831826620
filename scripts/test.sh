#!/usr/bin/env bash
# Builds and runs every test: the Release tree with all tests, then the concurrency
# tests again under ThreadSanitizer in a tree of their own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_sources

build_tree "$top/build" all
(cd "$top/build" && ctest --output-on-failure)

build_tree "$top/build-tsan" velmarind_tests -DVELMARIND_SANITIZE_THREAD=ON
# TSan needs the classic address-space layout on kernels with high mmap entropy.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  setarch "$(uname -m)" -R "$top/build-tsan/tests/velmarind_tests" --gtest_filter='Concurrency.*'
