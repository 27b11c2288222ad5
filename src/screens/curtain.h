// The text-layer curtain that hides every screen change.
#pragma once

namespace kvr {

void cover_screen();
void close_curtain();
void open_curtain();
void draw_background_pattern();

}  // namespace kvr
