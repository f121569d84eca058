#pragma once

// A sin²/cos² crossfade over N samples, produced one block at a time: the first source comes in
// as the second goes out. θ runs from 0 to π/2 over k = 0 … N − 1.
class CQvCrossfade {
public:
    explicit CQvCrossfade(int blockSize) : m_BlockSize(blockSize) {}

    void Start(int length) {
        m_Length = length;
        m_Remaining = length;
    }
    // Writes one block of destination[i] = sin²θ·first[i] + cos²θ·second[i] (nearest integer,
    // halves away from zero) and returns the samples of the fade still to come after it; once
    // that is negative nothing more is written. destination may be either source.
    int Mix(const int* first, const int* second, int* destination);

    int GetBlockSize() const { return m_BlockSize; }
    int GetLength() const { return m_Length; }
    int GetRemaining() const { return m_Remaining; }

private:
    int m_BlockSize;
    int m_Length = 0;
    int m_Remaining = 0;
};
