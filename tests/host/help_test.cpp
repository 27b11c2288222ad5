// The help's lines follow the player's bindings and language.
#include "host/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "base/sjis.h"
#include "config/settings.h"
#include "host/overlay.h"

namespace kh = kvr::host;

namespace {

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Help, LinesNameTheBoundKeysOfTheScreen) {
    kh::Bindings b = kh::Bindings::defaults();
    std::vector<std::string> race = kh::help_lines(kh::HelpScreen::Race, b, kh::Language::English);
    EXPECT_EQ(race.front(), "Keys");
    EXPECT_TRUE(has(race, "X / pad A/RT: throttle"));
    EXPECT_TRUE(has(race, "Up/Keypad 8 / pad D-Up/RB/LS Up: gear up"));
    EXPECT_TRUE(has(race, "Down/Keypad 2 / pad D-Down/LB/LS Down: gear down (you start in 1st)"));
    EXPECT_TRUE(has(race, "Left/Keypad 4/Right/Keypad 6 / pad D-Left/LS Left/D-Right/LS Right: lean"));
    EXPECT_TRUE(has(race, "Tab: help on and off"));
    EXPECT_FALSE(has(race, "Escape: exit")) << "the title's line";

    // Rebound, and a control left without keys or buttons (the pause
    // here): its line goes.
    b.keys[static_cast<int>(kh::GameKey::Throttle)] = {"W", "Left Ctrl"};
    b.keys[static_cast<int>(kh::GameKey::Pause)] = {};
    b.pad[static_cast<int>(kh::GameKey::Pause)] = {};
    race = kh::help_lines(kh::HelpScreen::Race, b, kh::Language::English);
    EXPECT_TRUE(has(race, "W/Left Ctrl / pad A/RT: throttle"));
    for (const std::string& l : race) EXPECT_EQ(l.find("pause"), std::string::npos) << l;

    // The save question: its fixed keys before the bound ones.
    const auto save = kh::help_lines(kh::HelpScreen::SaveQuestion, b, kh::Language::English);
    EXPECT_TRUE(has(save, "Y/Return/Keypad Enter / pad Start: yes"));
    EXPECT_TRUE(has(save, "N/Escape / pad Back: no"));

    // The settings key where it opens the settings, and the settings
    // screen's own keys.
    for (const kh::HelpScreen screen : {kh::HelpScreen::Title, kh::HelpScreen::Course})
        EXPECT_TRUE(has(kh::help_lines(screen, b, kh::Language::English), "End: settings"));
    EXPECT_FALSE(has(kh::help_lines(kh::HelpScreen::Race, b, kh::Language::English), "End: settings"));
    const auto settings = kh::help_lines(kh::HelpScreen::Settings, b, kh::Language::English);
    EXPECT_TRUE(
        has(settings, "Left/Keypad 4/Right/Keypad 6 / pad D-Left/LS Left/D-Right/LS Right: change it"));
    EXPECT_TRUE(has(settings, "Return/Keypad Enter / pad Start: set the keys of a control"));

    // Japanese: the same keys, the program's Shift-JIS words.
    const auto ja = kh::help_lines(kh::HelpScreen::Race, b, kh::Language::Japanese);
    ASSERT_GE(ja.size(), race.size()) << "the same lines, the wider ones broken";
    const std::string ja_keys = "W/Left Ctrl / \x83\x70\x83\x62\x83\x68 A/RT: ";  // パッド
    EXPECT_EQ(ja[1].rfind(ja_keys, 0), 0u) << ja[1];
    EXPECT_EQ(ja[1].substr(ja_keys.size()), "\x83\x41\x83\x4e\x83\x5a\x83\x8b");  // アクセル
}

// The controller's inputs as the settings file binds them: a rebound
// button shows by its readable name, one left without keys shows its
// controller inputs alone, and an input no table names shows as it is.
TEST(Help, LinesFollowThePadBindingsOfTheSettingsFile) {
    kvr::config::Settings s;
    std::vector<kvr::config::SettingsProblem> problems;
    ASSERT_TRUE(
        kvr::config::parse_settings("[keys]\n"
                                    "brake = [\"Z\"]\n"
                                    "pause = []\n"
                                    "[pad]\n"
                                    "throttle = [\"x\", \"-righty\"]\n"
                                    "brake = [\"Leftshoulder\"]\n"
                                    "help = [\"touchpad\"]\n",
                                    s, problems));
    const auto race = kh::help_lines(kh::HelpScreen::Race, s.bindings, kh::Language::English);
    EXPECT_TRUE(has(race, "X / pad X/RS Up: throttle"));
    EXPECT_TRUE(has(race, "Z / pad LB: brake"));
    EXPECT_TRUE(has(race, "Tab / pad Touchpad: help on and off"));
    EXPECT_FALSE(has(race, "X / pad A/RT: throttle")) << "the default's buttons are gone";

    // No key but a button: the line names the button alone; no key and no
    // button: no line.
    kh::Bindings b = s.bindings;
    b.keys[static_cast<int>(kh::GameKey::Throttle)] = {};
    b.pad[static_cast<int>(kh::GameKey::Brake)] = {};
    b.keys[static_cast<int>(kh::GameKey::Brake)] = {};
    auto lines = kh::help_lines(kh::HelpScreen::Race, b, kh::Language::English);
    EXPECT_TRUE(has(lines, "pad X/RS Up: throttle"));
    for (const std::string& l : lines) EXPECT_EQ(l.find("brake"), std::string::npos) << l;
    lines = kh::help_lines(kh::HelpScreen::Race, b, kh::Language::Japanese);
    EXPECT_TRUE(has(lines, "\x83\x70\x83\x62\x83\x68 X/RS Up: \x83\x41\x83\x4e\x83\x5a\x83\x8b"));

    // SDL's names read as the controllers label them, in any case; a name
    // that is none is shown unchanged.
    const std::pair<const char*, const char*> labels[] = {
        {"a", "A"},
        {"B", "B"},
        {"dpleft", "D-Left"},
        {"+leftx", "LS Right"},
        {"-lefty", "LS Up"},
        {"lefttrigger", "LT"},
        {"rightstick", "R3"},
        {"paddle3", "P3"},
        {"+rightx", "RS Right"},
        {"DPDOWN", "D-Down"},
    };
    for (const auto& [name, label] : labels) {
        EXPECT_TRUE(kh::known_pad_input(name)) << name;
        EXPECT_EQ(kh::pad_input_label(name), label) << name;
    }
    EXPECT_EQ(kh::pad_input_label("wheel"), "wheel");
}

