#!/usr/bin/env bash
# The program's start and close, as a user meets them: offscreen on two screens, the Stroop demo,
# the simulated sound driver. For each run it reports the time from process start to the sound
# stream running ("ASIO Loop Started" in the info file, which is written line by line), and from
# the close request (SIGTERM, which closes the way the window's Close does) to process exit.
# usage: bench/startup.sh [RUNS]     (ZAF_BUILD picks the build folder, default build/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
zaf="${ZAF_BUILD:-$root/build}/src/app/zaf"
runs="${1:-5}"
[ -x "$zaf" ] || { echo "build the program first: $zaf" >&2; exit 2; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
starts=() closes=()
for run in $(seq "$runs"); do
    home="$(mktemp -d)"
    cp -r "$root/demos/Stroop" "$home/Stroop"
    mkdir -p "$home/.config/Tessik Software" "$home/Documents"
    printf '[Audio]\nDriverName=ZAF Simulated Loopback\n[Flags]\nDemo_Files_Copied=1\n' \
        >"$home/.config/Tessik Software/ZAF.conf"
    t0=$(now_ms)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        QT_QPA_PLATFORM="offscreen:configfile=$root/tests/components/twoscreens.json" \
        "$zaf" --experiment "$home/Stroop" >/dev/null 2>&1 &
    pid=$!
    until grep -qs "ASIO Loop Started" "$home"/Documents/ZafDebugFiles/ZafInfo_*.txt; do
        sleep 0.002
        kill -0 "$pid" 2>/dev/null || { echo "zaf ended before its stream ran" >&2; exit 1; }
    done
    t1=$(now_ms)
    sleep 1
    t2=$(now_ms)
    kill -TERM "$pid"
    wait "$pid" || true
    t3=$(now_ms)
    starts+=($((t1 - t0)))
    closes+=($((t3 - t2)))
    echo "run $run: start to stream running $((t1 - t0)) ms, close request to exit $((t3 - t2)) ms"
    rm -rf "$home"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "median of $runs: start $(median "${starts[@]}") ms (target 1000), close $(median "${closes[@]}") ms (target 500)"
