// The race trace (--trace=FILE): one CSV row per bike and race frame, for
// checking a run after the fact.
#pragma once

#include <cstdint>
#include <string>

namespace kvr {

enum class TracePhase { Race, Goal };

// Opens the --trace file and writes its header, once per program run; the
// program does this at start-up, so that a run without a race still leaves
// the header. Does nothing without --trace. False, with trace_error()
// saying why, when the file cannot be opened (it is not a regular file,
// it is read-only, its directory is missing ...). A write that fails later
// is kept and reported when the program ends (os::close_logs).
bool trace_open();
std::string trace_error();

// Called once when a race's first frame is about to run: opens the trace
// file at the first race of the program run (writing its header), and
// restarts the frame count at 0. Does nothing without --trace.
void trace_begin_race();

// Called after each race frame has moved all four bikes (the frame loop and
// the goal run-out alike): writes one row per slot 0..3 and flushes them.
// `tick` is ticks_since_start() when the frame's controls were read.
void trace_race_frame(uint32_t tick, TracePhase phase);

// Closes the trace file; the next race opens `path` afresh (empty: the
// --trace file). For tests.
void trace_reset(const std::string& path = std::string());

}  // namespace kvr
