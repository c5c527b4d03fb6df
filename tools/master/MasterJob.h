#pragma once

#include "master/MasterOptions.h"

#include <ostream>

namespace quorvel::tools
{
/** Runs one mastering job as the command line asked: read, analyse, render, write, report.
    Prints the summary to `out` and progress and errors to `err`. Returns the exit status:
    0 on success, 1 when the job cannot be done (nothing half-written is left behind), 2 when
    the command line is wrong, 3 when a true peak is over the ceiling. Any thread. */
int runMasterJob (const MasterOptions& options, std::ostream& out, std::ostream& err);
} // namespace quorvel::tools
