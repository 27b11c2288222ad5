#include "host/beep_log.h"

#include <cstdio>

#include "host/machine.h"
#include "os/log_file.h"

namespace kvr::host {

namespace {
os::LogFile& beep_log() {
    static os::LogFile log;
    return log;
}
}  // namespace

bool open_beep_log(const std::string& path) {
    os::LogFile& log = beep_log();
    if (!log.open(path, "beep log")) {
        std::fprintf(stderr, "kvr: %s\n", log.message().c_str());
        return false;
    }
    log.write("ms,event,value\n");
    return true;
}

void beep_log_event(const char* event, unsigned value) {
    os::LogFile& log = beep_log();
    if (!log.is_open()) return;
    char row[64];
    const int n = std::snprintf(row, sizeof row, "%llu,%s,%u\n",
                                static_cast<unsigned long long>(now_ns() / 1'000'000), event, value);
    if (n > 0) log.write(std::string_view(row, static_cast<std::size_t>(n)));
}

}  // namespace kvr::host