// A line wider than the box would be cut off at its right edge: help_lines
// breaks it, the keys first and what they do below them, indented.
TEST(Help, EveryLineFitsTheBox) {
    auto width = [](const std::string& line) {
        int w = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            const bool wide = kvr::is_sjis_lead_byte(static_cast<uint8_t>(line[i])) && i + 1 < line.size();
            w += wide ? 16 : 8;
            i += wide ? 1 : 0;
        }
        return w;
    };
    kh::Bindings many = kh::Bindings::defaults();
    many.keys[static_cast<int>(kh::GameKey::LeanLeft)] = {"Left", "Keypad 4", "A", "Left Alt"};
    many.pad[static_cast<int>(kh::GameKey::LeanLeft)] = {"dpleft", "-leftx", "-rightx", "leftshoulder"};
    for (const kh::Bindings& b : {kh::Bindings::defaults(), many})
        for (const auto language : {kh::Language::English, kh::Language::Japanese})
            for (int screen = static_cast<int>(kh::HelpScreen::Title);
                 screen <= static_cast<int>(kh::HelpScreen::Settings); ++screen)
                for (const std::string& l : kh::help_lines(static_cast<kh::HelpScreen>(screen), b, language))
                    EXPECT_LE(width(l), kh::HELP_TEXT_WIDTH) << screen << ": " << l;

    // The Japanese lean line: the keys and buttons, then the words.
    const auto ja = kh::help_lines(kh::HelpScreen::Race, kh::Bindings::defaults(), kh::Language::Japanese);
    const std::string keys =
        "Left/Keypad 4/Right/Keypad 6 / \x83\x70\x83\x62\x83\x68 D-Left/LS Left/D-Right/LS Right:";
    const auto at = std::find(ja.begin(), ja.end(), keys);
    ASSERT_NE(at, ja.end());
    ASSERT_NE(at + 1, ja.end());
    EXPECT_EQ(at[1], "    \x83\x6f\x83\x43\x83\x4e\x82\xf0\x8c\x58\x82\xaf\x82\xe9");  // バイクを傾ける
    // With more keys than one line holds, the buttons go on a line of
    // their own.
    const auto wide = kh::help_lines(kh::HelpScreen::Race, many, kh::Language::English);
    const auto left = std::find(wide.begin(), wide.end(), "Left/Keypad 4/A/Left Alt/Right/Keypad 6");
    ASSERT_NE(left, wide.end());
    ASSERT_LT(left + 2, wide.end());
    EXPECT_EQ(left[1], "  pad D-Left/LS Left/RS Left/LB/D-Right/LS Right:");
    EXPECT_EQ(left[2], "    lean");
}

}  // namespace

namespace {

// The overlay's 640 x 400 lines; 0xFF000000 where it draws nothing.
std::vector<uint32_t> overlay_picture(const kh::WordsOverlay& o) {
    std::vector<uint32_t> p(640 * 400, 0xFF000000u);
    for (int y = 0; y < 400; ++y) o.draw_line(y, p.data() + y * 640);
    return p;
}

TEST(Help, PausingLeavesTheOpenHelpBoxWholeAndStillSaysPause) {
    const std::vector<std::string> help =
        kh::help_lines(kh::HelpScreen::Race, kh::Bindings::defaults(), kh::Language::English);
    kh::WordsOverlay help_only, paused_help, pause_only;
    help_only.set(false, "", "", 0xFFFFFF, help);
    paused_help.set(true, "", "", 0xFFFFFF, help);
    pause_only.set(true, "");
    const std::vector<uint32_t> a = overlay_picture(help_only), b = overlay_picture(paused_help),
                                c = overlay_picture(pause_only);
    int box = 0, extra = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != 0xFF000000u) {
            ++box;
            EXPECT_EQ(b[i], a[i]) << "the pause covers the help box at " << i % 640 << ", " << i / 640;
            if (b[i] != a[i]) break;
        } else if (b[i] != 0xFF000000u) {
            ++extra;
        }
    }
    EXPECT_GT(box, 10000);
    EXPECT_GT(extra, 100) << "no PAUSE with the help open";
    // Without the help, PAUSE is in the middle as before.
    EXPECT_NE(c[200 * 640 + 320], 0xFF000000u);
}

}  // namespace
