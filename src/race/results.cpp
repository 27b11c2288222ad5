/*
 * Ranks the four bikes after a finished race, shows the table of lap times and offers to save the
 * run. The ranking must come first, since the table takes its rows from bike_order. Drawing and
 * blinking share page_toggle: each draw fills the hidden page and flips it in, so two draws leave
 * a table on both pages, and the wait loop only swaps them.
 */
#include "race/results.h"

#include "frame/controls.h"
#include "frame/curtain.h"
#include "frame/page_flip.h"
#include "platform/draw.h"
#include "platform/text.h"
#include "platform/video.h"
#include "race/ghost.h"
#include "race/race_state.h"
#include "scene/cockpit.h"
#include "scene/glyphs.h"
#include "scene/model_pipeline.h"

namespace kvr {

namespace {

constexpr uint16_t STYLE_WHITE = 0x1207;
constexpr uint16_t STYLE_HEADER = 0x2206;
constexpr uint8_t FRAME_COLOUR = 7;
constexpr uint8_t ROW_COLOUR = 9;
constexpr uint8_t PLAYER_HIGHLIGHT_COLOUR = 10;
constexpr uint8_t HIDDEN_ROW_COLOUR = 0;
constexpr int BLINK_FRAMES = 5;

// Rider names by BikeSlot and ordinal suffixes by place.
constexpr char RIDER_NAMES[BIKE_SLOTS][8] = {"  You  ", "Rival A", "Rival B", "Rival C"};
constexpr char PLACE_SUFFIXES[BIKE_SLOTS][3] = {"st", "nd", "rd", "th"};
constexpr char COLUMN_HEADER[] = "Lap1      Lap2      Lap3      Total";
constexpr char TIME_PLACEHOLDER[] = "-\"--\"--";

int16_t i16(int v) { return static_cast<int16_t>(v); }

// The clock of the bike's last completed lap; 0 before the first lap.
// Laps beyond the table's last entry compare by that entry.
uint16_t last_lap_clock(const BikeState& b) {
    if (b.lap < 0) return 0;
    const int lap = b.lap < LAP_CLOCK_ENTRIES ? b.lap : LAP_CLOCK_ENTRIES - 1;
    return b.lap_clock[lap];
}

// b finishes strictly ahead of a.
bool ranks_ahead(const BikeState& b, const BikeState& a) {
    if (a.lap < b.lap) return true;
    // On equal laps the lower clock wins: lap 3 at 9000 beats lap 3 at 9400. A full tie is not
    // ahead either way, so rank_bikes leaves the pair unswapped.
    return a.lap == b.lap && last_lap_clock(a) > last_lap_clock(b);
}

void draw_time(int16_t x, int16_t y, bool known, uint16_t ticks) {
    if (!known) {
        draw_text(x, y, STYLE_WHITE, TIME_PLACEHOLDER);
        return;
    }
    // clock_text is a shared buffer that the next call overwrites, so it is drawn at once.
    format_time(clock_text, ticks);
    draw_text(x, y, STYLE_WHITE, clock_text);
}

}  // namespace

void rank_bikes() {
    for (int i = 0; i < BIKE_SLOTS; ++i) {
        for (int j = i + 1; j < BIKE_SLOTS; ++j) {
            // Read again on each pass, because a swap may just have put another bike in place i.
            const int16_t a = bike_order[i];
            const int16_t b = bike_order[j];
            if (ranks_ahead(bikes[b], bikes[a])) {
                bike_order[i] = b;
                bike_order[j] = a;
            }
        }
    }
}

void draw_results(int highlight) {
    page_toggle ^= 1;
    set_draw_page(page_toggle);
    clear_draw_page(0);
    draw_background_pattern();

    for (int i = 0; i < BIKE_SLOTS; ++i) {
        const int y0 = 96 * i;
        // i is the place and s the slot: the digit and suffix follow i, while name, model and
        // times follow s.
        const int s = bike_order[i];
        const BikeState& b = bikes[s];
        uint8_t row_colour = ROW_COLOUR;
        // A hidden rival still takes its place in the table and is set apart only by the row
        // colour.
        if (b.hidden) {
            row_colour = HIDDEN_ROW_COLOUR;
        } else if (s == 0 && highlight == 1) {
            row_colour = PLAYER_HIGHLIGHT_COLOUR;
        }
        draw_framed_box(32, i16(y0 + 24), 608, i16(y0 + 88), FRAME_COLOUR, row_colour);
        for (int k = 0; k < 4; ++k) {
            draw_framed_box(i16(286 + 80 * k), i16(y0 + 55), i16(344 + 80 * k), i16(y0 + 72),
                            FRAME_COLOUR, 0);
        }
        draw_text(300, i16(y0 + 40), STYLE_HEADER, COLUMN_HEADER);
        draw_big_digit(48, i16(y0 + 47), 7, static_cast<uint8_t>(i + 1));
        draw_text(64, i16(y0 + 54), STYLE_WHITE, PLACE_SUFFIXES[i]);
        draw_model_at(216, i16(y0 + 84), 512, b.model, 90);
        draw_text(100, i16(y0 + 48), STYLE_WHITE, RIDER_NAMES[s]);

        const int16_t y = i16(y0 + 56);
        // lap_clock is cumulative, so laps 2 and 3 are differences: clocks of 3000, 6100 and 9300
        // show as 3000, 3100 and 3200, with 9300 as the total.
        draw_time(288, y, b.lap > 0, b.lap_clock[1]);
        draw_time(368, y, b.lap > 1, static_cast<uint16_t>(b.lap_clock[2] - b.lap_clock[1]));
        draw_time(448, y, b.lap > 2, static_cast<uint16_t>(b.lap_clock[3] - b.lap_clock[2]));
        draw_time(528, y, b.lap > 2, b.lap_clock[3]);
    }
    set_display_page(page_toggle);
}

bool save_offer_due() {
    const int model = bikes[0].model;
    if (model < 0 || model > 2) return false;  // no run of its own to compare or store
    const BikeState& own = bikes[model + 1];
    // The offer is made when the rival on the player's machine has not completed lap 3 or was no
    // faster; an equal time counts. The player's own lap_clock[3] is taken as set, which holds
    // because results are shown only at lap 3.
    return own.lap < 3 || own.lap_clock[3] >= bikes[0].lap_clock[3];
}

void show_results() {
    rank_bikes();
    // One page with the player's row highlighted, the other without.
    draw_results(1);
    draw_results(0);
    open_curtain();
    flush_keys();
    while (!key_waiting()) {
        page_toggle ^= 1;
        set_display_page(page_toggle);
        wait_frames(BLINK_FRAMES);
    }
    // Takes the key that ended the wait, so that it does not answer the save prompt.
    get_key();

    if (save_offer_due()) {
        // Drawn twice so that both pages hold the highlighted table and the prompt starts from the
        // same picture on either.
        draw_results(1);
        draw_results(1);
        save_prompt();
    }
    close_curtain();
}

}  // namespace kvr
