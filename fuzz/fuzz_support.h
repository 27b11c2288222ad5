// Checks that scan whole pages after every input. They are kept free of the
// fuzzer's coverage tracing and of the sanitizers' checks, which would
// otherwise cost far more than the code under test; the code under test
// keeps both.
#pragma once

#include <cstddef>
#include <cstdint>

#define KVR_FUZZ_PLAIN __attribute__((no_sanitize("coverage", "address", "undefined")))

namespace kvr::fuzz {

KVR_FUZZ_PLAIN inline bool same_bytes(const void* a, const void* b, std::size_t n) {
    const auto* p = static_cast<const uint8_t*>(a);
    const auto* q = static_cast<const uint8_t*>(b);
    uint8_t diff = 0;
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<uint8_t>(p[i] ^ q[i]);
    return diff == 0;
}

KVR_FUZZ_PLAIN inline bool all_at_most(const uint8_t* p, std::size_t n, uint8_t limit) {
    uint8_t over = 0;
    for (std::size_t i = 0; i < n; ++i) over |= static_cast<uint8_t>(p[i] > limit);
    return over == 0;
}

KVR_FUZZ_PLAIN inline void copy_bytes(void* to, const void* from, std::size_t n) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
}

}  // namespace kvr::fuzz
