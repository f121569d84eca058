/*
 * Replaces JACK's error and info message handlers and, when built with ALSA, ALSA's error handler
 * with functions that do nothing.
 */
#include "audio/drivers/qvsoundlibrarymessages.h"

#include <jack/jack.h>

#ifdef ZAF_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace {
void Dropped(const char*) {}
#ifdef ZAF_HAVE_ALSA
void DroppedAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif
} // namespace

void CQvSoundLibraryMessages::Silence() {
    jack_set_error_function(&Dropped);
    jack_set_info_function(&Dropped);
#ifdef ZAF_HAVE_ALSA
    snd_lib_error_set_handler(&DroppedAlsa);
#endif
}
