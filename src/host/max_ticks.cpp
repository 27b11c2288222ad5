#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "os/log_file.h"

namespace kvr::host {

// --max-ticks: the run took longer than allowed in virtual time. The logs
// are closed (and a log that could not be written is named) on the way.
[[noreturn]] void stop_for_max_ticks(uint64_t max_ticks) {
    std::fprintf(stderr, "kvr: stopped: virtual time passed %llu Ticks (--max-ticks)\n",
                 static_cast<unsigned long long>(max_ticks));
    (void)os::close_logs();
    std::fflush(nullptr);
    std::exit(3);
}

}  // namespace kvr::host
