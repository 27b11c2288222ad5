// Help over the picture: which screen is up, and the keys and buttons that
// work there, by the player's bindings and in the chosen language. The
// window shows it while the help key is held switched on; pages, shots and
// headless runs never see it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/key_bindings.h"
#include "host/machine_setup.h"

namespace kvr::host {

enum class HelpScreen : uint8_t {
    None,
    Title,
    Machine,  // the machine chooser
    Course,   // the course chooser and Race Start
    Race,
    Goal,
    Results,
    RecordPrompt,  // whether to store the run as a ghost
    Editor,
    SaveQuestion,
    NameEntry,
    KeySetup,
    Watch,
    Settings,
};

// Screens say when they come up; the window's help follows.
void set_help_screen(HelpScreen screen);
HelpScreen help_screen();

// The help's lines: a title, then "keys: what they do", in the program's
// Shift-JIS (Japanese) or ASCII (English).
std::vector<std::string> help_lines(HelpScreen screen, const Bindings& bindings, Language language);

// The widest line the box shows whole, in pixels; help_lines breaks a
// wider one.
constexpr int HELP_TEXT_WIDTH = 620;

// Draws the lines in a box in the middle of a 640 x 400 picture of
// 0x00RRGGBB pixels, as the game draws its dialogs.
void draw_help(uint32_t* picture, const std::vector<std::string>& lines);

}  // namespace kvr::host
