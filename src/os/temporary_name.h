// The names of AtomicFile's temporary files, which the stale cleanup
// recognises: ".<target>.<pid>-<8 hex digits>.kvrtmp" beside the target.
#pragma once

#include <string>

namespace kvr::os {

// A fresh temporary name beside `target`, for this process.
std::string temporary_name_for(const std::string& target);

// The process id in the name (without directory) of one of those files,
// or -1 for any other name.
long temporary_owner(const std::string& name);

}  // namespace kvr::os
