#!/usr/bin/env bash
# Installs what is missing, builds and starts ZAF. Without a display the program runs on Qt's
# offscreen platform for a short while and closes itself, so a fresh machine shows that it works.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zaf_install_deps
zaf_build "$ZAF_BUILD" RelWithDebInfo -- zaf
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running ZAF offscreen for 5 seconds."
    QT_QPA_PLATFORM=offscreen "$ZAF_BUILD/src/app/zaf" --quit-after 5000 "$@"
else
    exec "$ZAF_BUILD/src/app/zaf" "$@"
fi
