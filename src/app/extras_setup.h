// The extras' choices of a run (kept runs, picked rivals, splits), put
// together from the settings and the command line, and kvr --runs.
#pragma once

#include <string>

#include "app/boot.h"
#include "base/result.h"

namespace kvr {

// Fills Extras. Fails for a --rivals that names no run to ride.
Result<void> set_up_extras(const HostSetup& setup);

// kvr --runs=NAME: the kept runs of the course NAME on standard output
// (machine, time, date, file), files that are not kept runs on standard
// error. The exit status: 0, or 1 when there is no such course.
int list_runs_command(const std::string& name);

}  // namespace kvr
