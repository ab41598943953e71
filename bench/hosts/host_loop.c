#define _GNU_SOURCE
#include "host_loop.h"

#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void sleep_ms(long ms) {
    /* The nanosecond part has to stay below one second, hence the split: 1500 ms becomes 1 s and
       500000000 ns. */
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

struct poller {
    const struct host_calls *calls;
    atomic_int polling;
};

static void *poll_all(void *arg) {
    struct poller *p = arg;
    while (atomic_load_explicit(&p->polling, memory_order_relaxed)) p->calls->state(-1);
    return NULL;
}

/* A stop timed while another thread asks for every channel's state as fast
 * as it can: what a host with a polling thread sees. */
static void stop_polled(const struct host_calls *calls, int slot) {
    /* Lives on this stack frame and is used by the thread, so the join below must come before the
       return. */
    struct poller p = {calls, 1};
    pthread_t thread;
    const int made = pthread_create(&thread, NULL, poll_all, &p) == 0;
    /* Gives the new thread time to be polling before the stop is timed. */
    sleep_ms(5);
    const long long t0 = now_ns();
    const int result = calls->stop(slot);
    const long long t1 = now_ns();
    /* Cleared only after the second clock reading, so the polling goes on through the whole stop. */
    atomic_store(&p.polling, 0);
    if (made) pthread_join(thread, NULL);
    printf("%d %lld %lld\n", result, t0, t1);
}

enum { kMostPolls = 4096 };

/* A poller that keeps how long each of its calls took that overlapped the
 * stop: those that ended after the stop began and began before it ended. */
struct stop_poller {
    const struct host_calls *calls;
    atomic_int polling;
    atomic_llong from, until; /* the stop's call and return; 0 until known */
    long long took[kMostPolls];
    int kept;
};

static void *poll_during(void *arg) {
    struct stop_poller *p = arg;
    while (atomic_load_explicit(&p->polling, memory_order_relaxed)) {
        const long long t0 = now_ns();
        p->calls->state(-1);
        const long long t1 = now_ns();
        const long long from = atomic_load(&p->from), until = atomic_load(&p->until);
        if (until && t0 > until) break;
        if (from && t1 >= from && p->kept < kMostPolls) p->took[p->kept++] = t1 - t0;
    }
    return NULL;
}

/* A stop timed while another thread polls every channel, and how long each
 * poll that overlapped it took (the first kMostPolls of them). */
static void stop_polled_states(const struct host_calls *calls, int slot) {
    struct stop_poller *p = calloc(1, sizeof *p);
    if (!p) {
        puts("error");
        return;
    }
    p->calls = calls;
    atomic_store(&p->polling, 1);
    pthread_t thread;
    const int made = pthread_create(&thread, NULL, poll_during, p) == 0;
    sleep_ms(5);
    const long long t0 = now_ns();
    atomic_store(&p->from, t0);
    const int result = calls->stop(slot);
    const long long t1 = now_ns();
    atomic_store(&p->until, t1);
    if (made) {
        /* The poll running across the return is still counted. */
        sleep_ms(1);
        atomic_store(&p->polling, 0);
        pthread_join(thread, NULL);
    }
    printf("%d %lld %lld %d", result, t0, t1, p->kept);
    for (int i = 0; i < p->kept; ++i) printf(" %lld", p->took[i]);
    putchar('\n');
    free(p);
}

static void answer_timed(int result, long long t0, long long t1) { printf("%d %lld %lld\n", result, t0, t1); }

enum { kMostRestarts = 256 };

/* As a host that wants a sound again: starts it, polls every millisecond
 * until it ended, stops the ended slot and starts it again, `count` times;
 * answers the call time of each restart. */
static void restart(const struct host_calls *calls, long count, int step, const char *path) {
    long long at[kMostRestarts];
    if (count < 1 || count > kMostRestarts) {
        puts("error");
        return;
    }
    int slot = calls->play(path, step);
    long done = 0;
    for (; done < count && slot >= 0; ++done) {
        const long long deadline = now_ns() + 10000000000LL;
        while (calls->state(slot) != 0 && now_ns() < deadline) sleep_ms(1);
        calls->stop(slot);
        at[done] = now_ns();
        slot = calls->play(path, step);
    }
    printf("%ld", slot >= 0 ? done : -1L);
    for (long i = 0; i < done; ++i) printf(" %lld", at[i]);
    putchar('\n');
    if (slot >= 0) calls->stop(slot);
}

