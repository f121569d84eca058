#!/usr/bin/env bash
# Shared steps of run.sh and test.sh: install what is missing, configure and build.
set -euo pipefail

ZAF_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZAF_BUILD="${ZAF_BUILD:-$ZAF_ROOT/build}"
# Let ccache share results between clones of the tree in different folders (CI builds a fresh
# clone each time).
export CCACHE_BASEDIR="$ZAF_ROOT"
export CCACHE_NOHASHDIR=1

# Runs a command as root: directly when we are root (containers, lab VMs), through sudo
# otherwise. Environment variables the command needs are passed with `env`, which works the same
# both ways; sudo's own -E is not used because root has no sudo to give it to.
zaf_sudo() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

zaf_install_deps() {
    local wanted missing=()
    wanted=$(grep -vE '^\s*(#|$)' "$ZAF_ROOT/scripts/packages.txt")
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them as root, then run this script again:" >&2
        echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}"
    # jackd2 asks about real-time limits; answer it so the install never waits for a person.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | zaf_sudo debconf-set-selections
    zaf_sudo apt-get update -qq
    zaf_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# zaf_build DIR BUILD_TYPE [extra cmake args...] [-- targets...]
zaf_build() {
    local dir="$1" type="$2"
    shift 2
    local cmake_args=() targets=()
    while [ $# -gt 0 ]; do
        if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
        cmake_args+=("$1"); shift
    done
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S "$ZAF_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "${cmake_args[@]}" >/dev/null
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"
    else
        cmake --build "$dir" --parallel "$(nproc)"
    fi
}
