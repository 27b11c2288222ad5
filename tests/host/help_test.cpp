// The help's lines follow the player's bindings and language.
#include "host/help.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kh = kvr::host;

namespace {

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Help, LinesNameTheBoundKeysOfTheScreen) {
    kh::Bindings b = kh::Bindings::defaults();
    std::vector<std::string> race = kh::help_lines(kh::HelpScreen::Race, b, kh::Language::English);
    EXPECT_EQ(race.front(), "Keys");
    EXPECT_TRUE(has(race, "X: throttle"));
    EXPECT_TRUE(has(race, "Up/Keypad 8: gear up"));
    EXPECT_TRUE(has(race, "Down/Keypad 2: gear down (you start in 1st)"));
    EXPECT_TRUE(has(race, "Tab: help on and off"));
    EXPECT_FALSE(has(race, "Escape: exit")) << "the title's line";

    // Rebound, and a control left without keys (the pause here): its line
    // goes.
    b.keys[static_cast<int>(kh::GameKey::Throttle)] = {"W", "Left Ctrl"};
    b.keys[static_cast<int>(kh::GameKey::Pause)] = {};
    race = kh::help_lines(kh::HelpScreen::Race, b, kh::Language::English);
    EXPECT_TRUE(has(race, "W/Left Ctrl: throttle"));
    for (const std::string& l : race) EXPECT_EQ(l.find("pause"), std::string::npos) << l;

    // The save question: its fixed keys before the bound ones.
    const auto save = kh::help_lines(kh::HelpScreen::SaveQuestion, b, kh::Language::English);
    EXPECT_TRUE(has(save, "Y/Return/Keypad Enter: yes"));
    EXPECT_TRUE(has(save, "N/Escape: no"));

    // The settings key where it opens the settings, and the settings
    // screen's own keys.
    for (const kh::HelpScreen screen : {kh::HelpScreen::Title, kh::HelpScreen::Course})
        EXPECT_TRUE(has(kh::help_lines(screen, b, kh::Language::English), "End: settings"));
    EXPECT_FALSE(has(kh::help_lines(kh::HelpScreen::Race, b, kh::Language::English), "End: settings"));
    const auto settings = kh::help_lines(kh::HelpScreen::Settings, b, kh::Language::English);
    EXPECT_TRUE(has(settings, "Left/Keypad 4/Right/Keypad 6: change it"));
    EXPECT_TRUE(has(settings, "Return/Keypad Enter: set the keys of a control"));

    // Japanese: the same keys, the program's Shift-JIS words.
    const auto ja = kh::help_lines(kh::HelpScreen::Race, b, kh::Language::Japanese);
    ASSERT_EQ(ja.size(), race.size());
    EXPECT_EQ(ja[1].rfind("W/Left Ctrl: ", 0), 0u);
    EXPECT_EQ(ja[1].substr(13), "\x83\x41\x83\x4e\x83\x5a\x83\x8b");  // アクセル
}

}  // namespace
