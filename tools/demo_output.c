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

/* As long as the library gives the server when it opens its stream: one
 * slower than that was not used. */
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

struct look {
    pa_context *context;
    int sink; /* -1 until the server says whether it has a default sink */
};

static int connected(struct look *l) {
    pa_context_state_t state = pa_context_get_state(l->context);
    return !PA_CONTEXT_IS_GOOD(state) || state == PA_CONTEXT_READY;
}
static int told(struct look *l) { return l->sink >= 0 || !PA_CONTEXT_IS_GOOD(pa_context_get_state(l->context)); }

static void on_server_info(pa_context *context, const pa_server_info *info, void *data) {
    struct look *l = data;
    (void)context;
    l->sink = info && info->default_sink_name && *info->default_sink_name;
}

/* Runs the loop until `done` holds or the deadline passes; whether it held. */
static int run_until(pa_mainloop *loop, pa_usec_t deadline, int (*done)(struct look *), struct look *l) {
    for (;;) {
        pa_usec_t t = pa_rtclock_now();
        if (done(l)) return 1;
        if (t >= deadline) return 0;
        if (pa_mainloop_prepare(loop, (int)(deadline - t)) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            return done(l);
    }
}

/* A server that answers but has no sink plays nothing either (PulseAudio
 * with its sinks gone; PipeWire plays into a dummy sink then). */
enum output_state probe_output(char *server, size_t room) {
    pa_mainloop *loop = pa_mainloop_new();
    struct look l;
    enum output_state found = OUTPUT_NONE;
    int answered = 0;
    l.context = loop ? pa_context_new(pa_mainloop_get_api(loop), PROGRAM " probe") : NULL;
    l.sink = -1;
    snprintf(server, room, "(none)");
    if (l.context && pa_context_connect(l.context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) >= 0) {
        pa_usec_t deadline = pa_rtclock_now() + ANSWER_WAIT_US;
        pa_operation *asked = NULL;
        if (run_until(loop, deadline, connected, &l) && pa_context_get_state(l.context) == PA_CONTEXT_READY) {
            asked = pa_context_get_server_info(l.context, on_server_info, &l);
            answered = asked && run_until(loop, deadline, told, &l) && l.sink >= 0;
        }
        if (asked) pa_operation_unref(asked);
        if (pa_context_get_server(l.context)) snprintf(server, room, "%s", pa_context_get_server(l.context));
        if (answered)
            found = l.sink ? OUTPUT_FOUND : OUTPUT_NO_SINK;
        else if (PA_CONTEXT_IS_GOOD(pa_context_get_state(l.context)))
            found = OUTPUT_UNANSWERED;
    }
    if (!answered && found != OUTPUT_UNANSWERED) found = alsa_device_opens() ? OUTPUT_FOUND : OUTPUT_NONE;
    if (l.context) {
        pa_context_disconnect(l.context);
        pa_context_unref(l.context);
    }
    if (loop) pa_mainloop_free(loop);
    return found;
}
