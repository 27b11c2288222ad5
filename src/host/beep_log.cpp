/*
 * Writes beeper events as text rows to the log held in the machine state; until open_beep_log has
 * succeeded, beep_log_event drops them.
 */
#include "host/beep_log.h"

#include <cstdio>

#include "host/machine.h"
#include "host/machine_state.h"
#include "os/log_file.h"

namespace kvr::host {

Result<void> open_beep_log(const std::string& path) {
    os::LogFile& log = machine().beep_log;
    if (!log.open(path, "beep log")) return fail(log.message());
    log.write("ms,event,value\n");
    return success();
}

void beep_log_event(const char* event, unsigned value) {
    os::LogFile& log = machine().beep_log;
    if (!log.is_open()) return;
    // The longest row, with a 20-digit time, "divisor" and a 10-digit value, takes 41 bytes
    // including its NUL.
    char row[64];
    const int n = std::snprintf(row, sizeof row, "%llu,%s,%u\n",
                                static_cast<unsigned long long>(now_ns() / 1'000'000), event, value);
    if (n > 0) log.write(std::string_view(row, static_cast<std::size_t>(n)));
}

}  // namespace kvr::host
