// Stand-in title choice until the title screen exists: waits for a key;
// ESC chooses Exit.
#include "frame/title.h"

#include "frame/controls.h"

namespace kvr {

int title_menu() {
    for (;;) {
        get_key();
        if (read_controls() & CTL_ESC) return 2;
    }
}

}  // namespace kvr
