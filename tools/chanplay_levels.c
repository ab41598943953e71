/*
 * chanplay_levels: the level of each sound in a 16-bit PCM WAV recording.
 *   chanplay_levels FILE.wav [LABEL]...
 * Splits the recording into the parts that sound (50 ms blocks above
 * -90 dBFS, parts apart by 0.25 s of quiet) and prints for each, labelled in
 * turn, its RMS level in dBFS over its sounding blocks, its steady level (the
 * median block's, which a loud onset does not move), its peak, how long it
 * sounded and where it began. Used by scripts/demo.sh to show what a sound
 * server played when the sounds were played one by one.
 */
#define _POSIX_C_SOURCE 200809L

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A block sounds above this level; a part ends after this many quiet blocks. */
static const double kSounding = -90.0;
enum { kGapBlocks = 5 };

struct recording {
    int rate, channels;
    size_t frames;
    int16_t *samples;
};

static uint32_t le32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int read_wav(const char *path, struct recording *r) {
    unsigned char head[12], chunk[8], fmt[16];
    size_t got, room = 0, used = 0;
    int have_fmt = 0;
    FILE *in = fopen(path, "rb");
    if (!in) return -1;
    if (fread(head, 1, 12, in) != 12 || memcmp(head, "RIFF", 4) || memcmp(head + 8, "WAVE", 4)) goto bad;
    while (fread(chunk, 1, 8, in) == 8) {
        const uint32_t size = le32(chunk + 4);
        if (!memcmp(chunk, "fmt ", 4)) {
            unsigned tag;
            if (size < 16 || fread(fmt, 1, 16, in) != 16) goto bad;
            if (fseek(in, (long)(size - 16 + (size & 1)), SEEK_CUR)) goto bad;
            tag = fmt[0] | fmt[1] << 8;
            r->channels = fmt[2] | fmt[3] << 8;
            r->rate = (int)le32(fmt + 4);
            if ((tag != 1 && tag != 0xfffe) || (fmt[14] | fmt[15] << 8) != 16 || r->channels < 1 || r->rate < 1)
                goto bad;
            have_fmt = 1;
        } else if (!memcmp(chunk, "data", 4)) {
            /* Read to the end: a recording cut short may not have its size filled in. */
            if (!have_fmt) goto bad;
            do {
                if (used == room) {
                    int16_t *more;
                    room = room ? room * 2 : 1 << 20;
                    more = realloc(r->samples, room * sizeof *more);
                    if (!more) goto bad;
                    r->samples = more;
                }
                got = fread(r->samples + used, sizeof(int16_t), room - used, in);
                used += got;
            } while (got > 0);
            r->frames = used / (size_t)r->channels;
            fclose(in);
            return 0;
        } else if (fseek(in, (long)(size + (size & 1)), SEEK_CUR)) {
            goto bad;
        }
    }
bad:
    fclose(in);
    return -1;
}

static double decibels(double ratio) { return ratio > 0 ? 20.0 * log10(ratio) : -INFINITY; }

/* Mean square and peak of one block of frames. */
static double block_power(const struct recording *r, size_t at, size_t frames, double *peak) {
    size_t i, n = frames * (size_t)r->channels;
    double sum = 0.0;
    for (i = 0; i < n; ++i) {
        const double x = r->samples[at * (size_t)r->channels + i] / 32768.0;
        sum += x * x;
        if (fabs(x) > *peak) *peak = fabs(x);
    }
    return sum / (double)n;
}

static int by_power(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv) {
    struct recording r = {0, 0, 0, NULL};
    size_t block, at, blocks = 0, quiet = 0, start = 0;
    double sum = 0.0, peak = 0.0, *powers;
    int part = 0;
    if (argc < 2) {
        fprintf(stderr, "usage: chanplay_levels FILE.wav [LABEL]...\n");
        return 2;
    }
    if (read_wav(argv[1], &r) != 0) {
        fprintf(stderr, "chanplay_levels: %s: not a 16-bit PCM WAV file\n", argv[1]);
        return 1;
    }
    block = (size_t)r.rate / 20;
    powers = malloc((r.frames / block + 1) * sizeof *powers);
    if (!powers) return 1;
    /* Past the end, one more quiet stretch closes the last part. */
    for (at = 0; at < r.frames + kGapBlocks * block; at += block) {
        double block_peak = 0.0;
        const double power = at + block <= r.frames ? block_power(&r, at, block, &block_peak) : 0.0;
        if (decibels(sqrt(power)) > kSounding) {
            if (!blocks) start = at;
            sum += power;
            powers[blocks++] = power;
            quiet = 0;
            if (block_peak > peak) peak = block_peak;
        } else if (blocks && ++quiet == kGapBlocks) {
            const char *label = part + 2 < argc ? argv[part + 2] : "(more than the files played)";
            qsort(powers, blocks, sizeof *powers, by_power);
            printf("  %-20s %6.1f dBFS RMS, %6.1f steady, peak %6.1f, %5.2f s from %6.2f s\n", label,
                   decibels(sqrt(sum / (double)blocks)), decibels(sqrt(powers[blocks / 2])), decibels(peak),
                   (double)blocks / 20.0, (double)start / r.rate);
            ++part;
            sum = peak = 0.0;
            blocks = quiet = 0;
        }
    }
    for (; part + 2 < argc; ++part) printf("  %-20s not heard\n", argv[part + 2]);
    free(powers);
    free(r.samples);
    return 0;
}
