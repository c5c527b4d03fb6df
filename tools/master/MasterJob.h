#pragma once

#include "MasterOptions.h"

#include <ostream>

namespace quorvel::tools
{
/** Runs one mastering job as the command line asked: read, analyse, render, write, report.
    Prints the summary to `out` and progress and errors to `err`. Returns the exit status:
    0 on success, 1 when the job cannot be done (nothing half-written is left behind).
    Must run on the message thread. */
int runMasterJob (const MasterOptions& options, std::ostream& out, std::ostream& err);
} // namespace quorvel::tools
