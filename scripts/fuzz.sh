#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang's libFuzzer and the address and undefined-behaviour
# sanitizers (build folder: build-fuzz, or ZAF_FUZZ_BUILD), then fuzzes each target for SECONDS
# (default 60) starting from its corpus, and prints a line per target: executions, coverage,
# corpus and what was found. New inputs go to build-fuzz/found/NAME, crashes and timeouts to
# build-fuzz/artifacts/; the corpus in the tree is changed only by hand.
#
#   scripts/fuzz.sh [SECONDS]   fuzz each target for SECONDS
#   scripts/fuzz.sh --ci        the fuzz tests (CTest): each target over its corpus plus 5 s
#
# Exit status 1 when a target crashed, leaked or timed out, 2 when clang or the build is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZAF_FUZZ_BUILD:-$root/build-fuzz}"
mode=run
seconds=60
case "${1:-}" in
    --ci) mode=ci ;;
    "") ;;
    *[!0-9]* | 0) echo "usage: scripts/fuzz.sh [SECONDS] | --ci" >&2; exit 2 ;;
    *) seconds="$1" ;;
esac

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
    echo "fuzz: clang is not installed (apt-get install clang); nothing fuzzed" >&2
    exit 2
fi

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
targets=(fuzz_stimulusdefinitions fuzz_triallist fuzz_wavereader fuzz_rtfreader fuzz_simscript)

# The machine-wide build lock: builds started at once take turns for the cores.
flock /tmp/zaf-build.lock bash -c '
    cmake -S "$1/fuzz" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${@:3}" >/dev/null
    cmake --build "$2" --parallel 2 --target zaf_fuzz_targets
' _ "$root" "$build" "${launcher[@]}"

export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp"
if [ "$mode" = ci ]; then
    exec ctest --test-dir "$build" --output-on-failure -L fuzz
fi

mkdir -p "$build/artifacts"
status=0
printf '%-26s %12s %8s %8s %10s  %s\n' target executions cov ft corpus result
for t in "${targets[@]}"; do
    found="$build/found/$t"
    mkdir -p "$found"
    log="$build/$t.log"
    result=ok
    if ! "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
        "$found" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
        result="FAILED: see $log and $build/artifacts/"
        status=1
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    done_line=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1)
    cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$done_line")
    ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$done_line")
    corp=$(sed -nE 's/.* corp: ([0-9]+\/[0-9]+[a-zA-Z]*).*/\1/p' <<<"$done_line")
    printf '%-26s %12s %8s %8s %10s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
done
exit $status
