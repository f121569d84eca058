#!/usr/bin/env bash
# Installs what is missing, builds and starts ZAF. Without a display it rehearses the Stroop demo
# instead: a pilot run on Qt's offscreen platform with two screens and the simulated sound driver,
# which prints its table and where its files are, so a fresh machine shows that everything works.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zaf_install_deps
zaf_build "$ZAF_BUILD" RelWithDebInfo -- zaf
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    pilot="$ZAF_BUILD/pilot"
    rm -rf "$pilot"
    mkdir -p "$pilot"
    cp -r "$ZAF_ROOT/demos/Stroop" "$pilot/"
    echo "No display found: a pilot run of the Stroop demo, offscreen on two screens (about a minute)."
    QT_QPA_PLATFORM="offscreen:configfile=$ZAF_ROOT/tests/components/twoscreens.json" \
        exec "$ZAF_BUILD/src/app/zaf" --pilot --experiment "$pilot/Stroop" "$@"
else
    exec "$ZAF_BUILD/src/app/zaf" "$@"
fi
