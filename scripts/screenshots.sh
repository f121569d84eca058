#!/usr/bin/env bash
# Makes the pictures of docs/screenshots/ with the program itself: ZAF runs offscreen on two
# screens (experimenter 1920x1080, subject 1280x1024) with a fresh copy of the Stroop demo, as a
# pilot on the simulated sound driver, and saves the main window with its Tools menu, both
# screens during a word trial, the test manager list, the recording grid, the three recording
# oscilloscopes after the run's last capture, the settings panel and the driver panel; then the
# check of the speech onsets on the pilot's session log (zaf --check). The settings and documents
# are fresh too, so the pictures show the defaults whoever runs it.
#
# usage: scripts/screenshots.sh [FOLDER]    (default: docs/screenshots)
# ZAF_BIN=path/to/zaf takes that program instead of building one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

out="$(realpath -m "${1:-$ZAF_ROOT/docs/screenshots}")"
if [ -z "${ZAF_BIN:-}" ]; then
    zaf_install_deps
    zaf_build "$ZAF_BUILD" RelWithDebInfo -- zaf
    ZAF_BIN="$ZAF_BUILD/src/app/zaf"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$ZAF_ROOT/demos/Stroop" "$work/"
mkdir -p "$work/home/Documents" "$work/config" "$out"

echo "Taking the pictures (a pilot run of the Stroop demo, about a minute)..."
if ! env HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
        QT_QPA_PLATFORM="offscreen:configfile=$ZAF_ROOT/tests/components/twoscreens.json" \
        "$ZAF_BIN" --pilot --experiment "$work/Stroop" --screenshots "$out" \
        >"$work/zaf.log" 2>&1; then
    grep -v '^ALSA lib\|^Cannot connect\|jack server\|JackShm' "$work/zaf.log" | tail -30 >&2
    echo "screenshots.sh: the program did not take every picture (its output is above)" >&2
    exit 1
fi
grep '^screenshot: ' "$work/zaf.log"

logs=("$work"/Stroop/TestResults/Pilot/Run_*.csv)
if [ ! -f "${logs[0]}" ] || ! env HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
        QT_QPA_PLATFORM="offscreen:configfile=$ZAF_ROOT/tests/components/twoscreens.json" \
        "$ZAF_BIN" --check "${logs[0]}" --screenshots "$out" >"$work/check.log" 2>&1; then
    tail -30 "$work/check.log" >&2
    echo "screenshots.sh: the check of the pilot's speech onsets was not pictured" >&2
    exit 1
fi
grep '^screenshot: ' "$work/check.log"
echo "Pictures in $out"
