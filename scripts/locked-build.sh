#!/usr/bin/env bash
# Builds targets in a build folder while holding a machine-wide lock, so that several builds
# started at once run one after the other instead of fighting over the cores.
# usage: scripts/locked-build.sh BUILD_DIR [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"
shift
# Share compiled objects with clean clones of the tree in other folders (CI builds one).
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
exec flock /tmp/zaf-build.lock bash -c '
    root="$1"; dir="$2"; shift 2
    launcher=""
    command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $launcher >/dev/null
    if [ $# -gt 0 ]; then cmake --build "$dir" --parallel 2 --target "$@"; else cmake --build "$dir" --parallel 2; fi
' _ "$root" "$dir" "$@"
