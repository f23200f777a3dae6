/*
 * Preloaded into the programs under test (LD_PRELOAD) to fix what a run
 * reads from outside its command line:
 *
 *   FAKE_TIME   seconds that time() returns
 *   FAKE_PID    value that getpid() returns
 *   FAKE_RAND   comma-separated values that rand() serves in order,
 *               starting again from the first when they run out; without
 *               it rand() and srand() are the C library's own
 *   FAKE_SRAND_LOG  file that receives each srand() seed on a line
 *
 * Built with FAKE_LIBC_CLOCK_ONLY defined, it fixes the clock and the
 * process id only and leaves rand() and srand() alone: the benchmarks
 * preload that build, so that the draws cost what they cost in a real run.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#ifndef FAKE_LIBC_CLOCK_ONLY
static long script[4096];
static int scriptLength = -1; /* -1: not read yet */
static int scriptNext;

static void readScript(void)
{
    if (scriptLength >= 0)
        return;
    scriptLength = 0;
    const char* text = getenv("FAKE_RAND");
    if (text == NULL)
        return;
    char* end;
    while (*text != '\0' && scriptLength < (int)(sizeof script / sizeof script[0])) {
        long value = strtol(text, &end, 10);
        if (end == text)
            break;
        script[scriptLength++] = value;
        text = *end == ',' ? end + 1 : end;
    }
}

#endif

time_t time(time_t* result)
{
    const char* text = getenv("FAKE_TIME");
    time_t now;
    if (text != NULL) {
        now = (time_t)strtoll(text, NULL, 10);
    } else {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (result != NULL)
        *result = now;
    return now;
}

pid_t getpid(void)
{
    const char* text = getenv("FAKE_PID");
    if (text != NULL)
        return (pid_t)strtol(text, NULL, 10);
    pid_t (*real)(void);
    *(void**)(&real) = dlsym(RTLD_NEXT, "getpid");
    return real();
}

#ifndef FAKE_LIBC_CLOCK_ONLY
void srand(unsigned seed)
{
    const char* log = getenv("FAKE_SRAND_LOG");
    if (log != NULL) {
        FILE* f = fopen(log, "a");
        if (f != NULL) {
            fprintf(f, "%u\n", seed);
            fclose(f);
        }
    }
    readScript();
    scriptNext = 0;
    if (scriptLength == 0) {
        void (*real)(unsigned);
        *(void**)(&real) = dlsym(RTLD_NEXT, "srand");
        real(seed);
    }
}

int rand(void)
{
    readScript();
    if (scriptLength == 0) {
        /* Looked up once: whole programs run through here. */
        static int (*real)(void);
        if (real == NULL)
            *(void**)(&real) = dlsym(RTLD_NEXT, "rand");
        return real();
    }
    long value = script[scriptNext];
    scriptNext = (scriptNext + 1) % scriptLength;
    return (int)value;
}
#endif
