#!/usr/bin/env python3
"""How soon each faded-in word of the corpus can be heard over the noise at all.

For every word of the benchmark's rising (60 ms fade-in) conditions, the word alone is filtered
into the finder's five bands (4th-order Butterworth band-passes) and its power in 5 ms windows is
compared with the noise's mean power in the same band, at the benchmark's levels. It prints, by
condition and class, the share of words that stand at the noise's level (0 dB) in some band by
10 ms and by 20 ms after their true onset (the end of the first such window: the earliest a look
at the recording can see it), and the median of that time. Before it, nothing in the recording
tells the word from the noise; an onset found earlier than that is followed back along the rise.

Usage: audibility.py CORPUS_FOLDER   (made by makecorpus.sh; needs python3-numpy, python3-scipy)
"""
import sys

try:
    import numpy as np
    from scipy import signal
except ImportError:
    sys.exit("audibility.py: needs numpy and scipy (apt-get install python3-numpy python3-scipy)")

RATE = 44100
BANDS = [(200, 500), (500, 1000), (1000, 3000), (3000, 6000), (6000, 10000)]
WORD_RMS = 0.1  # -20 dBFS, as in bench_onset
FADE = 0.060
WINDOW = 0.005
CONDITIONS = [("pink", 30), ("brown", 30), ("pink", 20), ("brown", 20)]
CLASSES = ["vl_fricative", "vd_fricative", "vl_plosive", "vd_plosive", "nasal", "liquid_glide",
           "vowel"]


def main(root):
    filters = [signal.butter(4, band, btype="band", fs=RATE, output="sos") for band in BANDS]
    band_noise = {}
    for colour in ("pink", "brown"):
        x = np.fromfile(f"{root}/{colour}.f32", dtype=np.float32).astype(float)[: RATE * 20]
        x /= np.sqrt(np.mean(x**2))
        # Past the filters' first second, where they have settled.
        band_noise[colour] = np.array([np.mean(signal.sosfilt(f, x)[RATE:] ** 2) for f in filters])
    heard = {c: {k: [] for k in CLASSES} for c in CONDITIONS}
    window = int(WINDOW * RATE)
    fade = int(FADE * RATE)
    with open(f"{root}/corpus.tsv") as corpus:
        for line in corpus:
            path, _, kind, _, _, _, truth = line.rstrip("\n").split("\t")
            truth = int(truth)
            word = np.fromfile(f"{root}/{path}", dtype=np.float32).astype(float)
            tail = word[truth:]
            last = np.nonzero(np.abs(tail) > 1e-4)[0][-1]
            word *= WORD_RMS / np.sqrt(np.mean(tail[: last + 1] ** 2))
            k = np.arange(len(word)) - truth
            word *= np.clip(k / fade, 0.0, 1.0)
            power = [signal.sosfilt(f, word) ** 2 for f in filters]
            for colour, snr in CONDITIONS:
                noise = band_noise[colour] * (WORD_RMS * 10 ** (-snr / 20)) ** 2
                at = float("inf")
                for start in range(truth, truth + int(0.080 * RATE), RATE // 2000):
                    if any(np.mean(p[start : start + window]) >= n for p, n in zip(power, noise)):
                        at = (start - truth + window) * 1000.0 / RATE
                        break
                heard[(colour, snr)][kind].append(at)
    for (colour, snr), classes in heard.items():
        print(f"\n== {colour} {snr} dB gradual: the word at the noise's level in some band")
        print(f"{'class':13s}| by 10 ms | by 20 ms | median")
        for kind in CLASSES:
            t = np.array(classes[kind])
            if len(t) == 0:
                continue
            print(f"{kind:13s}| {100 * np.mean(t <= 10):6.1f} % | {100 * np.mean(t <= 20):6.1f} % |"
                  f" {np.median(t):5.1f} ms")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: audibility.py CORPUS_FOLDER")
    main(sys.argv[1])
