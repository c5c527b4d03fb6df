#pragma once

// Running a program as a child process the way the tests need it: its exit status, the signal
// that ended it (by name), a deadline that ends a hang, and everything it printed. POSIX only:
// the tests that run programs are built on Linux.

#include <chrono>
#include <string>
#include <vector>

namespace quorvel::test
{
/** How a child process ended. */
struct ChildProcessOutcome
{
    bool started = false;
    std::string startError; // why it could not be started

    bool exited = false; // ended by itself, with exitCode
    int exitCode = -1;
    int signal = 0;        // the signal that ended it (SIGKILL when killed at the deadline)
    bool timedOut = false; // still running at the deadline: killed, with its process group
    double seconds = 0.0;  // from start to end
    long peakResidentKilobytes = 0;
    std::string output; // standard output and standard error, interleaved as written

    /** Ended by itself with this status: no signal, no deadline. */
    bool exitedWith (int code) const noexcept { return exited && exitCode == code; }

    /** One line: "exit status 3", "killed by SIGSEGV", "hung: killed after 600 s", "not started: ...". */
    std::string describe() const;
};

/** "SIGSEGV" for SIGSEGV, "signal 40" for one without a common name. */
std::string signalName (int signal);

/** Starts `command` (the program's path, then its arguments; no shell, no path search) with
    standard input from /dev/null and standard output and error into one pipe, in a process
    group of its own, and waits for it. A child still running after `deadline` is killed with
    its whole group and reported as timed out; the deadline is only there to end hangs, so give
    it minutes. */
ChildProcessOutcome runChildProcess (const std::vector<std::string>& command, std::chrono::milliseconds deadline);

/** The same with a limit on the size of any file the child writes (RLIMIT_FSIZE, in whole 512-byte
    blocks, rounded down), with SIGXFSZ ignored: a write past the limit fails with EFBIG, as when a
    disk fills up, instead of killing the child. */
ChildProcessOutcome runChildProcessWithFileSizeLimit (const std::vector<std::string>& command, std::chrono::milliseconds deadline,
                                                      long long fileSizeLimitBytes);
} // namespace quorvel::test
