// The title menu.
#pragma once

namespace kvr {

// The title's emblem: two discs around (TITLE_EMBLEM_X, TITLE_EMBLEM_Y),
// the outer one of TITLE_EMBLEM_RADIUS, with the shadowed emblem on them.
// Part of the title picture; the desktop icons are made from it too.
constexpr int TITLE_EMBLEM_X = 320;
constexpr int TITLE_EMBLEM_Y = 124;
constexpr int TITLE_EMBLEM_RADIUS = 100;
void draw_title_emblem();

// TitleChoice: 0 = Race, 1 = Edit, 2 = Exit; returns with the curtain closed.
int title_menu();

}  // namespace kvr
