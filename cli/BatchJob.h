#pragma once

#include "BatchOptions.h"

namespace stereomend {

// Computes the pairs of a job (--list or --match) as ReconstructFiles
// computes one, `options.jobs` at a time, and gives the exit status: 1 when
// any pair failed, 0 otherwise; the other pairs are done either way. A line on
// stderr reports each pair as it ends (on a terminal, one line kept up to date
// instead, and lines for the pairs that failed or were skipped), and a
// summary line closes the job.
//
// Before anything runs, throws UsageError for a malformed list line, a
// pattern it cannot use, two pairs that would write the same file, a name
// whose format is unknown, or more pairs at once than the memory takes.
//
// SIGINT and SIGTERM stop the pairs being computed without saving anything of
// them; what was saved stays. The summary then says how far the job came, and
// the program ends by that signal.
int RunBatchJob(const BatchOptions& options);

}  // namespace stereomend
