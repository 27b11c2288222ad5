// The results screen after a won race: the four bikes ranked with their
// lap times, the player's row blinking, and the offer to store the run.
#pragma once

#include <cstdint>

namespace kvr {

// Sorts bike_order into finishing order: more laps first, then the earlier
// completion of the last lap; equal entries keep their order.
void rank_bikes();

// Draws the results picture on the next page and shows it; highlight 1
// fills the player's row in the highlight colour.
void draw_results(int highlight);

// True when the run just finished may be stored: the rival on the player's
// machine has not completed 3 laps, or completed them no earlier than the
// player.
bool save_offer_due();

// The whole results screen; offers the save prompt when save_offer_due().
void show_results();

}  // namespace kvr
