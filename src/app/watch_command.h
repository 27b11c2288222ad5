// kvr --watch=NAME:M: the stored run of machine M (A, B or C) on the course
// NAME of the play directory, found as the course list finds it.
#pragma once

#include <string>

#include "base/result.h"
#include "game/watch.h"

namespace kvr {

// Finds and loads the course named in `what` ("NAME:M") with its record
// file, as choosing it in the course list does, and makes the watch of
// machine M's run. Fails, saying why, for a malformed `what`, no such
// course, a course that does not load, or an empty run.
Result<WatchRide> prepare_watch(const std::string& what);

// The base name of the listed course that NAME names: the list's own
// spelling, else the one name that matches without regard to case. Empty
// when there is none.
std::string find_listed_course(const std::string& name);

}  // namespace kvr
