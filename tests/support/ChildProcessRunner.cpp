#include "ChildProcessRunner.h"

#if defined(_WIN32)
#error "ChildProcessRunner is POSIX only: the tests that run programs as child processes are built on Linux"
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel::test
{
namespace
{
    using Clock = std::chrono::steady_clock;

    // How long the output is still read after the child has ended, when something it started
    // holds the pipe open.
    constexpr auto lingeringOutput = std::chrono::seconds (2);

    class SpawnSettings
    {
    public:
        SpawnSettings (int outputPipe)
        {
            posix_spawn_file_actions_init (&actions);
            posix_spawnattr_init (&attributes);
            posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2 (&actions, outputPipe, 1);
            posix_spawn_file_actions_adddup2 (&actions, outputPipe, 2);

            // A process group of its own (so a hang is ended with everything it started), every
            // signal at its default action and none blocked, whatever the test program set.
            sigset_t all, none;
            sigfillset (&all);
            sigemptyset (&none);
            posix_spawnattr_setsigdefault (&attributes, &all);
            posix_spawnattr_setsigmask (&attributes, &none);
            posix_spawnattr_setpgroup (&attributes, 0);
            posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        }

        ~SpawnSettings()
        {
            posix_spawnattr_destroy (&attributes);
            posix_spawn_file_actions_destroy (&actions);
        }

        SpawnSettings (const SpawnSettings&) = delete;
        SpawnSettings& operator= (const SpawnSettings&) = delete;

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
    };

    bool openPipe (int fds[2])
    {
#if defined(__linux__)
        return pipe2 (fds, O_CLOEXEC) == 0;
#else
        if (pipe (fds) != 0)
            return false;
        fcntl (fds[0], F_SETFD, FD_CLOEXEC);
        fcntl (fds[1], F_SETFD, FD_CLOEXEC);
        return true;
#endif
    }

    int millisecondsUntil (Clock::time_point when, int atMost)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (when - Clock::now()).count();
        return (int) std::clamp<long long> (left + 1, 0, atMost);
    }

    enum class PipeRead
    {
        data,
        nothing,
        end
    };

    // Reads what is waiting in the pipe, waiting up to `waitMs` for something to arrive.
    PipeRead readAvailable (int fd, int waitMs, std::string& output)
    {
        pollfd p { fd, POLLIN, 0 };
        if (poll (&p, 1, waitMs) <= 0)
            return PipeRead::nothing;
        char buffer[16384];
        const ssize_t n = read (fd, buffer, sizeof buffer);
        if (n > 0)
        {
            output.append (buffer, (size_t) n);
            return PipeRead::data;
        }
        return n < 0 && (errno == EINTR || errno == EAGAIN) ? PipeRead::nothing : PipeRead::end;
    }
} // namespace

std::string signalName (int signal)
{
    struct Name
    {
        int signal;
        const char* name;
    };
    static const Name names[] = {
        { SIGABRT, "SIGABRT" }, { SIGSEGV, "SIGSEGV" }, { SIGBUS, "SIGBUS" },   { SIGFPE, "SIGFPE" }, { SIGILL, "SIGILL" },   { SIGKILL, "SIGKILL" },
        { SIGTERM, "SIGTERM" }, { SIGTRAP, "SIGTRAP" }, { SIGPIPE, "SIGPIPE" }, { SIGINT, "SIGINT" }, { SIGQUIT, "SIGQUIT" }, { SIGHUP, "SIGHUP" },
        { SIGALRM, "SIGALRM" }, { SIGUSR1, "SIGUSR1" }, { SIGUSR2, "SIGUSR2" }, { SIGSYS, "SIGSYS" }, { SIGXCPU, "SIGXCPU" }, { SIGXFSZ, "SIGXFSZ" },
    };
    for (const auto& n : names)
        if (n.signal == signal)
            return n.name;
    return "signal " + std::to_string (signal);
}

std::string ChildProcessOutcome::describe() const
{
    if (! started)
        return "not started: " + startError;
    if (timedOut)
        return "hung: still running after " + std::to_string ((long long) std::lround (seconds)) + " s, killed";
    if (signal != 0)
        return "killed by " + signalName (signal);
    return "exit status " + std::to_string (exitCode);
}

ChildProcessOutcome runChildProcess (const std::vector<std::string>& command, std::chrono::milliseconds deadline)
{
    ChildProcessOutcome outcome;
    if (command.empty())
    {
        outcome.startError = "no program given";
        return outcome;
    }

    int fds[2];
    if (! openPipe (fds))
    {
        outcome.startError = std::string ("no pipe: ") + std::strerror (errno);
        return outcome;
    }

    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    const auto start = Clock::now(), end = start + deadline;
    pid_t child = 0;
    int spawnError = 0;
    {
        SpawnSettings settings (fds[1]);
        spawnError = posix_spawn (&child, argv[0], &settings.actions, &settings.attributes, argv.data(), environ);
    }
    close (fds[1]);
    if (spawnError != 0)
    {
        close (fds[0]);
        outcome.startError = command.front() + ": " + std::strerror (spawnError);
        return outcome;
    }
    outcome.started = true;

    int status = 0;
    rusage usage {};
    bool reaped = false;
    const auto reap = [&] (int options)
    {
        for (;;)
        {
            const pid_t r = wait4 (child, &status, options, &usage);
            if (r == child)
                reaped = true;
            if (r < 0 && errno == EINTR)
                continue;
            return;
        }
    };

    // The output until the pipe closes and the child has ended, or the deadline.
    int fd = fds[0];
    std::optional<Clock::time_point> endedAt;
    while (fd >= 0 || ! reaped)
    {
        const auto now = Clock::now();
        if (now >= end)
        {
            outcome.timedOut = ! reaped;
            break;
        }
        if (endedAt.has_value() && now >= *endedAt + lingeringOutput)
            break;

        const int waitMs = millisecondsUntil (end, 50);
        if (fd >= 0)
        {
            if (readAvailable (fd, waitMs, outcome.output) == PipeRead::end)
            {
                close (fd);
                fd = -1;
            }
        }
        else
            poll (nullptr, 0, waitMs);

        if (! reaped)
        {
            reap (WNOHANG);
            if (reaped)
                endedAt = Clock::now();
        }
    }

    if (! reaped || fd >= 0)
    {
        // A hang, or something the child started still holding its output: end the whole group,
        // then take what is left in the pipe.
        kill (-child, SIGKILL);
        if (! reaped)
            reap (0);
        while (fd >= 0 && readAvailable (fd, 100, outcome.output) == PipeRead::data)
        {
        }
    }
    if (fd >= 0)
        close (fd);

    outcome.seconds = std::chrono::duration<double> (Clock::now() - start).count();
    outcome.peakResidentKilobytes = usage.ru_maxrss;
    if (WIFEXITED (status))
    {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS (status);
    }
    else if (WIFSIGNALED (status))
        outcome.signal = WTERMSIG (status);
    return outcome;
}

ChildProcessOutcome runChildProcessWithFileSizeLimit (const std::vector<std::string>& command, std::chrono::milliseconds deadline,
                                                      long long fileSizeLimitBytes)
{
    // The shell sets the limit and the ignored signal, both of which the program inherits across
    // exec, then becomes the program.
    std::vector<std::string> wrapped {
        "/bin/sh", "-c", "trap '' XFSZ && ulimit -f " + std::to_string (std::max (0LL, fileSizeLimitBytes / 512)) + " && exec \"$0\" \"$@\""
    };
    wrapped.insert (wrapped.end(), command.begin(), command.end());
    return runChildProcess (wrapped, deadline);
}
} // namespace quorvel::test
