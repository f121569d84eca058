/*
 * Counts PortAudio users across the process under one lock. The first session names the JACK
 * client and calls Pa_Initialize, later sessions only add to the count, and the last one to go
 * calls Pa_Terminate.
 */
#include "audio/drivers/qvportaudiosession.h"

#include "foundation/qvlog.h"

#include <mutex>
#include <pa_jack.h>
#include <portaudio.h>

namespace {
std::mutex g_Lock;
int g_Holders = 0;
} // namespace

CQvPortAudioSession::CQvPortAudioSession() {
    std::lock_guard<std::mutex> guard(g_Lock);
    if (g_Holders == 0) {
        // The JACK client is opened by Pa_Initialize, so it must be named before.
        PaJack_SetClientName(kClientName);
        const PaError error = Pa_Initialize();
        if (error != paNoError) {
            LW("Pa_Initialize() = %s\n", Pa_GetErrorText(error));
            // A failed initialisation is not counted, so the next session tries again, and this
            // session's destructor does nothing.
            return;
        }
    }
    ++g_Holders;
    m_Ok = true;
}

CQvPortAudioSession::~CQvPortAudioSession() {
    if (!m_Ok)
        return;
    std::lock_guard<std::mutex> guard(g_Lock);
    if (--g_Holders == 0)
        Pa_Terminate();
}
