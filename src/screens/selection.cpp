#include "screens/selection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/ascii_case.h"
#include "base/wrap16.h"
#include "game/course_file.h"
#include "game/ghost.h"
#include "game/machines.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/rival_picks.h"
#include "game/track.h"
#include "host/help.h"
#include "host/machine.h"
#include "platform/dos_files.h"
#include "platform/draw.h"
#include "platform/file_name.h"
#include "platform/text.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "scene/model_pipeline.h"
#include "screens/control_input.h"
#include "screens/curtain.h"
#include "screens/menu.h"
#include "screens/picture.h"
#include "screens/run_list.h"
#include "screens/ui_text.h"

namespace kvr {

char course_list[COURSE_LIST_MAX][COURSE_ENTRY_BYTES];

namespace {

constexpr uint8_t FRAME_COLOUR = 7;
constexpr uint8_t PANEL_COLOUR = 9;
constexpr uint8_t CHOICE_OUTLINE_COLOUR = 2;
constexpr int16_t MODEL_ANGLE = 135;
constexpr int16_t PANEL_MODEL_DEPTH = 512;
constexpr int16_t MARKER_MODEL_DEPTH = 1024;
constexpr int16_t SELECTION_MAP_SCALE = 320;
constexpr int ITEM_COUNT = 3;
constexpr int ITEM_RACE_START = 2;

const char* const MODEL_NAMES[3] = {"Model A", "Model B", "Model C"};
const char* const ITEM_TEXTS[ITEM_COUNT] = {" Machine ", "  Course  ", "Race Start"};

constexpr char COURSE_EXTENSION[] = ".KVR";
constexpr char RECORD_EXTENSION[] = ".rec";

// A model number that indexes the model tables: 0..2.
int shown_model(int m) { return std::clamp(m, 0, MODEL_COUNT - 1); }

// Wildcard match with backtracking to the last "*": linear in practice and
// without recursion.
bool mask_matches(const char* mask, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (*mask != 0 && (*mask == '?' || ascii_upper(*mask) == ascii_upper(*name))) {
            ++mask;
            ++name;
        } else if (star) {
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return *mask == 0;
}

void flip_main_screen(int item) {
    begin_picture();
    clear_draw_page(0);
    draw_background_pattern();
    draw_selection_screen(item);
    show_picture();
}

bool course_loaded() { return point_x[0] != END_MARK; }

// The 8 characters of a list entry followed by an extension and a zero:
// 13 bytes, the size of both file-name buffers.
void build_file_name(char* out, const char* entry, const char* extension) {
    std::memcpy(out, entry, COURSE_NAME_CHARS);
    std::memcpy(out + COURSE_NAME_CHARS, extension, 5);
}

}  // namespace

void draw_selection_screen(int item) {
    item = std::clamp(item, 0, ITEM_COUNT - 1);
    const int m = shown_model(bikes[0].model);

    // Machine panel.
    draw_framed_box(99, 49, 200, 150, FRAME_COLOUR, PANEL_COLOUR);
    draw_text(124, 50, STYLE_WHITE, "Machine");
    draw_model_at(150, 125, PANEL_MODEL_DEPTH, m, MODEL_ANGLE);
    draw_text(124, 134, STYLE_WHITE, MODEL_NAMES[m]);

    // Course panel: the map is rebuilt from the track arrays every time.
    draw_framed_box(439, 249, 540, 350, FRAME_COLOUR, PANEL_COLOUR);
    draw_text(468, 250, STYLE_WHITE, "Course");
    build_course_map(SELECTION_MAP_SCALE, SELECTION_MAP_SCALE);
    draw_map_outline(490, 300);
    char name[sizeof course_file_name + 1] = {};
    std::memcpy(name, course_file_name, sizeof course_file_name);
    draw_text(440, 334, STYLE_YELLOW, name);

    // Items, with the player's machine on both sides of the current one.
    for (int i = 0; i < ITEM_COUNT; ++i) {
        draw_text(i == 0 ? 284 : 280, wrap16(164 + 24 * i), STYLE_WHITE, ITEM_TEXTS[i]);
    }
    const int16_t y = wrap16(180 + 24 * item);
    draw_model_at(260, y, MARKER_MODEL_DEPTH, m, MODEL_ANGLE);
    draw_model_at(380, y, MARKER_MODEL_DEPTH, m, MODEL_ANGLE);
}

uint8_t select_machine_and_course() {
    flip_main_screen(0);
    open_curtain();
    int item = 0;
    for (;;) {
        // Back from a chooser too: the selection's own keys.
        host::set_help_screen(host::HelpScreen::Course);
        flip_main_screen(item);
        const uint16_t controls = read_menu_controls();
        // The extras' keys: the course's runs and the rivals.
        if (last_menu_key() == host::typed::RUNS || last_menu_key() == host::typed::RIVALS) {
            flip_main_screen(item);
            if (last_menu_key() == host::typed::RUNS)
                show_run_list();
            else
                pick_rivals();
            flip_main_screen(item);
            flip_main_screen(item);
            open_curtain();
            continue;
        }
        if (last_menu_key() == host::typed::SETTINGS) {
            flip_main_screen(item);
            close_curtain();
            if (open_settings_screen()) {
                flip_main_screen(item);
                flip_main_screen(item);
            }
            open_curtain();
            continue;
        }
        item = step_choice(item, ITEM_COUNT, controls);
        if (controls & CTL_ESC) {
            close_curtain();
            return SELECT_BACK;
        }
        if (controls & CTL_RETURN) {
            // The same screen on the other page too, under the chooser boxes.
            flip_main_screen(item);
            if (item == 0) {
                choose_machine();
            } else if (item == 1) {
                choose_course();
            } else if (item == ITEM_RACE_START && course_loaded()) {
                close_curtain();
                return SELECT_RACE;
            }
        }
    }
}

void choose_machine() {
    host::set_help_screen(host::HelpScreen::Machine);
    int m = shown_model(bikes[0].model);
    for (;;) {
        begin_picture();
        draw_framed_box(69, 143, 230, 256, FRAME_COLOUR, PANEL_COLOUR);
        draw_text(70, 144, STYLE_WHITE, prompt_text(Prompt::ChooseMachine));
        for (int k = 0; k < 3; ++k) {
            draw_model_at(202, wrap16(192 + 24 * k), MARKER_MODEL_DEPTH, k, MODEL_ANGLE);
            draw_text(94, wrap16(176 + 24 * k), STYLE_WHITE, MODEL_NAMES[k]);
        }
        draw_box_outline(85, wrap16(175 + 24 * m), 157, wrap16(192 + 24 * m), CHOICE_OUTLINE_COLOUR);
        show_picture();

        const uint16_t controls = read_menu_controls();
        m = step_choice(m, MODEL_COUNT, controls);
        if (controls & CTL_RETURN) {
            bikes[0].model = static_cast<int16_t>(m);
            return;
        }
        if (controls & CTL_ESC) return;
    }
}

void choose_course() {
    host::set_help_screen(host::HelpScreen::Course);
    const int count = list_course_files("*.kvr", course_list, COURSE_LIST_MAX);
    int sel = 0;
    int top = 0;
    for (;;) {
        begin_picture();
        draw_framed_box(409, 143, 570, 272, FRAME_COLOUR, PANEL_COLOUR);
        draw_framed_box(457, 175, 522, 256, FRAME_COLOUR, 0);
        draw_text(410, 144, STYLE_WHITE_TALL, prompt_text(Prompt::ChooseCourse));
        const int rows = std::min(count, COURSE_ROWS);
        for (int r = 0; r < rows; ++r)
            draw_text(458, wrap16(176 + 16 * r), STYLE_WHITE, course_list[top + r]);
        // With no course found there is nothing to highlight.
        if (count > 0) draw_text(458, wrap16(176 + 16 * (sel - top)), STYLE_HIGHLIGHT, course_list[sel]);
        show_picture();

        const uint16_t controls = read_menu_controls();
        if (controls & CTL_UP) {
            if (sel > 0) --sel;
            if (sel < top) --top;
        }
        if ((controls & CTL_DOWN) && count > 0) {
            ++sel;
            if (sel >= count) sel = count - 1;
            if (sel - top > COURSE_ROWS - 1) ++top;
        }
        if (controls & CTL_RETURN) {
            if (count == 0) return;  // nothing to load
            break;
        }
        if (controls & CTL_ESC) return;
    }

    (void)load_listed_course(course_list[sel]);
}

bool load_listed_course(const char* entry) {
    char previous_course[sizeof course_file_name];
    char previous_record[sizeof record_file_name];
    std::memcpy(previous_course, course_file_name, sizeof previous_course);
    std::memcpy(previous_record, record_file_name, sizeof previous_record);
    build_file_name(course_file_name, entry, COURSE_EXTENSION);
    build_file_name(record_file_name, entry, RECORD_EXTENSION);
    // Neither failure is reported. A course that cannot be loaded changes
    // nothing: the course that was chosen stays, with its name and its
    // ghosts, so that what the screen names is what is raced and a run is
    // stored beside the course it was ridden on. A missing record file
    // gives standing rivals.
    if (load_course() != 0) {
        std::memcpy(course_file_name, previous_course, sizeof previous_course);
        std::memcpy(record_file_name, previous_record, sizeof previous_record);
        return false;
    }
    (void)load_record_file();
    // Picked rivals last until another course is chosen.
    clear_rival_picks();
    apply_rival_options();
    return true;
}

bool load_course_named(const std::string& base) {
    const int count = list_course_files("*.kvr", course_list, COURSE_LIST_MAX);
    for (int k = 0; k < count; ++k) {
        std::string entry = course_list[k];
        while (!entry.empty() && entry.back() == ' ') entry.pop_back();
        const std::string host = host_file_name(entry.c_str());
        if (host.size() != base.size()) continue;
        bool same = true;
        for (size_t i = 0; i < host.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(host[i])) ==
                               std::tolower(static_cast<unsigned char>(base[i]));
        if (same) return load_listed_course(course_list[k]);
    }
    return false;
}

int list_course_files(const char* mask, char (*list)[COURSE_ENTRY_BYTES], int max) {
    if (mask == nullptr || list == nullptr || max <= 0) return 0;
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(".", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (mask_matches(mask, name.c_str())) names.push_back(std::move(name));
    }
    // The same order on every machine, whatever order the directory has.
    std::sort(names.begin(), names.end());

    int count = 0;
    std::set<std::string> listed;  // base names already listed
    for (const std::string& name : names) {
        if (count >= max) break;
        const std::string base = base_of(name);
        std::string entry;
        if (!list_entry_for(base, entry)) continue;
        // Case twins ("A.KVR", "a.kvr") are courses of their own, each with
        // its own record file; only names that differ in the case of the
        // extension alone ("A.KVR", "A.kvr") are one entry, which opens the
        // first of them.
        if (!listed.insert(base).second) continue;
        char* out = list[count];
        std::memset(out, ' ', COURSE_NAME_CHARS);
        std::memcpy(out, entry.data(), entry.size());
        out[COURSE_NAME_CHARS] = 0;
        ++count;
    }
    return count;
}

}  // namespace kvr
