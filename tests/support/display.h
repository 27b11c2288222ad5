// Whether a test that needs a display may go without one. Locally it is
// skipped; in CI (CI set) or where the test script asks for a display
// (KVR_REQUIRE_DISPLAY=1) it fails, so that a broken setup cannot pass as
// skipped tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kvr::test {

inline bool display_required() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0;
    };
    return set("CI") || set("KVR_REQUIRE_DISPLAY");
}

}  // namespace kvr::test

// Ends the test when `missing` (a reason, or null when the display is
// there): a failure where a display is required, else a skip.
#define KVR_END_WITHOUT_DISPLAY(missing)                                                     \
    if (const char* missing_ = (missing)) {                                                  \
        if (kvr::test::display_required()) FAIL() << missing_ << " (a display is required)"; \
        GTEST_SKIP() << missing_;                                                            \
    }

// Skips (or fails, see above) a test run without DISPLAY.
#define NEED_DISPLAY() KVR_END_WITHOUT_DISPLAY(std::getenv("DISPLAY") ? nullptr : "no DISPLAY")
