#include "host/beep_log.h"

#include <cstdio>

#include "host/machine.h"

namespace kvr::host {

namespace {
std::FILE* g_log = nullptr;
}

bool open_beep_log(const std::string& path) {
    close_beep_log();
    g_log = std::fopen(path.c_str(), "w");
    if (!g_log) return false;
    std::fputs("ms,event,value\n", g_log);
    return true;
}

void close_beep_log() {
    if (g_log) std::fclose(g_log);
    g_log = nullptr;
}

void beep_log_event(const char* event, unsigned value) {
    if (!g_log) return;
    std::fprintf(g_log, "%llu,%s,%u\n", static_cast<unsigned long long>(now_ns() / 1'000'000), event, value);
    std::fflush(g_log);
}

}  // namespace kvr::host
