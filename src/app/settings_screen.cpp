/*
 * Runs an interactive list that edits the run's Settings in place: a table of setting rows first,
 * then one row for each game control. settings_screen loops over draw, read and act; a change goes
 * into the shared Settings, is noted in a set of touched names and is passed to the host machine
 * by apply. The settings file is written once, after ESC, from those sets, so only touched entries
 * are handed to it. Row numbers below rows().size() are settings; higher ones, less that size, are
 * game key numbers, and drawing, changing and capturing all rely on this split.
 */
#include "app/settings_screen.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/boot.h"
#include "base/wrap16.h"
#include "config/settings_text.h"
#include "host/backend.h"
#include "host/help.h"
#include "host/host_keys.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/video.h"
#include "screens/control_input.h"
#include "screens/curtain.h"
#include "screens/key_setup.h"
#include "screens/menu.h"
#include "screens/picture.h"
#include "screens/ui_text.h"

namespace kvr {

namespace {

using config::Settings;

struct Texts {
    const char* japanese;
    const char* english;
    // The language is asked for at each call, so the static table of rows can hold both texts and
    // still follow a switch made on this screen.
    const char* get() const { return english_texts() ? english : japanese; }
};

constexpr Texts TITLE = {"\x90\xdd\x92\xe8", "Settings"};                             // 設定
constexpr Texts LATER = {"\x8e\x9f\x89\xf1\x82\xcc\x8b\x4e\x93\xae\x82\xa9\x82\xe7",  // 次回の起動から
                         "at the next start"};
constexpr Texts FOOTER = {
    // ↑↓:選ぶ  ←→:変える  RETURN:キーを決める  ESC:戻る
    "\x81\xaa\x81\xab:\x91\x49\x82\xd4  \x81\xa9\x81\xa8:\x95\xcf\x82\xa6\x82\xe9  "
    "RETURN:\x83\x4c\x81\x5b\x82\xf0"
    "\x8c\x88\x82\xdf\x82\xe9  ESC:\x96\xdf\x82\xe9",
    "Up/Down: choose  Left/Right: change  RETURN: keys  ESC: back"};
constexpr Texts NOT_SAVED = {
    "\x95\xdb\x91\xb6\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd",  // 保存できませんでした
    "The settings could not be saved"};
constexpr Texts KEYS = {"\x83\x4c\x81\x5b", "Keys"};        // キー
constexpr Texts PAD = {"\x83\x70\x83\x62\x83\x68", "Pad"};  // パッド
constexpr Texts ON = {"ON", "on"};
constexpr Texts OFF = {"OFF", "off"};

// One setting of the file on the screen: its name there, its value as
// shown, the change that LEFT (-1) or RIGHT (+1) makes, and whether the
// change takes effect in this run.
struct Row {
    // Also the entry kept in Screen::changed and the name that save passes to setting_value_text,
    // so a new row needs a name known there.
    const char* setting;
    Texts label;
    std::function<std::string(const Settings&)> value;
    // Edits only the Settings it is given; recording the change and applying it are left to
    // Screen::change.
    std::function<void(Settings&, int)> step;
    // This only selects the note under the list. A setting marked Now or Window must also be
    // passed on in Screen::apply, which does not look at this field.
    enum class Effect { Now, Window, Later } effect;
};

// Steps through the values with wrap-around. Adding n before the remainder keeps the index from
// going negative: with four values, LEFT from the first gives (0 - 1 + 4) % 4 = 3. A value not in
// the list counts as the first, so a smooth_rate of 100 becomes 120 on RIGHT and 240 on LEFT. The
// list must not be empty.
template <typename T>
T cycled(const std::vector<T>& values, T now, int step) {
    const auto at = std::find(values.begin(), values.end(), now);
    const int n = static_cast<int>(values.size());
    const int i = at == values.end() ? 0 : static_cast<int>(at - values.begin());
    return values[static_cast<size_t>((i + step + n) % n)];
}

// With two states both directions do the same, so the step is ignored. The lambdas copy the member
// pointer, since they live on in the static table after this call has returned.
Row flag_row(const char* setting, Texts label, bool Settings::*field, Row::Effect effect) {
    return {setting, label, [=](const Settings& s) { return std::string((s.*field ? ON : OFF).get()); },
            [=](Settings& s, int) { s.*field = !(s.*field); }, effect};
}

// Stops at the limits instead of wrapping. With 0 to 100 by 10, a value of 95 becomes 100 on RIGHT
// and stays there, while LEFT gives 85: an uneven value is not rounded to the step.
Row number_row(const char* setting, Texts label, int Settings::*field, int low, int high, int by,
               Row::Effect effect) {
    return {setting, label, [=](const Settings& s) { return std::to_string(s.*field); },
            [=](Settings& s, int step) { s.*field = std::clamp(s.*field + step * by, low, high); }, effect};
}

// The order of the words is the order in which RIGHT goes through them, wrapping after the last.
template <typename T>
Row choice_row(const char* setting, Texts label, T Settings::*field, std::vector<std::pair<T, Texts>> words,
               Row::Effect effect) {
    return {setting, label,
            [=](const Settings& s) {
                for (const auto& [v, t] : words)
                    if (s.*field == v) return std::string(t.get());
                // A value without a word is shown as blank; the next step then counts from the
                // first word.
                return std::string();
            },
            [=](Settings& s, int step) {
                std::vector<T> values;
                for (const auto& w : words) values.push_back(w.first);
                s.*field = cycled(values, s.*field, step);
            },
            effect};
}

const std::vector<Row>& rows() {
    using E = Row::Effect;
    // Built on the first call and kept from then on, so references to its rows stay valid. Its
    // order is both the order on the screen and the order of the edits in save.
    static const std::vector<Row> table = {
        choice_row<host::Language>("language", {"\x8c\xbe\x8c\xea", "Language"}, &Settings::language,
                                   {{host::Language::Japanese, {"\x93\xfa\x96\x7b\x8c\xea", "Japanese"}},
                                    {host::Language::English, {"English", "English"}}},
                                   E::Now),
        number_row("volume", {"\x89\xb9\x97\xca", "Volume"}, &Settings::volume, 0, 100, 10, E::Window),
        number_row("scale", {"\x89\xe6\x96\xca\x82\xcc\x94\x7b\x97\xa6", "Window scale"}, &Settings::scale, 1,
                   16, 1, E::Window),
        choice_row<host::Scaling>("scaling", {"\x8a\x67\x91\xe5\x82\xcc\x8e\x64\x95\xfb", "Scaling"},
                                  &Settings::scaling,
                                  {{host::Scaling::Integer, {"\x90\xae\x90\x94\x94\x7b", "integer"}},
                                   {host::Scaling::Fit, {"\x91\x53\x91\xcc", "fit"}},
                                   {host::Scaling::Smooth, {"\x82\xc8\x82\xdf\x82\xe7\x82\xa9", "smooth"}}},
                                  E::Window),
        flag_row("fullscreen", {"\x91\x53\x89\xe6\x96\xca", "Fullscreen"}, &Settings::fullscreen, E::Window),
        choice_row<host::Aspect>("aspect", {"\x8f\x63\x89\xa1\x94\xe4", "Aspect"}, &Settings::aspect,
                                 {{host::Aspect::Square, {"\x90\xb3\x95\xfb\x8c\x60", "square"}},
                                  {host::Aspect::FourThree, {"4:3", "4:3"}}},
                                 E::Window),
        flag_row("reduce_flashing", {"\x93\x5f\x96\xc5\x82\xf0\x97\x7d\x82\xa6\x82\xe9", "Reduce flashing"},
                 &Settings::reduce_flashing, E::Now),
        flag_row("hints", {"\x83\x71\x83\x93\x83\x67", "Hints"}, &Settings::hints, E::Later),
        flag_row("remember_choice", {"\x91\x49\x91\xf0\x82\xf0\x8a\x6f\x82\xa6\x82\xe9", "Remember choice"},
                 &Settings::remember_choice, E::Later),
        flag_row("keep_runs", {"\x91\x96\x8d\x73\x82\xf0\x8e\x63\x82\xb7", "Keep runs"}, &Settings::keep_runs,
                 E::Later),
        choice_row<SplitsReference>("splits", {"\x83\x58\x83\x76\x83\x8a\x83\x62\x83\x67", "Splits"},
                                    &Settings::splits,
                                    {{SplitsReference::Off, {"\x82\xc8\x82\xb5", "off"}},
                                     {SplitsReference::Own, {"\x8e\xa9\x95\xaa", "own"}},
                                     {SplitsReference::Best, {"\x8d\xc5\x91\xac", "best"}}},
                                    E::Later),
        flag_row("smooth", {"\x82\xc8\x82\xdf\x82\xe7\x82\xa9\x82\xc8\x93\xae\x82\xab", "Smooth motion"},
                 &Settings::smooth, E::Now),
        {"smooth_rate",
         {"\x82\xbb\x82\xcc\x96\x88\x95\x62\x82\xcc\x8a\x47", "Smooth rate"},
         [](const Settings& s) { return std::to_string(s.smooth_rate); },
         [](Settings& s, int step) {
             s.smooth_rate = cycled<int>({60, 120, 144, 240}, s.smooth_rate, step);
         },
         E::Now},
        choice_row<bool>("render", {"\x33\x44\x89\xe6\x96\xca", "3D view"}, &Settings::render_native,
                         {{false, {"\x8c\xb4\x8d\xec\x82\xc7\x82\xa8\x82\xe8", "original"}},
                          {true, {"\x91\x8b\x82\xcc\x89\xf0\x91\x9c\x93\x78", "native"}}},
                         E::Later),
    };
    return table;
}

// The last visible row lies at 36 + 16 * 18 = 324, above the status line at 348; showing more rows
// would run into it.
constexpr int ROWS_SHOWN = 19;
constexpr int ROW_TOP = 36;
// At 8 dots a half-width place, 22 places from VALUE_X end at 440, before PAD_X, and 21 places
// from PAD_X end at 616, inside the frame. The limits that draw gives to fitted depend on these
// positions.
constexpr int LABEL_X = 32, VALUE_X = 264, PAD_X = 448;

// At most `places` half-width places of plain ASCII (the font reads other
// bytes as Shift-JIS).
std::string fitted(std::string s, size_t places) {
    // Works byte by byte, so a character of several bytes turns into as many question marks.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    // The subtraction is unsigned, so places must be at least 3. With 22 places, a string of 30
    // keeps its first 19 characters and gets three dots.
    if (s.size() > places) s = s.substr(0, places - 3) + "...";
    return s;
}

struct Screen {
    // The caller's own object: edits are seen by the caller at once, whether or not the file can
    // be written later.
    Settings& s;
    bool window = false;  // a window takes the display's choices at once
    // The loop in settings_screen keeps top <= row < top + ROWS_SHOWN, so the chosen row is always
    // among those drawn.
    int row = 0, top = 0;
    std::set<std::string> changed;        // top-level settings
    std::set<std::pair<int, bool>> keys;  // game key, pad