static void run_line(const struct host_calls *calls, char *line) {
    int slot = 0, step = 0, offset = 0;
    long count = 0;
    long long t0 = 0;
    if (strcmp(line, "init") == 0) {
        t0 = now_ns();
        const int result = calls->init();
        printf(result == 0 ? "ok %.3f\n" : "fail %.3f\n", (double)(now_ns() - t0) / 1e6);
    } else if (strncmp(line, "load ", 5) == 0) {
        puts(calls->load(line + 5) == 0 ? "ok" : "fail");
    } else if (sscanf(line, "play %d %n", &step, &offset) == 1 && offset > 0) {
        t0 = now_ns();
        const int result = calls->play(line + offset, step);
        answer_timed(result, t0, now_ns());
    } else if (sscanf(line, "load_play %d %n", &step, &offset) == 1 && offset > 0) {
        t0 = now_ns();
        const int result = calls->load(line + offset) == 0 ? calls->play(line + offset, step) : -1;
        answer_timed(result, t0, now_ns());
    } else if (sscanf(line, "play_burst %ld %d %n", &count, &step, &offset) == 2 && offset > 0) {
        int started = 0;
        t0 = now_ns();
        for (long i = 0; i < count; ++i) started += calls->play(line + offset, step) >= 0;
        answer_timed(started, t0, now_ns());
    } else if (sscanf(line, "restart %ld %d %n", &count, &step, &offset) == 2 && offset > 0) {
        restart(calls, count, step, line + offset);
    } else if (sscanf(line, "volume %d %d", &slot, &step) == 2) {
        t0 = now_ns();
        const int result = calls->volume(slot, step);
        answer_timed(result, t0, now_ns());
    } else if (sscanf(line, "stop %d", &slot) == 1) {
        t0 = now_ns();
        const int result = calls->stop(slot);
        answer_timed(result, t0, now_ns());
    } else if (sscanf(line, "state %d", &slot) == 1) {
        t0 = now_ns();
        const int result = calls->state(slot);
        answer_timed(result, t0, now_ns());
    } else if (sscanf(line, "wait_ended %d %ld", &slot, &count) == 2) {
        const long long deadline = now_ns() + count * 1000000LL;
        int state = calls->state(slot);
        while (state != 0 && now_ns() < deadline) {
            sleep_ms(1);
            state = calls->state(slot);
        }
        printf("%d\n", state);
    } else if (sscanf(line, "poll %d %ld", &slot, &count) == 2 && count > 0) {
        t0 = now_ns();
        for (long i = 0; i < count; ++i) calls->state(slot);
        printf("%.2f\n", (double)(now_ns() - t0) / (double)count);
    } else if (sscanf(line, "stop_polled_states %d", &slot) == 1) {
        stop_polled_states(calls, slot);
    } else if (sscanf(line, "stop_polled %d", &slot) == 1) {
        stop_polled(calls, slot);
    } else if (strcmp(line, "dispose") == 0) {
        t0 = now_ns();
        calls->dispose();
        printf("ok %.3f\n", (double)(now_ns() - t0) / 1e6);
    } else {
        puts("error");
    }
}

int host_run(const struct host_calls *calls) {
    /* A host ends with the bench that started it, however the bench ends. */
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    /* If the parent died before prctl took effect, no signal would ever come; a changed parent id
       reveals that. */
    if (getppid() != parent) return 1;
    /* Output to a pipe is fully buffered by default, and the bench would wait for an answer still
       sitting in the buffer. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    char line[4200];
    while (fgets(line, sizeof line, stdin)) {
        /* Also right for a last line without a newline, where it overwrites the existing
           terminator. */
        line[strcspn(line, "\n")] = '\0';
        if (strcmp(line, "quit") == 0) break;
        run_line(calls, line);
    }
    return 0;
}
