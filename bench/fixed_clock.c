/*
 * Preloaded into the programs the benchmark runs side by side: fixes the
 * clock (time) and the process id (getpid) from FIXED_TIME and FIXED_PID,
 * so that every build draws the same scenario and writes the same lines.
 * Unlike the test suite's preload library it leaves rand() and srand()
 * alone, so that the draws cost what they cost in a real run.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

time_t time(time_t* result)
{
    const char* text = getenv("FIXED_TIME");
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
    const char* text = getenv("FIXED_PID");
    if (text != NULL)
        return (pid_t)strtol(text, NULL, 10);
    pid_t (*real)(void);
    *(void**)(&real) = dlsym(RTLD_NEXT, "getpid");
    return real();
}
