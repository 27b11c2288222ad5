// The beeper log: CSV "ms,event,value", one row per audible change.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace kvr::host {

// Opens the log (only a regular file; see LogFile) and writes its header.
// Fails, saying why, when it cannot.
Result<void> open_beep_log(const std::string& path);
// event is "on", "off" or "divisor". A row that cannot be written is kept
// as a failure of the log (close_logs).
void beep_log_event(const char* event, unsigned value);

}  // namespace kvr::host
