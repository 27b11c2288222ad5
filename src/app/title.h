// The title menu.
#pragma once

namespace kvr {

// TitleChoice: 0 = Race, 1 = Edit, 2 = Exit; returns with the curtain closed.
int title_menu();

}  // namespace kvr
