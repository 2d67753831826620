#!/usr/bin/env bash
# The Windows tree's own tests (our gtest suites, cross-built), each run under Wine as
# CTest lists them, in the Windows root (wine-session.sh).
# Usage: run-windows-tree-tests.sh WINDOWS_BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"
start_wine_session
in_wine "cd '$build' && ctest --output-on-failure"
