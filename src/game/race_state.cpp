/*
 * Holds the storage that the race code shares and gives it its starting values. The initialisers
 * and reset_race_state must agree, so that a reset equals a fresh program start. The two text
 * functions change only the digit positions of a time field, so labels and quote marks survive
 * from the initial strings.
 */
#include "game/race_state.h"

#include <cstring>

namespace kvr {

namespace {

constexpr char LAP_TEXT_TEMPLATE[3][LAP_TEXT_BYTES] = {
    "Lap1  -\"--\"--",
    "Lap2  -\"--\"--",
    "Lap3  -\"--\"--",
};

constexpr BikeState start_bike(int16_t model) {
    BikeState b{};
    b.model = model;
    return b;
}

}  // namespace

BikeState bikes[BIKE_SLOTS] = {start_bike(1), start_bike(0), start_bike(1), start_bike(2)};

int current_slot = 0;
uint16_t control_word = 0;
int16_t bike_order[BIKE_SLOTS + 1] = {0, 1, 2, 3, BIKE_ORDER_END};
uint16_t race_clock = 0;
uint16_t frame_budget = 0;
uint16_t frame_count = 0;
bool shift_latch = false;
uint8_t recording[MAX_RUN_BYTES];
uint8_t ghost_runs[3][MAX_RUN_BYTES] = {{RUN_END}, {RUN_END}, {RUN_END}};
char lap_time_text[3][LAP_TEXT_BYTES] = {
    "Lap1  -\"--\"--",
    "Lap2  -\"--\"--",
    "Lap3  -\"--\"--",
};
int16_t last_section = 0;

void format_time(char* field, uint16_t ticks) {
    // Ticks are hundredths of a second: 7425 leaves 1425 after 1 minute, then 14 seconds and 25
    // hundredths, shown as 1"14"25. No NUL is written.
    unsigned r = ticks;
    field[0] = static_cast<char>('0' + r / 6000);  // 10 minutes shows ':'
    r %= 6000;
    field[2] = static_cast<char>('0' + r / 1000);
    r %= 1000;
    field[3] = static_cast<char>('0' + r / 100);
    r %= 100;
    field[5] = static_cast<char>('0' + r / 10);
    field[6] = static_cast<char>('0' + r % 10);
}

void reset_lap_time_text() {
    for (auto& text : lap_time_text) {
        char* field = text + LAP_TEXT_TIME_FIELD;
        field[0] = field[2] = field[3] = field[5] = field[6] = '-';
    }
}

void reset_race_state() {
    // Whole-struct assignment also clears lap_clock and hidden, which put_on_start leaves alone.
    bikes[0] = start_bike(1);
    for (int k = 1; k < BIKE_SLOTS; ++k) bikes[k] = start_bike(static_cast<int16_t>(k - 1));
    current_slot = 0;
    control_word = 0;
    for (int k = 0; k < BIKE_SLOTS; ++k) bike_order[k] = static_cast<int16_t>(k);
    bike_order[BIKE_SLOTS] = BIKE_ORDER_END;
    race_clock = 0;
    frame_budget = 0;
    frame_count = 0;
    shift_latch = false;
    std::memset(recording, 0, sizeof recording);
    std::memset(ghost_runs, 0, sizeof ghost_runs);
    // Must follow the memset: a zero byte is an ordinary frame, and only RUN_END in the first byte
    // makes a run empty.
    for (auto& run : ghost_runs) run[0] = RUN_END;
    std::memcpy(lap_time_text, LAP_TEXT_TEMPLATE, sizeof lap_time_text);
    last_section = 0;
}

}  // namespace kvr
