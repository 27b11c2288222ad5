// Text drawing with arbitrary strings, positions, styles and scales:
// draw_text (which does not clip) writes only into the DrawPage,
// draw_big_text only inside the clip window, write_text_cells only into the
// text layer; composing the screen from whatever the text layer then holds
// stays inside its picture. Nothing else of the machine state changes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/compose.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/text.h"
#include "platform/video.h"

namespace {

using kvr::host::PAGE_HEIGHT;
using kvr::host::PAGE_WIDTH;

kvr::host::VideoState before;
kvr::host::VideoState after;
std::vector<uint32_t> picture(kvr::host::SCREEN_WIDTH* kvr::host::SCREEN_HEIGHT);

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_text: %s\n", what);
        std::abort();
    }
}

int16_t coordinate(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeIntegral<int16_t>();
    return static_cast<int16_t>(in.ConsumeIntegralInRange<int>(-40, 679));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kvr::host::reset_page_guards();
    auto& v = kvr::host::video();
    for (int i = 0; i < kvr::host::PAGE_PIXELS; ++i) {
        v.pages[0].pixels[i] = static_cast<uint8_t>(i % 13);
        v.pages[1].pixels[i] = static_cast<uint8_t>(i % 11);
    }
    for (int i = 0; i < 16; ++i)
        v.palette[i][0] = v.palette[i][1] = v.palette[i][2] = static_cast<uint8_t>(i);
    v.graphics_shown = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    auto& v = kvr::host::video();
    kvr::set_draw_page(in.ConsumeBool() ? 1 : 0);
    v.lines200 = in.ConsumeBool();
    // The clip windows of the menus, the race and the editor.
    static const int16_t WINDOWS[3][4] = {{0, 0, 639, 399}, {0, 0, 639, 199}, {120, 0, 519, 399}};
    const int16_t* w = WINDOWS[in.ConsumeIntegralInRange(0, 2)];
    kvr::set_clip_window(w[0], w[1], w[2], w[3]);
    kvr::apply_colour_code(in.ConsumeIntegral<uint8_t>());
    kvr::fuzz::copy_bytes(&before, &v, sizeof before);

    // Composing a whole screen costs many times more than the text itself:
    // one input in eight ends with it.
    const bool compose = in.ConsumeIntegralInRange(0, 7) == 0;
    bool unclipped = false;
    for (int op = 0; op < 8 && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange(0, 2)) {
            case 0: {
                const int16_t x = coordinate(in), y = coordinate(in);
                const uint16_t style = in.ConsumeIntegral<uint16_t>();
                const std::string text = in.ConsumeRandomLengthString(48);
                kvr::draw_text(x, y, style, text.c_str());
                unclipped = true;
                break;
            }
            case 1: {
                const int16_t x = coordinate(in), y = coordinate(in);
                const uint8_t scale = in.ConsumeIntegral<uint8_t>();
                const uint8_t style = in.ConsumeIntegral<uint8_t>();
                const std::string text = in.ConsumeRandomLengthString(16);
                kvr::draw_big_text(x, y, scale, style, text.c_str());
                break;
            }
            default: {
                const int column = in.ConsumeIntegral<int>(), row = in.ConsumeIntegral<int>();
                const uint8_t attribute = in.ConsumeIntegral<uint8_t>();
                const int16_t a = in.ConsumeIntegral<int16_t>(), b = in.ConsumeIntegral<int16_t>();
                const std::string format = in.ConsumeRandomLengthString(48);
                kvr::write_text_cells(column, row, attribute, format.c_str(), {a, b});
                break;
            }
        }
    }
    if (compose) kvr::host::compose_screen(picture.data());

    kvr::fuzz::copy_bytes(&after, &v, sizeof after);
    kvr::host::Page& drawn = after.pages[v.draw_page & 1];
    kvr::host::Page& old = before.pages[v.draw_page & 1];
    // The region that may change: the whole page for draw_text, else the
    // clip window.
    const int x0 = unclipped ? 0 : w[0], x1 = unclipped ? PAGE_WIDTH - 1 : w[2];
    const int y0 = unclipped ? 0 : w[1], y1 = unclipped ? PAGE_HEIGHT - 1 : w[3];
    for (int y = y0; y <= y1; ++y) {
        uint8_t* row = drawn.row(y);
        check(kvr::fuzz::all_at_most(row + x0, static_cast<size_t>(x1 - x0 + 1), 15),
              "a pixel value outside 0..15");
        kvr::fuzz::copy_bytes(old.row(y) + x0, row + x0, static_cast<size_t>(x1 - x0 + 1));
    }
    std::memcpy(before.text_code, after.text_code, sizeof before.text_code);
    std::memcpy(before.text_attr, after.text_attr, sizeof before.text_attr);
    check(kvr::host::page_guards_intact(), "a guard byte beside a page was written");
    check(kvr::fuzz::same_bytes(&before, &after, sizeof before),
          "text wrote outside its page region or the text layer");
    kvr::fuzz::copy_bytes(&v, &before, sizeof before);
    return 0;
}
