// The title menu: Race, Edit, Exit.
#include "app/title.h"

#include "screens/control_input.h"
#include "screens/curtain.h"
#include "screens/picture.h"
#include "platform/draw.h"
#include "platform/text.h"
#include "platform/video.h"
#include "game/race_state.h"
#include "scene/glyphs.h"
#include "scene/model_pipeline.h"

namespace kvr {

namespace {

const char* const TITLE_CHOICES[3] = {"Race", "Edit", "Exit"};
const char TITLE_CREDIT[] = "(C)KVR";

// The whole title picture on a fresh page, with the player's machine on
// both sides of the selected choice.
void draw_title_picture(int selection) {
    begin_picture();
    clear_draw_page(0);
    draw_background_pattern();
    draw_circle(320, 124, 100, 23);
    draw_circle(320, 124, 90, 18);
    draw_emblem(272, 106, 0, 1);
    draw_emblem(264, 98, 7, 1);
    draw_text(296, 182, 0x2207, TITLE_CREDIT);
    for (int i = 0; i < 3; ++i) draw_text(304, static_cast<int16_t>(268 + 24 * i), 0x1207, TITLE_CHOICES[i]);
    const auto marker_y = static_cast<int16_t>(284 + 24 * selection);
    draw_model_at(276, marker_y, 1024, bikes[0].model, 135);
    draw_model_at(364, marker_y, 1024, bikes[0].model, 135);
    show_picture();
}

}  // namespace

int title_menu() {
    int n = 0;
    draw_title_picture(n);
    open_curtain();
    int choice;
    for (;;) {
        draw_title_picture(n);
        get_key();
        control_word = read_controls();
        const uint16_t controls = control_word;
        if (controls & CTL_UP) n = n == 0 ? 2 : n - 1;
        if (controls & CTL_DOWN) n = n == 2 ? 0 : n + 1;
        if (controls & CTL_RETURN) {
            choice = n;
            break;
        }
        if (controls & CTL_ESC) {
            choice = 2;
            break;
        }
    }
    close_curtain();
    return choice;
}

}  // namespace kvr
