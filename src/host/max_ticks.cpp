#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/beep_log.h"

namespace kvr::host {

// --max-ticks: the run took longer than allowed in virtual time.
[[noreturn]] void stop_for_max_ticks(uint64_t max_ticks) {
    std::fprintf(stderr, "kvr: stopped: virtual time passed %llu Ticks (--max-ticks)\n",
                 static_cast<unsigned long long>(max_ticks));
    close_beep_log();
    std::fflush(nullptr);
    std::exit(3);
}

}  // namespace kvr::host
