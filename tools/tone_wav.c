/*
 * Writes a 44-byte WAV header, then computes and writes the sine samples one by one. Header fields
 * and samples alike go through put16 or put32, low byte first, so the machine's own byte order
 * does not matter.
 */
#include "tone_wav.h"

#include <math.h>
#include <stdio.h>

static void put16(unsigned char *p, unsigned v) {
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)((v >> 8) & 0xff);
}

static double smaller(double a, double b) { return a < b ? a : b; }

static void put32(unsigned char *p, unsigned long v) {
    put16(p, (unsigned)(v & 0xffff));
    put16(p + 2, (unsigned)((v >> 16) & 0xffff));
}

int write_tone_wav(const char *path, double seconds, double f0, double f1) {
    const unsigned long rate = 44100;
    const unsigned long frames = (unsigned long)(seconds * (double)rate);
    const double pi = 3.14159265358979323846;
    unsigned char header[44] = "RIFF....WAVEfmt ";
    double phase = 0.0;
    unsigned long i;
    int failed;
    FILE *out = fopen(path, "wb");
    if (!out) return -1;
    put32(header + 4, 36 + frames * 2);
    put32(header + 16, 16);
    put16(header + 20, 1); /* PCM */
    put16(header + 22, 1); /* mono */
    put32(header + 24, rate);
    put32(header + 28, rate * 2);
    put16(header + 32, 2);
    put16(header + 34, 16);
    header[36] = 'd', header[37] = 'a', header[38] = 't', header[39] = 'a';
    put32(header + 40, frames * 2);
    fwrite(header, 1, sizeof header, out);
    for (i = 0; i < frames; ++i) {
        const double t = (double)i / (double)rate;
        const double f = f0 + (f1 - f0) * t / seconds;
        const double fade = smaller(1.0, smaller(t, seconds - t) / 0.02);
        unsigned char sample[2];
        /* Summing the phase keeps a glide smooth and on pitch; sin of 2 * pi * f * t with a
           changing f would sweep twice as far. */
        phase += 2.0 * pi * f / (double)rate;
        put16(sample, (unsigned)(long)floor(0.25 * fade * sin(phase) * 32767.0 + 0.5) & 0xffff);
        fwrite(sample, 1, 2, out);
    }
    /* A failed write leaves the stream's error flag set, so one look here covers them all, but it
       must come before fclose. */
    failed = ferror(out);
    return fclose(out) == 0 && !failed ? 0 : -1;
}
