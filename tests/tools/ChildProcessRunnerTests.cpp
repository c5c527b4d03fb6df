// The runner the tool tests start programs with must tell a crash, a hang and an exit status
// apart, and must end a hang at its deadline rather than wait for it.

#include "support/ChildProcessRunner.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using quorvel::test::runChildProcess;

std::vector<std::string> shell (const std::string& script)
{
    // No core file: the child is made to crash on purpose.
    return { "/bin/sh", "-c", "ulimit -c 0; " + script };
}
} // namespace

TEST (ChildProcessRunner, TellsExitStatusSignalsAndHangsApart)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> command;
        bool exited;
        int exitCode, signal;
        bool timedOut;
        const char* description;
        const char* output;
    };
    const Case cases[] = {
        { "exit status and both streams", shell ("echo to-stdout; echo to-stderr >&2; exit 3"), true, 3, 0, false, "exit status 3",
          "to-stdout\nto-stderr\n" },
        { "success", { "/bin/true" }, true, 0, 0, false, "exit status 0", "" },
        { "abort", shell ("echo before; kill -ABRT $$"), false, -1, SIGABRT, false, "killed by SIGABRT", "before\n" },
        { "segmentation fault", shell ("kill -SEGV $$"), false, -1, SIGSEGV, false, "killed by SIGSEGV", "" },
        { "hang", shell ("echo waiting; sleep 60"), false, -1, SIGKILL, true, "hung", "waiting\n" },
        { "hang with its output closed", shell ("exec >/dev/null 2>&1; sleep 60"), false, -1, SIGKILL, true, "hung", "" },
        { "no such program", { "/nonexistent/program" }, false, -1, 0, false, "not started", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A short deadline for the hangs only: the others must never meet theirs, however busy the machine.
        const auto deadline = c.timedOut ? std::chrono::milliseconds (500) : std::chrono::milliseconds (120000);
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = runChildProcess (c.command, deadline);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        EXPECT_EQ (outcome.exited, c.exited);
        EXPECT_EQ (outcome.exitCode, c.exitCode);
        EXPECT_EQ (outcome.signal, c.signal);
        EXPECT_EQ (outcome.timedOut, c.timedOut);
        EXPECT_NE (outcome.describe().find (c.description), std::string::npos) << outcome.describe();
        EXPECT_EQ (outcome.output, c.output);
        // A hang ends at the deadline, not when the sleeping program (or what it started) would.
        EXPECT_LT (seconds, 30.0);
    }
}

TEST (ChildProcessRunner, ReadsLongOutputAndTheChildsOwnMemory)
{
    // More than a pipe holds, so the child blocks until the runner reads.
    const auto outcome = runChildProcess (shell ("head -c 1000000 /dev/zero | tr '\\0' x"), std::chrono::minutes (2));
    ASSERT_TRUE (outcome.exitedWith (0)) << outcome.describe();
    EXPECT_EQ (outcome.output, std::string (1000000, 'x'));
    EXPECT_GT (outcome.peakResidentKilobytes, 0);
}
