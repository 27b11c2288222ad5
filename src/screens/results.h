// The results screen after a won race: the four bikes ranked with their
// lap times, the player's row blinking, and the offer to store the run.
#pragma once

#include <cstdint>

namespace kvr {

// Draws the results picture on the next page and shows it; highlight 1
// fills the player's row in the highlight colour.
void draw_results(int highlight);

// The whole results screen; offers the save prompt when save_offer_due().
void show_results();

}  // namespace kvr
