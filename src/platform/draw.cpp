#include "platform/draw.h"

namespace kvr {

ClipWindow clip_window;
HalftoneState halftone_state;

void set_clip_window(int16_t xmin, int16_t ymin, int16_t xmax, int16_t ymax) {
    clip_window.xmin = xmin;
    clip_window.ymin = ymin;
    clip_window.xmax = xmax;
    clip_window.ymax = ymax;
    clip_window.first_row_offset = ymin * 80;
    clip_window.last_row_offset = ymax * 80 + 79;
}

}  // namespace kvr
