// The beeper log: CSV "ms,event,value", one row per audible change.
#pragma once

#include <cstdint>
#include <string>

namespace kvr::host {

bool open_beep_log(const std::string& path);
void close_beep_log();
// event is "on", "off" or "divisor".
void beep_log_event(const char* event, unsigned value);

}  // namespace kvr::host
