#pragma once

#include <string>

// What the header of a wave file says, for a check before a session: the program reads 16-bit
// integer and 32-bit float PCM wave files.
class CQvWaveFileCheck {
public:
    // False with a reason in GetProblem() when the file cannot be read as such a wave file.
    bool Check(const std::string& path);

    const std::string& GetProblem() const { return m_Problem; }
    int GetChannels() const { return m_Channels; }
    int GetSampleRate() const { return m_SampleRate; }
    int GetBitsPerSample() const { return m_BitsPerSample; }
    bool IsFloat() const { return m_bFloat; }
    double GetSeconds() const;

private:
    bool Fail(const std::string& problem);

    std::string m_Problem;
    int m_Channels = 0;
    int m_SampleRate = 0;
    int m_BitsPerSample = 0;
    bool m_bFloat = false;
    unsigned long m_DataBytes = 0;
};
