#!/usr/bin/env bash
# Builds and runs every test, in these trees:
#   build        Release: all tests, the benchmarks and tools are built too
#   build-portable  the portable tarball's binaries (codecs linked in statically)
#   build-arm64, build-arm64-portable  the same two for arm64, cross-built; their tests
#                run here through qemu and in arm64 Debian roots
#   build-tsan   ThreadSanitizer: the concurrency tests, the knob's background decoding,
#                velmarind-gate's pipes, and the LV2 and CLAP editions' state beside their
#                audio thread
#   build-asan   clang with AddressSanitizer, UndefinedBehaviorSanitizer and leak
#                checks: the whole suite again, the saved-state fuzzer and the LV2 and CLAP fuzzers
#   build-windows  the Windows x64 edition, cross-built with MinGW-w64 in a Debian 13 root;
#                its tests run under that root's Wine (the Release tree's Windows.* tests)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prepare_sources

build_tree "$top/build" all
build_portable_tree # the package tests check its tarball
# The arm64 trees, whose gate, package and tarball the Release tree's tests check.
ensure_arm64_packages
build_arm64_trees

# The sanitizer trees and then the Windows tree build beside the Release tree's tests, at
# a lower priority: most of those tests keep one core busy (emulated arm64 programs,
# lintian, the Debian roots), and on a new machine the builds take about half an hour of
# both cores. Once the Windows tree is built, its tests (the Release tree's, labelled
# "windows": Wine in its own root) run there too, beside the last of the Release tests.
# It all runs in a session of its own, so that it can be stopped whole if the tests fail.
sanitizer_log="$top/build-sanitizers.log"
windows_log="$top/build-windows-tests.log"
nice -n 10 setsid bash -c 'source "$1/scripts/common.sh" && build_sanitizer_trees && build_windows_tree &&
  { cd "$1/build" && ctest --output-on-failure --label-regex windows >"$2" 2>&1 || { echo windows-tests-failed; exit 0; }; }' \
  _ "$top" "$windows_log" >"$sanitizer_log" 2>&1 &
sanitizer_builds=$!
trap 'kill -- "-$sanitizer_builds" 2>/dev/null || true' EXIT
(cd "$top/build" && ctest --output-on-failure --label-exclude windows)
if ! wait "$sanitizer_builds"; then
  tail -n 80 "$sanitizer_log"
  echo "error: the sanitizer or Windows trees did not build (the whole log: $sanitizer_log)" >&2
  exit 1
fi
trap - EXIT
echo "sanitizer and Windows trees built (log: $sanitizer_log)"
cat "$windows_log"
if grep -qx windows-tests-failed "$sanitizer_log"; then
  echo "error: the Windows tests failed" >&2
  exit 1
fi

# TSan needs the classic address-space layout on kernels with high mmap entropy.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tests/sanitizers/tsan.supp"
# velmarind-gate reads and writes pipes on threads of their own (its children inherit
# these options, so a race there fails the pipeline tests).
setarch "$(uname -m)" -R "$top/build-tsan/tests/velmarind_tests" --gtest_filter='Concurrency.*:GateStreams.*'
# The knob's frames are decoded on a thread of their own while the editor is open.
setarch "$(uname -m)" -R xvfb-run -a -s "-screen 0 1920x1080x24" \
  "$top/build-tsan/tests/velmarind_gui_tests" --gtest_filter='Knob.*'
# A host may save the LV2 state on one thread while another runs the plug-in.
setarch "$(uname -m)" -R "$top/build-tsan/tests/velmarind_lv2_tests" --gtest_filter='Lv2Plugin.SavesBesideRun'
# ... and a CLAP host may load and save the state and read the parameters beside process(),
# while the user works the editor on the main thread.
setarch "$(uname -m)" -R xvfb-run -a -s "-screen 0 1920x1080x24" "$top/build-tsan/tests/velmarind_clap_tests" \
  --gtest_filter='ClapPlugin.StateAndParametersBesideProcess:Editions/ClapUi.EditorMovesBesideProcess/Stereo'
unset TSAN_OPTIONS

(
  cd "$top/build-asan"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export LSAN_OPTIONS="suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$top/tests/sanitizers/ubsan.supp"
  # Each fuzzer runs for a set time, so the three run at once.
  ctest --output-on-failure --parallel 3 --tests-regex '_fuzzer$'
  ctest --output-on-failure --exclude-regex '_fuzzer$'
)
