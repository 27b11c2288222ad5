// The fixture of the drawing tests: page 0 filled with a background colour
// and drawn on, page 1 cleared and left alone, the whole window, solid
// colours and fresh guard bytes; after each test the guards and page 1
// must be untouched.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"

namespace kvr::test {

// A pixel of a page, as a palette index.
inline uint8_t page_pixel(int page, int x, int y) {
    return host::video().pages[page].pixels[y * host::PAGE_WIDTH + x];
}

// A pixel of the page being drawn on.
inline uint8_t pixel(int x, int y) { return draw_page_pixels()[y * host::PAGE_WIDTH + x]; }

template <uint8_t Background>
class PageTest : public ::testing::Test {
protected:
    static constexpr uint8_t BACKGROUND = Background;

    void SetUp() override {
        auto& v = host::video();
        v.draw_page = 0;
        std::memset(v.pages[0].pixels, BACKGROUND, host::PAGE_PIXELS);
        std::memset(v.pages[1].pixels, 0, host::PAGE_PIXELS);
        host::reset_page_guards();
        reset_drawing_state();
    }
    void TearDown() override {
        EXPECT_TRUE(host::page_guards_intact());
        const uint8_t* p1 = host::video().pages[1].pixels;
        for (int i = 0; i < host::PAGE_PIXELS; ++i) ASSERT_EQ(0, p1[i]) << "page 1 written at " << i;
        reset_drawing_state();
    }

    static void reset_drawing_state() {
        set_clip_window(0, 0, 639, 399);
        apply_colour_code(0);
    }

    static uint8_t at(int x, int y) { return page_pixel(0, x, y); }
};

}  // namespace kvr::test
