/*
 * Builds an environment for a child process, forks and executes a program in it, and gathers its
 * output and exit status. runScripted puts the fixed clock, process id and draws into the options
 * and hands over to runProgram, which gets the final variable list from childEnvironment. The
 * parent then drains both pipes through readAvailable until each reports end of file, and only
 * after that reaps the child. Everything the child needs is prepared before the fork.
 */
#include "run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

std::string roamerPath() { return SCENARIO_ROAMER_PATH; }
std::string zigwalkPath() { return SCENARIO_ZIGWALK_PATH; }
std::string fakeLibraryPath() { return SCENARIO_FAKE_LIBRARY_PATH; }
std::string programPath(Program program)
{
    return program == Program::roamer ? roamerPath() : zigwalkPath();
}

std::string randScript(const std::vector<long>& draws)
{
    std::string s = "FAKE_RAND=";
    for (std::size_t i = 0; i < draws.size(); ++i) {
        if (i > 0)
            s += ',';
        s += std::to_string(draws[i]);
    }
    return s;
}

namespace {

// Replaced variables are emptied rather than erased, so the result can hold empty strings, which
// runProgram leaves out of envp.
std::vector<std::string> childEnvironment(const RunOptions& options)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("FAKE_", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    if (options.fake) {
        env.push_back("LD_PRELOAD=" + fakeLibraryPath());
        // A preloaded library ahead of the sanitizer runtime is expected.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Existing options are kept in front: detect_leaks=0 becomes
        // detect_leaks=0:verify_asan_link_order=0. A value that already names this option is
        // passed on unchanged.
        std::string value = asan != nullptr ? asan : "";
        if (value.find("verify_asan_link_order") == std::string::npos) {
            for (auto& entry : env)
                if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
                    entry.clear();
            env.push_back("ASAN_OPTIONS=" + (value.empty() ? "" : value + ":") +
                          "verify_asan_link_order=0");
        }
    }
    // An extra variable replaces an inherited one of the same name.
    for (const auto& extra : options.env) {
        // The name keeps its '=', so FAKE_PID=7 replaces FAKE_PID=234 but not a variable whose
        // name is merely longer.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        for (auto& entry : env)
            if (entry.rfind(name, 0) == 0)
                entry.clear();
        env.push_back(extra);
    }
    return env;
}

// Does one read and clears open at end of file or on a real error; an interrupted read leaves it
// set, so the caller polls again.
void readAvailable(int fd, std::string& into, bool& open)
{
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
}

} // namespace

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options)
{
    ProgramRun run;
    std::vector<std::string> env = childEnvironment(options);
    // argv and envp only borrow their characters from path, args and env, which must stay
    // unchanged until execve.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        if (!e.empty())
            envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return run;
    pid_t child = fork();
    if (child == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        // If descriptor 0 was free, open returned it directly, and closing it would take standard
        // input away again.
        if (devNull != STDIN_FILENO)
            close(devNull);
        if (options.stdoutPath == "-") {
            close(STDOUT_FILENO);
        } else if (!options.stdoutPath.empty()) {
            int fd = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            close(fd);
        } else {
            dup2(outPipe[1], STDOUT_FILENO);
        }
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (options.addressSpaceLimit != 0) {
            rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        // An ignored SIGPIPE would survive execve, so the default is restored.
        signal(SIGPIPE, SIG_DFL);
        execve(path.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; _exit avoids flushing stdio buffers copied from the
        // parent.
        _exit(127);
    }
    // While the parent held a write end, the pipe would never report end of file and the loop
    // below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    bool outOpen = true;
    bool errOpen = true;
    const time_t deadline = std::time(nullptr) + time_t{options.timeoutSeconds} * sanitizerSlowdown;
    bool killed = false;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        // The one-second timeout lets the deadline be checked even when the child writes nothing.
        int ready = poll(fds, 2, 1000);
        if (ready > 0) {
            if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                readAvailable(outPipe[0], run.out, outOpen);
            if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
                readAvailable(errPipe[0], run.err, errOpen);
        }
        // Checked after reading, so the collected output can exceed the limit by up to two
        // buffers. The loop goes on after a kill to collect what the pipes still hold.
        if (!killed && run.out.size() + run.err.size() > options.maxOutputBytes) {
            kill(child, SIGKILL);
            killed = true;
            run.outputLimitReached = true;
        }
        if (!killed && std::time(nullptr) > deadline) {
            kill(child, SIGKILL);
            killed = true;
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.status = 128 + WTERMSIG(status);
    return run;
}

ProgramRun runScripted(Program program, const Args& args, const std::vector<long>& draws,
                       RunOptions options)
{
    std::vector<std::string> env = {"FAKE_TIME=" + std::to_string(fixedTime),
                                    "FAKE_PID=" + std::to_string(fixedPid)};
    if (!draws.empty())
        env.push_back(randScript(draws));
    // Caller variables go last because childEnvironment lets later entries win: FAKE_TIME=5 here
    // displaces FAKE_TIME=1000.
    env.insert(env.end(), options.env.begin(), options.env.end());
    options.env = std::move(env);
    return runProgram(programPath(program), args, options);
}

} // namespace testing_support
