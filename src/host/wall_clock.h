// The local date and time of the desktop's clock, for names that people
// read (a kept run's file). Never used for the race, whose time is Ticks.
#pragma once

#include <string>

namespace kvr::host {

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string local_date_time();

}  // namespace kvr::host
