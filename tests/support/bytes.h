// Byte strings in tests: runs, record blocks, file contents.
#pragma once

#include <cstdint>
#include <vector>

namespace kvr::test {

// Appends `from` to `to`.
inline void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
    // GCC 12, inlining this insert into a short vector, reports a copy out
    // of its bounds that never happens (a known fault of that compiler);
    // only here is it told to stay quiet.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    to.insert(to.end(), from.begin(), from.end());
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

}  // namespace kvr::test