    int count() const { return static_cast<int>(rows().size()) + host::GAME_KEY_COUNT; }

    void draw(const char* status) const {
        begin_picture();
        clear_draw_page(0);
        draw_background_pattern();
        draw_framed_box(15, 7, 624, 392, 7, 9);
        draw_text(LABEL_X, 12, STYLE_YELLOW, TITLE.get());
        const int settings = static_cast<int>(rows().size());
        for (int r = 0; r < ROWS_SHOWN && top + r < count(); ++r) {
            const int i = top + r;
            const int16_t y = wrap16(ROW_TOP + 16 * r);
            const uint16_t style = i == row ? STYLE_HIGHLIGHT : STYLE_WHITE;
            if (i < settings) {
                const Row& row_of = rows()[static_cast<size_t>(i)];
                draw_text(LABEL_X, y, style, row_of.label.get());
                draw_text(VALUE_X, y, STYLE_YELLOW, row_of.value(s).c_str());
                continue;
            }
            const int k = i - settings;
            draw_text(LABEL_X, y, style, host::game_key_info(k).label);
            draw_text(VALUE_X, y, STYLE_YELLOW,
                      fitted(host::joined_names(s.bindings.keys[k], "-"), 22).c_str());
            draw_text(PAD_X, y, STYLE_YELLOW, fitted(host::joined_names(s.bindings.pad[k], "-"), 21).c_str());
        }
        // The headings share the line of the status text, so they are left out whenever there is a
        // status to show.
        if (row >= settings && status[0] == '\0') {
            // The columns of the bindings.
            draw_text(VALUE_X, 348, STYLE_WHITE, KEYS.get());
            draw_text(PAD_X, 348, STYLE_WHITE, PAD.get());
        }
        draw_text(LABEL_X, 348, STYLE_YELLOW, status);
        draw_text(LABEL_X, 368, STYLE_WHITE, FOOTER.get());
        show_picture();
    }

