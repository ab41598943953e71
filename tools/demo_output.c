/*
 * Whether there is an output to play to, looked at as the library looks:
 * the sound server over libpulse, and without one ALSA's default device.
 */
#define _POSIX_C_SOURCE 200809L

#include <alsa/asoundlib.h>
#include <pulse/pulseaudio.h>
#include <stdarg.h>
#include <string.h>

#include "demo.h"

/* Long enough for a loaded server, short enough not to hold up the files still to start. */
#define ANSWER_WAIT_US 1000000L

static void quiet(const char *file, int line, const char *function, int err, const char *fmt, va_list args) {
    (void)file, (void)line, (void)function, (void)err, (void)fmt, (void)args;
}

/* ALSA prints its own errors on stderr; only this thread's are silenced. */
static int alsa_device_opens(void) {
    snd_pcm_t *pcm = NULL;
    int err;
    snd_lib_error_set_local(quiet);
    err = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    snd_lib_error_set_local(NULL);
    if (err == 0) snd_pcm_close(pcm);
    /* Busy is there: another client holds a device without mixing. */
    return err == 0 || err == -EBUSY;
}

enum output_state probe_output(char *server, size_t room) {
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = loop ? pa_context_new(pa_mainloop_get_api(loop), PROGRAM " probe") : NULL;
    pa_context_state_t state = PA_CONTEXT_FAILED;
    enum output_state found;
    snprintf(server, room, "(none)");
    if (context && pa_context_connect(context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) >= 0) {
        pa_usec_t deadline = pa_rtclock_now() + ANSWER_WAIT_US;
        for (;;) {
            pa_usec_t t = pa_rtclock_now();
            state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state) || state == PA_CONTEXT_READY || t >= deadline) break;
            if (pa_mainloop_prepare(loop, (int)(deadline - t)) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
        if (pa_context_get_server(context)) snprintf(server, room, "%s", pa_context_get_server(context));
    }
    if (state == PA_CONTEXT_READY)
        found = OUTPUT_FOUND;
    else if (PA_CONTEXT_IS_GOOD(state))
        found = OUTPUT_UNANSWERED;
    else
        found = alsa_device_opens() ? OUTPUT_FOUND : OUTPUT_NONE;
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    if (loop) pa_mainloop_free(loop);
    return found;
}
