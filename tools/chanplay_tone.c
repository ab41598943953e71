/* Writes a tone as a WAV file, for the scripts that try the demo:
 *   chanplay_tone FILE SECONDS HZ */
#include <stdio.h>
#include <stdlib.h>

#include "tone_wav.h"

int main(int argc, char **argv) {
    double seconds, hz;
    if (argc != 4 || (seconds = atof(argv[2])) <= 0 || (hz = atof(argv[3])) <= 0) {
        fprintf(stderr, "usage: chanplay_tone FILE SECONDS HZ\n");
        return 2;
    }
    if (write_tone_wav(argv[1], seconds, hz, hz) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