    // Empty on a control row, which is what lets draw put the column headings there.
    const char* note() const {
        if (row >= static_cast<int>(rows().size())) return "";
        const Row::Effect e = rows()[static_cast<size_t>(row)].effect;
        return e == Row::Effect::Later || (e == Row::Effect::Window && !window) ? LATER.get() : "";
    }

    // What can follow the settings now does.
    void apply() const {
        // Copies the whole group of values whichever one changed, so change and capture can share
        // it. Settings not named here stay only in s until they are saved.
        host::MachineSetup& m = host::edit_machine_setup();
        m.language = s.language;
        m.reduce_flashing = s.reduce_flashing;
        m.smooth = s.smooth;
        m.smooth_rate = s.smooth_rate;
        m.bindings = s.bindings;
        if (window && host::backend())
            (void)host::backend()->change_display({s.scale, s.fullscreen, s.aspect, s.scaling, s.volume});
    }

    // Needs row to be on a setting. The name is recorded even when the value stays the same, as
    // for a number already at its limit, and save then writes it again.
    void change(int step) {
        const Row& r = rows()[static_cast<size_t>(row)];
        r.step(s, step);
        changed.insert(r.setting);
        apply();
    }

    // RETURN on a control: its key or controller input, as --setup asks.
    void capture() {
        const int k = row - static_cast<int>(rows().size());
        host::set_help_screen(host::HelpScreen::KeySetup);
        // Switched off straight after the question, before the result is looked at, so a declined
        // question cannot leave the menu with capture still on.
        host::set_input_capture(true);
        BindingChoice choice{};
        const bool chosen = ask_one_binding(k, s.bindings, TITLE.english, choice);
        host::set_input_capture(false);
        flush_keys();
        host::set_help_screen(host::HelpScreen::Settings);
        // By here the capture mode and the help screen are restored; the bindings and the set of
        // touched keys stay as they were.
        if (!chosen) return;
        (choice.pad ? s.bindings.pad : s.bindings.keys)[k] = chosen_names(s.bindings, choice);
        keys.insert({k, choice.pad});
        apply();
    }

