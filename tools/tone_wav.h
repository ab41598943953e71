/*
 * A tone as a 16-bit mono WAV file: for the demo host and for the programs
 * that prove an installed library plays. C89.
 */
#ifndef CHANPLAY_TONE_WAV_H
#define CHANPLAY_TONE_WAV_H

/* A tone gliding from f0 to f1 Hz over `seconds`, at a quarter of full
 * scale, with 20 ms fades. Returns 0, or -1 with errno set. */
int write_tone_wav(const char *path, double seconds, double f0, double f1);

#endif
