/* The command loop of a bench host: a process that plays sound as a game
 * would, one contestant per process, so that its CPU time and memory are its
 * own. The bench writes one command a line on stdin and reads one answer a
 * line on stdout; times are CLOCK_MONOTONIC nanoseconds, which the bench's
 * clock shares.
 *
 *   init                  -> ok MS                 start-up
 *   load PATH             -> ok | fail             what the host loads before it plays
 *   play STEP PATH        -> SLOT CALL RETURN      a start
 *   load_play STEP PATH   -> SLOT CALL RETURN      load and start timed as one: a new file's first start
 *   play_burst N STEP PATH -> STARTED CALL RETURN  N starts back to back, timed together
 *   volume SLOT STEP      -> RESULT CALL RETURN
 *   stop SLOT             -> RESULT CALL RETURN
 *   state SLOT            -> RESULT CALL RETURN
 *   wait_ended SLOT MS    -> STATE                 polls every millisecond until 0 or MS pass
 *   restart N STEP PATH   -> N TIME...             a start, then N times: polled every ms until ended, stopped, started again
 *   poll SLOT N           -> NS                    time per state call over N calls
 *   stop_polled SLOT      -> RESULT CALL RETURN    a stop while another thread polls every channel
 *   stop_polled_states SLOT -> RESULT CALL RETURN N NS...  the same, and the N polls that overlapped it
 *   dispose               -> ok MS
 *   quit                                           ends the process
 * Anything else answers "error". */
#ifndef BENCH_HOST_LOOP_H
#define BENCH_HOST_LOOP_H

struct host_calls {
    int (*init)(void);
    /* Zero once `path` is ready to be played. */
    int (*load)(const char *path);
    int (*play)(const char *path, int step);
    int (*volume)(int slot, int step);
    int (*stop)(int slot);
    /* 1 while `slot` (or any, with -1) plays, 0 when not. */
    int (*state)(int slot);
    void (*dispose)(void);
};

/* Reads commands until "quit" or the end of stdin; the process's exit code. */
int host_run(const struct host_calls *calls);

#endif
