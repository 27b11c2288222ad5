/*
 * Formats the current time in the local zone, or gives zeros in the same layout when converting or
 * formatting fails.
 */
#include "host/wall_clock.h"

#include <ctime>

namespace kvr::host {

std::string local_date_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return "0000-00-00 00:00:00";
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return "0000-00-00 00:00:00";
    return text;
}

}  // namespace kvr::host
