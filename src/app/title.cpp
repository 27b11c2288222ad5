// The title menu: Race, Edit, Exit.
#include "app/title.h"

#include "game/race_state.h"
#include "host/help.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/text.h"
#include "platform/video.h"
#include "scene/glyphs.h"
#include "scene/model_pipeline.h"
#include "screens/control_input.h"
#include "screens/curtain.h"
#include "screens/menu.h"
#include "screens/picture.h"
#include "screens/ui_text.h"

namespace kvr {

namespace {

// The order is that of title_menu's results, so an index here is also the choice returned.
const char* const TITLE_CHOICES[3] = {"Race", "Edit", "Exit"};
const char TITLE_CREDIT[] = "(C)KVR";

// The whole title picture on a fresh page, with the player's machine on
// both sides of the selected choice.
void draw_title_picture(int selection) {
    begin_picture();
    clear_draw_page(0);
    draw_background_pattern();
    draw_title_emblem();
    draw_text(296, 182, STYLE_HALF_WHITE, TITLE_CREDIT);
    for (int i = 0; i < 3; ++i)
        draw_text(304, static_cast<int16_t>(268 + 24 * i), STYLE_WHITE, TITLE_CHOICES[i]);
    // Follows the choices' spacing of 24, 16 below each text's y: 284, 308 or 332. The two
    // machines stand 44 to either side of x = 320.
    const auto marker_y = static_cast<int16_t>(284 + 24 * selection);
    draw_model_at(276, marker_y, 1024, bikes[0].model, 135);
    draw_model_at(364, marker_y, 1024, bikes[0].model, 135);
    show_picture();
}

}  // namespace

// Painted from back to front: the disc of radius 90 leaves a ring 10 wide of the outer one, and
// the second emblem covers the first, shifted by 8 up and left so that the first shows as its
// shadow.
void draw_title_emblem() {
    draw_circle(TITLE_EMBLEM_X, TITLE_EMBLEM_Y, TITLE_EMBLEM_RADIUS, CIRCLE_FILLED | 7);
    draw_circle(TITLE_EMBLEM_X, TITLE_EMBLEM_Y, 90, CIRCLE_FILLED | 2);
    draw_emblem(272, 106, 0, 1);
    draw_emblem(264, 98, 7, 1);
}

int title_menu() {
    host::set_help_screen(host::HelpScreen::Title);
    int n = 0;
    draw_title_picture(n);
    open_curtain();
    int choice;
    for (;;) {
        draw_title_picture(n);
        const uint16_t controls = read_menu_controls();
        // Checked before the controls are used; the continue drops this read's controls, and n
        // keeps the choice across the settings screen.
        if (last_menu_key() == host::typed::SETTINGS) {
            // The settings screen expects a closed curtain and leaves it closed, so the title is
            // redrawn before it opens again.
            close_curtain();
            (void)open_settings_screen();
            host::set_help_screen(host::HelpScreen::Title);
            draw_title_picture(n);
            open_curtain();
            continue;
        }
        n = step_choice(n, 3, controls);
        if (controls & CTL_RETURN) {
            choice = n;
            break;
        }
        // ESC gives the same result as choosing Exit, whatever is selected.
        if (controls & CTL_ESC) {
            choice = 2;
            break;
        }
    }
    close_curtain();
    return choice;
}

}  // namespace kvr
