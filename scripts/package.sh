#!/usr/bin/env bash
# Builds the Debian package zaf_<version>_<arch>.deb from a clean release build: the programs
# (zaf and its four tools), the demos, the desktop entry, the icon and the user guide, with the
# package's dependencies computed from the binaries. Prints the package's path at the end.
#
# usage: scripts/package.sh
# ZAF_PACKAGE_BUILD=DIR builds in DIR (default: build-package/ in the tree; emptied first).
# Install the result with:  sudo apt install ./zaf_<version>_<arch>.deb
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zaf_install_deps

dir="${ZAF_PACKAGE_BUILD:-$ZAF_ROOT/build-package}"
# A clean build: nothing of an earlier configuration (prefix, build type, options) carries over.
rm -rf "$dir"
echo "== release build in $dir"
# The prefix the programs are built for is the one the package installs into.
zaf_build "$dir" Release -DCMAKE_INSTALL_PREFIX=/usr \
    -- zaf zaf-sim zaf-check-experiment zaf-devices zaf-latency zaf-onsets
echo "== package"
(cd "$dir" && cpack -G DEB --config CPackConfig.cmake >cpack.log 2>&1) || {
    cat "$dir/cpack.log" >&2
    echo "package.sh: CPack failed (its output is above)" >&2
    exit 1
}
deb="$(find "$dir" -maxdepth 1 -name 'zaf_*.deb' -newer "$dir/CPackConfig.cmake" | head -n 1)"
if [ -z "$deb" ]; then
    cat "$dir/cpack.log" >&2
    echo "package.sh: CPack made no package" >&2
    exit 1
fi
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
echo "$deb"
