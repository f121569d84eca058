#!/usr/bin/env bash
# Makes the labelled corpus of the speech-onset benchmark in FOLDER (default: build/onset-corpus):
# every word of words.tsv spoken by espeak-ng in two voices at two rates, resampled by sox to
# 44.1 kHz mono 32-bit float (raw, native byte order), and 60 s of pink and of brown noise.
# corpus.tsv lists each word's file, language, class, word, voice, rate and its true onset: the
# first sample espeak-ng did not leave at exactly zero (espeak-ng writes digital silence before a
# word), doubled by the exact 2:1 resampling, whose linear-phase filter keeps the timing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/../../build/onset-corpus}"
for tool in espeak-ng sox python3; do
    command -v "$tool" >/dev/null || { echo "makecorpus.sh: $tool is missing (scripts/packages.txt)" >&2; exit 1; }
done
mkdir -p "$out/words"
list="$out/corpus.tsv.part"
: >"$list"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
n=0
while IFS=$'\t' read -r lang class word; do
    case "$lang" in ''|'#'*) continue ;; esac
    for variant in m3 f2; do
        for rate in 140 200; do
            n=$((n + 1))
            name=$(printf '%04d_%s_%s_%s_%d' "$n" "$lang" "$class" "$variant" "$rate")
            espeak-ng -v "$lang+$variant" -s "$rate" -w "$tmp/w.wav" "$word"
            [ "$(soxi -r "$tmp/w.wav")" = 22050 ] || { echo "makecorpus.sh: espeak-ng no longer writes 22.05 kHz" >&2; exit 1; }
            first=$(python3 - "$tmp/w.wav" <<'PY'
import sys, wave, array
f = wave.open(sys.argv[1])
d = array.array('h', f.readframes(f.getnframes()))
print(next((i for i, x in enumerate(d) if x != 0), -1))
PY
)
            [ "$first" -ge 0 ] || continue
            # 1102 samples (50 ms) of digital silence in front so the resampler's ringing stays inside the file.
            sox "$tmp/w.wav" -r 44100 -e floating-point -b 32 -t raw "$out/words/$name.f32" pad 1102s 0 rate -v 44100
            printf '%s\t%s\t%s\t%s\t%s\t%d\t%d\n' "words/$name.f32" "$lang" "$class" "$word" "$variant" "$rate" \
                $(( (first + 1102) * 2 )) >>"$list"
        done
    done
done <"$here/words.tsv"
for colour in pink brown; do
    # -R: the same noise on every machine and every run, so two runs of the benchmark compare.
    sox -R -n -r 44100 -e floating-point -b 32 -t raw "$out/$colour.f32" synth 60 "${colour}noise" norm -20
done
mv "$list" "$out/corpus.tsv"
echo "makecorpus.sh: $(wc -l <"$out/corpus.tsv") words in $out"
