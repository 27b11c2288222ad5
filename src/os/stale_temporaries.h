// Clearing away the temporary files of games that died while saving.
#pragma once

#include <string>

namespace kvr::os {

// Removes, in `dir`, the temporary files that AtomicFile made in games that
// are no longer running: the name tells the process that made it, and a
// file is removed only when that process is gone and no one holds the
// file's lock.
void remove_stale_temporaries(const std::string& dir);

}  // namespace kvr::os
