#include "app/boot.h"
#include "app/program.h"

namespace kvr {
// Drawn at build time by tools/iconmaker, as the installed icons are.
extern const int WINDOW_ICON_SIDE;
extern const unsigned char WINDOW_ICON_RGBA[];
}  // namespace kvr

int main(int argc, char** argv) {
    kvr::set_window_icon(kvr::WINDOW_ICON_RGBA, kvr::WINDOW_ICON_SIDE);
    return kvr::program_main(argc, argv);
}
