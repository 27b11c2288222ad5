// The page-flip convention shared by every screen: flip page_toggle, draw
// the whole picture on that page, then show it.
#pragma once

#include <cstdint>

namespace kvr {

// The graphics page (0 or 1) that the next picture is drawn on. It
// persists across screens and is never reset.
extern uint8_t page_toggle;

}  // namespace kvr
