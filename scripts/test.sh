#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest; then runs the
# engine suites again under the address and undefined-behaviour sanitizers, and the threading
# suites under the thread sanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zaf_install_deps

export QT_QPA_PLATFORM=offscreen
# Tests write their settings, documents and debug files into temporary folders of their own;
# this keeps anything that slips through out of the user's home.
export ZAF_TEST_HOME="$(mktemp -d)"
trap 'rm -rf "$ZAF_TEST_HOME"' EXIT

echo "== build (RelWithDebInfo)"
zaf_build "$ZAF_BUILD" RelWithDebInfo
echo "== tests"
(cd "$ZAF_BUILD" && ctest --output-on-failure --timeout 300 -j2)

if [ "${ZAF_SKIP_SANITIZERS:-0}" != "1" ]; then
    echo "== address + undefined behaviour sanitizers (engine suites)"
    zaf_build "$ZAF_ROOT/build-asan" Debug -DZAF_SANITIZE=address -- zaf_engine_tests
    (cd "$ZAF_ROOT/build-asan" && ctest --output-on-failure --timeout 600 -L engine)

    echo "== thread sanitizer (threading suites)"
    zaf_build "$ZAF_ROOT/build-tsan" Debug -DZAF_SANITIZE=thread -- zaf_tsan_tests
    (cd "$ZAF_ROOT/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --output-on-failure --timeout 600 -L tsan)

    echo "== fuzz targets: each over its corpus, then a few seconds of fuzzing (clang, libFuzzer)"
    bash "$ZAF_ROOT/scripts/fuzz.sh" --ci
fi
