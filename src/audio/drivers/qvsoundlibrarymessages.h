#pragma once

// The sound libraries print messages of their own on standard error: ALSA while PortAudio
// probes cards that are not there, JACK while it looks for a server. They say nothing about the
// driver that is used, so programs keep them off the terminal unless asked to show them.
class CQvSoundLibraryMessages {
public:
    // From now on ALSA's and JACK's own messages are dropped.
    static void Silence();
};
