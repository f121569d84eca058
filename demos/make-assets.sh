#!/usr/bin/env bash
# Makes the pictures and sounds of the demo experiments. The output is committed, so building ZAF
# never needs these tools; run this again only after changing a demo.
# Needs python3, espeak-ng and sox.
#
#   Stroop/Multimedia/<colour>.wav          prepared sounds of the recording trials
#   PictureNaming/Multimedia/<name>.png     the pictures
#   PictureNaming/Multimedia/<name>.wav     each picture's spoken name (its prepared sound)
#   <demo>/SubjectVoice.wav                 a voice naming the stimuli at the trial rhythm
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# speak VOICE WORD OUTPUT: a spoken word, 16-bit mono at 44100 Hz, without leading or trailing
# silence, peak at -3 dB. No dither, so the files come out the same on every run.
speak() {
    espeak-ng -v "$1" -s 150 -w "$work/raw.wav" "$2"
    sox -D "$work/raw.wav" -r 44100 -c 1 -b 16 "$3" \
        silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse gain -n -3
}

# The prepared sounds are one voice, the subject another, so an exchange is easy to hear.
prepared_voice=en-gb
subject_voice=en-us+f3

for colour in red green blue yellow; do
    speak "$prepared_voice" "$colour" "$here/Stroop/Multimedia/$colour.wav"
done

python3 "$here/draw-pictures.py" "$here/PictureNaming/Multimedia"
for name in sun house tree fish star car; do
    speak "$prepared_voice" "$name" "$here/PictureNaming/Multimedia/$name.wav"
done

mkdir -p "$work/subject"
for word in red green blue yellow sun house tree fish star car; do
    speak "$subject_voice" "$word" "$work/subject/$word.wav"
done
for demo in Stroop PictureNaming; do
    python3 "$here/place-words.py" "$here/$demo/Experiment.txt" "$work/subject" \
        "$here/$demo/SubjectVoice.wav"
done
