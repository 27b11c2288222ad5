/*
 * Alternates between two pages through page_toggle, so that a picture is finished before it is
 * shown.
 */
#include "screens/picture.h"

#include "platform/video.h"

namespace kvr {

uint8_t page_toggle = 0;

void begin_picture() {
    page_toggle ^= 1;
    set_draw_page(page_toggle);
}

void show_picture() { set_display_page(page_toggle); }

void show_other_page() {
    page_toggle ^= 1;
    set_display_page(page_toggle);
}

}  // namespace kvr
