/*
 * Ranks the bikes after a race and shows them as four rows of lap times. The picture is drawn on
 * both graphics pages, with the player's row lit on one, so that blinking is a swap of pages
 * without redrawing. A typed key ends the loop, except the runs key, which replays the run just
 * recorded and then has both pages drawn afresh. On the way out comes the save prompt, if one is
 * due, and the curtain closes.
 */
#include "screens/results.h"

#include "base/wrap16.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/rival_picks.h"
#include "host/help.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "scene/glyphs.h"
#include "scene/model_pipeline.h"
#include "screens/control_input.h"
#include "screens/curtain.h"
#include "screens/picture.h"
#include "screens/run_list.h"
#include "screens/save_prompt.h"
#include "screens/ui_text.h"

namespace kvr {

namespace {

constexpr uint8_t FRAME_COLOUR = 7;
constexpr uint8_t ROW_COLOUR = 9;
constexpr uint8_t PLAYER_HIGHLIGHT_COLOUR = 10;
constexpr uint8_t HIDDEN_ROW_COLOUR = 0;
// A quarter of the slow phase below, so 5.6 blinks a second at the same refresh rate.
constexpr int BLINK_FRAMES = 5;
// With reduce_flashing: 20 retraces a phase, 1.4 blinks a second.
constexpr int SLOW_BLINK_FRAMES = 20;

// Rider names by BikeSlot and ordinal suffixes by place.
constexpr char RIDER_NAMES[BIKE_SLOTS][8] = {"  You  ", "Rival A", "Rival B", "Rival C"};
constexpr char PLACE_SUFFIXES[BIKE_SLOTS][3] = {"st", "nd", "rd", "th"};
constexpr char COLUMN_HEADER[] = "Lap1      Lap2      Lap3      Total";
constexpr char TIME_PLACEHOLDER[] = "-\"--\"--";

// Formats into the shared clock_text and draws it at once, since the next call overwrites it.
void draw_time(int16_t x, int16_t y, bool known, uint16_t ticks) {
    if (!known) {
        draw_text(x, y, STYLE_WHITE, TIME_PLACEHOLDER);
        return;
    }
    format_time(clock_text, ticks);
    draw_text(x, y, STYLE_WHITE, clock_text);
}

}  // namespace

void draw_results(int highlight) {
    begin_picture();
    clear_draw_page(0);
    draw_background_pattern();

    for (int i = 0; i < BIKE_SLOTS; ++i) {
        // Rows are 96 pixels apart, so y0 is 0, 96, 192 and 288, and the last box spans 312 to
        // 376.
        const int y0 = 96 * i;
        const int s = bike_order[i];
        const BikeState& b = bikes[s];
        uint8_t row_colour = ROW_COLOUR;
        // Tested first, so a hidden player's row is not highlighted.
        if (b.hidden) {
            row_colour = HIDDEN_ROW_COLOUR;
        } else if (s == 0 && highlight == 1) {
            row_colour = PLAYER_HIGHLIGHT_COLOUR;
        }
        draw_framed_box(32, wrap16(y0 + 24), 608, wrap16(y0 + 88), FRAME_COLOUR, row_colour);
        for (int k = 0; k < 4; ++k) {
            draw_framed_box(wrap16(286 + 80 * k), wrap16(y0 + 55), wrap16(344 + 80 * k), wrap16(y0 + 72),
                            FRAME_COLOUR, 0);
        }
        draw_text(300, wrap16(y0 + 40), STYLE_HALF_YELLOW, COLUMN_HEADER);
        draw_big_digit(48, wrap16(y0 + 47), 7, static_cast<uint8_t>(i + 1));
        draw_text(64, wrap16(y0 + 54), STYLE_WHITE, PLACE_SUFFIXES[i]);
        draw_model_at(216, wrap16(y0 + 84), 512, b.model, 90);
        draw_text(100, wrap16(y0 + 48), STYLE_WHITE, RIDER_NAMES[s]);

        const int16_t y = wrap16(y0 + 56);
        // lap_clock[k] is the race time at the end of lap k, so laps 2 and 3 are differences: 6000
        // and then 11900 give 5900 for lap 2. A lap not completed shows the placeholder.
        draw_time(288, y, b.lap > 0, b.lap_clock[1]);
        draw_time(368, y, b.lap > 1, static_cast<uint16_t>(b.lap_clock[2] - b.lap_clock[1]));
        draw_time(448, y, b.lap > 2, static_cast<uint16_t>(b.lap_clock[3] - b.lap_clock[2]));
        draw_time(528, y, b.lap > 2, b.lap_clock[3]);
    }
    show_picture();
}

void show_results() {
    host::set_help_screen(host::HelpScreen::Results);
    rank_bikes();
    // One page with the player's row highlighted, the other without.
    draw_results(1);
    draw_results(0);
    open_curtain();
    flush_keys();
    for (;;) {
        while (!key_waiting()) {
            show_other_page();
            wait_frames(reduce_flashing() ? SLOW_BLINK_FRAMES : BLINK_FRAMES);
        }
        // The runs key watches the run just ridden, then the results again.
        if (get_key() != host::typed::RUNS || !watch_recording()) break;
        draw_results(1);
        draw_results(0);
        open_curtain();
        // Keys typed during the replay would otherwise end the results at once.
        flush_keys();
    }

    if (save_offer_due()) {
        // Both pages get the lit row, so it stays lit whichever page is shown.
        draw_results(1);
        draw_results(1);
        // Only the stored runs can be saved beside the new one.
        restore_stored_rivals();
        save_prompt();
    }
    close_curtain();
}

}  // namespace kvr