    // Gives true without calling save_settings when nothing was touched, so leaving an unchanged
    // screen cannot report a failure.
    bool save(const config::SettingsFile& file) const {
        std::vector<config::SettingEdit> edits;
        for (const Row& r : rows())
            if (changed.count(r.setting))
                edits.push_back({"", r.setting, config::setting_value_text(s, r.setting)});
        // The names are read from the bindings now, so a control bound twice gives one edit with
        // its last choice.
        for (const auto& [k, pad] : keys)
            edits.push_back(config::binding_edit(k, pad, (pad ? s.bindings.pad : s.bindings.keys)[k]));
        return edits.empty() || kvr::save_settings(file, edits);
    }
};

}  // namespace

// The fullscreen state taken from the window is not entered in changed, so it reaches the file
// only if that row is stepped too.
void settings_screen(config::Settings& current, const config::SettingsFile& file) {
    Screen screen{current, false, 0, 0, {}, {}};
    screen.window = host::backend() && host::backend()->shows_window();
    // F11 may have changed it since the start.
    if (screen.window) current.fullscreen = host::backend()->window_changes().fullscreen;
    host::set_help_screen(host::HelpScreen::Settings);
    screen.draw(screen.note());
    open_curtain();
    for (;;) {
        screen.draw(screen.note());
        const uint16_t controls = read_menu_controls();
        // Tested before anything else, so other controls arriving in the same read are dropped.
        if (controls & CTL_ESC) break;
        screen.row = step_choice(screen.row, screen.count(), controls);
        if (screen.row < screen.top) screen.top = screen.row;
        // Going down to row 19 with top at 0 gives top 1, so rows 1 to 19 are shown.
        if (screen.row >= screen.top + ROWS_SHOWN) screen.top = screen.row - ROWS_SHOWN + 1;
        const bool setting = screen.row < static_cast<int>(rows().size());
        // Uses the row after the move above: a read holding both a move and LEFT or RIGHT changes
        // the row just reached.
        if (setting && (controls & CTL_LEFT)) screen.change(-1);
        if (setting && (controls & CTL_RIGHT)) screen.change(1);
        if (!setting && (controls & CTL_RETURN)) {
            screen.capture();
            screen.draw(screen.note());
        }
    }
    // A failed save undoes nothing in current; the message stays up until the next read of the
    // menu controls returns.
    if (!screen.save(file)) {
        screen.draw(NOT_SAVED.get());
        (void)read_menu_controls();
    }
    close_curtain();
}

}  // namespace kvr
