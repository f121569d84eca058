#!/usr/bin/env bash
# Makes the corpus (once) and runs the speech-onset benchmark on it.
# Usage: bench/onset/run.sh [BUILD_FOLDER] [extra bench_onset arguments...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build}"
shift || true
corpus="$build/onset-corpus"
[ -f "$corpus/corpus.tsv" ] || "$here/makecorpus.sh" "$corpus"
exec "$build/bench/bench_onset" "$corpus" "$@"
