/* What GStreamer makes of a file that would not start: whether anything in it can be played. */
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <string.h>

#include "demo.h"

/* Bounds the look at a file that never prerolls. */
#define DISCOVER_SECONDS 3

/* The human part of an installer detail, "gstreamer|1.0|app|DESCRIPTION|DETAIL". */
static void missing_description(const char *detail, char *out, size_t room) {
    gchar **parts = g_strsplit(detail, "|", 5);
    snprintf(out, room, "%s", g_strv_length(parts) >= 4 ? parts[3] : detail);
    g_strfreev(parts);
}

/* GLib's messages end with a full stop; the reason goes inside a line. */
static void without_stop(char *text) {
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '.') text[n - 1] = '\0';
}

int probe_decoder(const char *path, char *reason, size_t room) {
    GstDiscoverer *discoverer;
    GstDiscovererInfo *info;
    GError *error = NULL;
    gchar *uri;
    int explained = 0;
    if (!gst_init_check(NULL, NULL, NULL)) return 0;
    uri = gst_filename_to_uri(path, NULL);
    discoverer = uri ? gst_discoverer_new(DISCOVER_SECONDS * GST_SECOND, NULL) : NULL;
    if (!discoverer) {
        g_free(uri);
        return 0;
    }
    info = gst_discoverer_discover_uri(discoverer, uri, &error);
    if (info) {
        GList *audio = gst_discoverer_info_get_audio_streams(info);
        switch (gst_discoverer_info_get_result(info)) {
        case GST_DISCOVERER_MISSING_PLUGINS: {
            const gchar **details = gst_discoverer_info_get_missing_elements_installer_details(info);
            char what[200] = "unknown to GStreamer";
            if (details && details[0]) missing_description(details[0], what, sizeof what);
            snprintf(reason, room, "no decoder for its format (%s)", what);
            explained = 1;
            break;
        }
        case GST_DISCOVERER_ERROR: {
            char said[200];
            snprintf(said, sizeof said, "%s", error && error->message ? error->message : "it could not be read");
            without_stop(said);
            snprintf(reason, room, "no decoder for its format (GStreamer: %s)", said);
            explained = 1;
            break;
        }
        case GST_DISCOVERER_OK:
            if (!audio) {
                snprintf(reason, room, "no audio stream in it (GStreamer reads it, and finds no sound)");
                explained = 1;
            }
            break;
        default: /* timed out, or not a file GStreamer could be asked about: no verdict */
            break;
        }
        gst_discoverer_stream_info_list_free(audio);
        gst_discoverer_info_unref(info);
    }
    g_clear_error(&error);
    g_object_unref(discoverer);
    g_free(uri);
    return explained;
}
