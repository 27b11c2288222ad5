// The page flip that every screen update follows: flip page_toggle, draw
// the whole picture on that page, then show it.
#pragma once

#include <cstdint>

namespace kvr {

// The graphics page (0 or 1) that the next picture is drawn on. It
// persists across screens and is never reset.
extern uint8_t page_toggle;

// The first half of a flip: the next picture goes on the other page.
void begin_picture();
// The second half: the page just drawn is shown.
void show_picture();
// Shows the other page without drawing on it (both pages already hold a
// picture, as in the results screen's blinking).
void show_other_page();

}  // namespace kvr
