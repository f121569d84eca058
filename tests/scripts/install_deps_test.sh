#!/usr/bin/env bash
# Runs zaf_install_deps with apt-get, dpkg-query, debconf-set-selections, sudo and id replaced by
# recording stand-ins, and checks the exact commands the install step would have run: as root
# (no sudo), as a user with sudo, and as a user without sudo.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A tree of our own: the real common.sh beside a package list with one installed and two missing
# packages.
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$root/scripts/common.sh" "$work/tree/scripts/"
printf '# comment\npkg-present\n\npkg-missing-a\npkg-missing-b\n' >"$work/tree/scripts/packages.txt"

# Tools the script needs from the system; nothing else is on PATH, so a missing sudo is really
# missing.
for tool in bash grep dirname cat env; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done

stub() { # stub NAME BODY
    printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}
stub dpkg-query 'if [ "${@: -1}" = pkg-present ]; then printf "install ok installed"; else exit 1; fi'
stub apt-get 'echo "apt-get $* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-unset} uid=${FAKE_UID}" >>"$LOG"'
stub debconf-set-selections 'echo "debconf-set-selections $(cat) uid=${FAKE_UID}" >>"$LOG"'
# sudo runs its command as "root", as the real one would.
stub sudo 'echo "sudo $*" >>"$LOG"; FAKE_UID=0 exec "$@"'
stub id '[ "$1" = -u ] && echo "$FAKE_UID"'

run_case() { # run_case NAME UID WITH_SUDO EXPECTED_RC EXPECTED_LOG
    local name="$1" uid="$2" with_sudo="$3" want_rc="$4" want="$5" rc
    [ "$with_sudo" = yes ] || mv "$work/bin/sudo" "$work/bin/sudo.off"
    : >"$work/log"
    env -i PATH="$work/bin" LOG="$work/log" FAKE_UID="$uid" \
        bash -c 'source "$1/scripts/common.sh"; zaf_install_deps' _ "$work/tree" \
        >"$work/out" 2>&1
    rc=$?
    [ "$with_sudo" = yes ] || mv "$work/bin/sudo.off" "$work/bin/sudo"
    if [ "$rc" != "$want_rc" ] || [ "$(cat "$work/log")" != "$want" ]; then
        echo "FAIL: $name (exit $rc, expected $want_rc)"
        echo "--- commands run:"; cat "$work/log"
        echo "--- expected:"; echo "$want"
        echo "--- output:"; cat "$work/out"
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
    cp "$work/out" "$work/out.$name"
}

install='install -y -qq --no-install-recommends pkg-missing-a pkg-missing-b'

run_case root 0 no 0 "debconf-set-selections jackd2 jackd/tweak_rt_limits boolean false uid=0
apt-get update -qq DEBIAN_FRONTEND=unset uid=0
apt-get $install DEBIAN_FRONTEND=noninteractive uid=0"

run_case user-with-sudo 1000 yes 0 "sudo debconf-set-selections
debconf-set-selections jackd2 jackd/tweak_rt_limits boolean false uid=0
sudo apt-get update -qq
apt-get update -qq DEBIAN_FRONTEND=unset uid=0
sudo env DEBIAN_FRONTEND=noninteractive apt-get $install
apt-get $install DEBIAN_FRONTEND=noninteractive uid=0"

run_case user-without-sudo 1000 no 1 ""
if ! grep -q "apt-get update && apt-get install -y --no-install-recommends pkg-missing-a pkg-missing-b" \
    "$work/out.user-without-sudo"; then
    echo "FAIL: user-without-sudo does not say which command to run as root"
    cat "$work/out.user-without-sudo"
    failures=$((failures + 1))
fi

# Nothing missing: nothing runs, whoever we are.
printf 'pkg-present\n' >"$work/tree/scripts/packages.txt"
run_case nothing-missing 1000 no 0 ""

exit $((failures > 0))
