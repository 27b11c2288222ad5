// Runs a screen of the program in-process on the headless machine, driven
// by a script, and looks at what it left on the pages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "host/backend.h"
#include "host/headless.h"
#include "host/machine.h"
#include "host/script.h"
#include "platform/video.h"
#include "support/page_fixture.h"

namespace kvr::test {

// Runs `body` with a fresh headless backend reading `script_text`. True when
// body returned; false when the script ran out first (the quit request
// unwound it).
template <typename Body>
bool run_headless(const std::string& script_text, Body body) {
    host::remove_backend();
    auto parsed = host::parse_script(script_text);
    EXPECT_TRUE(parsed.ok()) << parsed.error().message;
    host::Script script = parsed.ok() ? std::move(*parsed) : host::Script{};
    for (int code = 0; code < 0x80; ++code) host::set_key_held(static_cast<uint8_t>(code), false);
    host::clear_typed_keys();
    host::reset_page_guards();
    host::install_backend(host::make_headless_backend(std::move(script), 0));
    graphics_start();
    bool finished = true;
    try {
        body();
    } catch (const host::QuitRequest&) {
        finished = false;
    }
    host::remove_backend();
    EXPECT_TRUE(host::page_guards_intact());
    return finished;
}

// The script lines for tapping each key of a space-separated list, then a
// wait long enough for any closing curtain.
inline std::string taps(const std::string& keys) {
    std::string out = "wait 100\n";
    std::size_t at = 0;
    while (at < keys.size()) {
        std::size_t end = keys.find(' ', at);
        if (end == std::string::npos) end = keys.size();
        if (end > at) out += "tap " + keys.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return out + "wait 200\n";
}

// True when the rectangle x0..x1, y0..y1 (inclusive) holds the same pixels
// on both pages.
inline bool same_region(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (page_pixel(0, x, y) != page_pixel(1, x, y)) return false;
    return true;
}

// Number of pixels of `colour` in the rectangle on the given page.
inline int count_colour(int page, int x0, int y0, int x1, int y1, uint8_t colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += page_pixel(page, x, y) == colour;
    return n;
}

}  // namespace kvr::test
