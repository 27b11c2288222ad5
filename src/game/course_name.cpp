/*
 * Converts a host file name to its course list entry and accepts it only if dos_name_byte allows
 * every byte of that entry.
 */
#include "game/course_name.h"

#include <algorithm>

#include "platform/file_name.h"

namespace kvr {

std::optional<std::string> course_name_entry(const std::string& host_base) {
    std::string entry;
    if (!list_entry_for(host_base, entry)) return std::nullopt;
    if (!std::all_of(entry.begin(), entry.end(),
                     [](char c) { return dos_name_byte(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return entry;
}

}  // namespace kvr
