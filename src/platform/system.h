// The quit request that unwinds the program to main, the devices released
// on the way, and the host facts the program reads: the trace file and the
// time since start.
#pragma once

#include <cstdint>
#include <string>

#include "host/machine.h"
#include "os/log_file.h"

namespace kvr {

using QuitRequest = host::QuitRequest;
// A log file of the program (the race trace), written as the host writes
// its logs.
using LogFile = os::LogFile;

// After a quit request: the devices a screen may have left running (timer,
// beeper, mouse, race mode) are put back so that the shut-down order runs
// on a quiet machine.
void release_devices();

// The race trace file named by --trace, or an empty string.
const std::string& trace_file_path();
// The host's time in Ticks since the program started.
uint32_t ticks_since_start();

// The desktop's local date and time, "YYYY-MM-DD HH:MM:SS", for names
// that people read.
std::string date_time_now();

// The player's choices that change what the screens show: English texts
// instead of the original Japanese ones, and a slow blink on the results.
bool english_texts();
bool reduce_flashing();

// Registered by drivers that must be released on a quit request.
using ReleaseHook = void (*)();
void add_release_hook(ReleaseHook hook);

}  // namespace kvr
