#!/usr/bin/env python3
"""Builds a demo's "subject voice" file: a voice naming each trial's stimulus at the demo's
trial rhythm, for the simulated sound driver's input.

usage: place-words.py EXPERIMENT_TXT WORD_FOLDER OUTPUT_WAV

Each trial's word is WORD_FOLDER/<stimulus name in lower case>.wav (44100 Hz, mono, 16 bit).
The timing follows the default settings from the moment the file starts: the countdown
(six digits of 510 ms), then one trial every 2200 ms (the display period), each named 650 ms
after its onset. Breaks are not waited for: the voice goes straight on.
"""
import sys
import wave

RATE = 44100
COUNTDOWN_S = 6 * 0.510
PERIOD_S = 2.200
NAMING_LATENCY_S = 0.650
TAIL_S = 1.0


def stimulus_names(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    names = []
    for line in text.replace("\r\n", "\n").split("\n"):
        columns = line.split()
        if len(columns) >= 2:
            names.append(columns[1])
    return names


def read_samples(path):
    with wave.open(path, "rb") as w:
        assert w.getframerate() == RATE and w.getnchannels() == 1 and w.getsampwidth() == 2, path
        return w.readframes(w.getnframes())


def main():
    experiment, folder, output = sys.argv[1:4]
    names = stimulus_names(experiment)
    total = int((COUNTDOWN_S + len(names) * PERIOD_S + TAIL_S) * RATE)
    out = bytearray(2 * total)
    for i, name in enumerate(names):
        samples = read_samples("%s/%s.wav" % (folder, name.lower()))
        start = 2 * int((COUNTDOWN_S + i * PERIOD_S + NAMING_LATENCY_S) * RATE)
        out[start:start + len(samples)] = samples
    with wave.open(output, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(out[:2 * total]))
    print("wrote %s: %d trials, %.1f s" % (output, len(names), total / RATE))


if __name__ == "__main__":
    main()
