/*
 * Asks the player for a new input for each game key in turn and gathers the answers, leaving the
 * bindings passed in as they are. ask_key_bindings turns input capture on, opens the curtain on
 * the first prompt and runs ask_one_binding for each key. chosen_names then turns one answer into
 * the list it leaves. Capture stays on until show_key_setup_end, so that call comes last.
 */
#include "screens/key_setup.h"

#include <optional>
#include <string>
#include <vector>

#include "host/help.h"
#include "host/host_keys.h"
#include "host/key_bindings.h"
#include "platform/draw.h"
#include "platform/text.h"
#include "platform/video.h"
#include "screens/curtain.h"
#include "screens/picture.h"
#include "screens/ui_text.h"

namespace kvr {

namespace {

constexpr int BOX_LEFT = 152, BOX_TOP = 142, BOX_RIGHT = 488, BOX_BOTTOM = 286;
constexpr int TEXT_X = 160;
// Half-width places across the box.
constexpr size_t LINE_PLACES = (BOX_RIGHT - TEXT_X) / 8;

// A line of plain ASCII that fits the box (the font reads other bytes as
// Shift-JIS).
std::string fitted(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    // 41 places fit, so a longer line keeps its first 38 characters and ends in three dots.
    if (s.size() > LINE_PLACES) s = s.substr(0, LINE_PLACES - 3) + "...";
    return s;
}

void draw_setup_screen(const std::vector<std::string>& lines) {
    begin_picture();
    clear_draw_page(0);
    draw_background_pattern();
    draw_framed_box(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM, 7, 9);
    int y = BOX_TOP + 8;
    for (size_t i = 0; i < lines.size(); ++i, y += i == 1 || i == 3 ? 24 : 16) {
        // An empty line still takes up its row, because continue runs the loop's step.
        if (lines[i].empty()) continue;
        draw_text(TEXT_X, static_cast<int16_t>(y), i == 0 || i == 3 || i == 4 ? STYLE_YELLOW : STYLE_WHITE,
                  fitted(lines[i]).c_str());
    }
    show_picture();
}

host::CapturedInput next_input() {
    for (;;) {
        if (std::optional<host::CapturedInput> c = host::take_captured_input()) return *c;
        wait_frames(1);
    }
}

}  // namespace

std::vector<std::string> chosen_names(const host::Bindings& bindings, const BindingChoice& choice) {
    const std::vector<std::string>& now = (choice.pad ? bindings.pad : bindings.keys)[choice.game_key];
    if (!choice.add) return {choice.name};
    std::vector<std::string> names = now;
    // Adding a name that is already in the list leaves the list unchanged, without a duplicate.
    for (const std::string& n : names)
        if (host::same_input_name(n, choice.name)) return names;
    names.push_back(choice.name);
    return names;
}

bool ask_one_binding(int game_key, const host::Bindings& bindings, const std::string& heading,
                     BindingChoice& out) {
    const host::GameKeyInfo& info = host::game_key_info(game_key);
    const std::string keys = "Keys: " + host::joined_names(bindings.keys[game_key], "-");
    const std::string pad = "Pad:  " + host::joined_names(bindings.pad[game_key], "-");
    draw_setup_screen({
        heading,
        std::string("Press the key for ") + info.label,
        "or a button on the controller",
        keys,
        pad,
        "",
        "ESC keeps the current one",
    });
    const host::CapturedInput input = next_input();
    // Only Escape from the keyboard cancels; Return and Space count as ordinary keys here, so they
    // can be bound too.
    if (!input.pad && host::same_input_name(input.name, "Escape")) return false;
    // Then: the new one alone, or beside the others.
    for (;;) {
        draw_setup_screen({
            heading,
            std::string(input.pad ? "Button " : "Key ") + input.name + " for " + info.label,
            "",
            input.pad ? pad : keys,
            "",
            "RETURN: only this one  SPACE: add it",
            "ESC keeps the current one",
        });
        const host::CapturedInput answer = next_input();
        // A controller input cannot answer; like any key other than the three offered, it brings
        // the question up again.
        if (answer.pad) continue;
        if (host::same_input_name(answer.name, "Escape")) return false;
        const bool replace = host::same_input_name(answer.name, "Return");
        const bool add = host::same_input_name(answer.name, "Space");
        if (!replace && !add) continue;
        // out is written only on this path, so the caller's value is untouched when the result is
        // false.
        out = {game_key, input.pad, input.name, add};
        return true;
    }
}

std::vector<BindingChoice> ask_key_bindings(const host::Bindings& bindings) {
    std::vector<BindingChoice> choices;
    host::set_help_screen(host::HelpScreen::KeySetup);
    host::set_input_capture(true);
    for (int k = 0; k < host::GAME_KEY_COUNT; ++k) {
        if (k == 0) {
            // The first prompt is on the page before the curtain opens.
            const host::GameKeyInfo& info = host::game_key_info(k);
            draw_setup_screen({
                "Key setup  1 / " + std::to_string(host::GAME_KEY_COUNT),
                std::string("Press the key for ") + info.label,
                "or a button on the controller",
                "Keys: " + host::joined_names(bindings.keys[k], "-"),
                "Pad:  " + host::joined_names(bindings.pad[k], "-"),
                "",
                "ESC keeps the current one",
            });
            open_curtain();
        }
        BindingChoice c{};
        // bindings does not change between prompts, so later ones still show the old lists. ESC
        // adds no entry, so choices may be shorter than the number of game keys and each entry
        // carries its own game_key.
        if (ask_one_binding(
                k, bindings,
                "Key setup  " + std::to_string(k + 1) + " / " + std::to_string(host::GAME_KEY_COUNT), c))
            choices.push_back(c);
    }
    return choices;
}

void show_key_setup_end(bool saved) {
    draw_setup_screen({"Key setup", saved ? "The bindings are saved." : "The bindings could not be saved.",
                       "", "", "", "", "Press any key to end"});
    (void)next_input();
    // Capture goes off only after the last key, since next_input waits on captured input.
    host::set_input_capture(false);
    close_curtain();
}

}  // namespace kvr
