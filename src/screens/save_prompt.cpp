// The yes/no question after a won race: store this run as the ghost of the
// player's machine?
#include "screens/save_prompt.h"

#include "game/ghost.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "host/help.h"
#include "platform/draw.h"
#include "platform/text.h"
#include "platform/video.h"
#include "screens/control_input.h"
#include "screens/menu.h"
#include "screens/picture.h"
#include "screens/ui_text.h"

namespace kvr {

void save_prompt() {
    host::set_help_screen(host::HelpScreen::RecordPrompt);
    bool yes = true;
    for (;;) {
        begin_picture();
        draw_framed_box(263, 175, 376, 224, 7, 9);
        draw_text(264, 176, STYLE_WHITE, prompt_text(Prompt::RecordRun));
        draw_text(264, 192, STYLE_WHITE, prompt_text(Prompt::RecordRunSecondLine));
        draw_text(272, 208, yes ? STYLE_HIGHLIGHT : STYLE_WHITE, prompt_text(Prompt::Yes));
        draw_text(320, 208, yes ? STYLE_WHITE : STYLE_HIGHLIGHT, prompt_text(Prompt::No));
        show_picture();

        const uint16_t controls = read_menu_controls();
        if (controls & (CTL_LEFT | CTL_RIGHT)) yes = !yes;
        if (controls & CTL_RETURN) {
            if (yes) {
                store_recording();
                // A run that cannot be written stays in memory for the
                // next races; nothing is reported.
                (void)save_record_file();
            }
            return;
        }
    }
}

}  // namespace kvr
