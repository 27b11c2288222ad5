// The script language: parsing into a timeline of actions.
#include "host/script.h"

#include <gtest/gtest.h>

#include "host/machine.h"

using kvr::host::parse_script;
using kvr::host::Script;
using Kind = kvr::host::ScriptAction::Kind;
namespace key = kvr::host::key;

// Each test hands script text to parse_script and inspects the result without running a machine. A
// successful result lists the actions in order, each stamped with the virtual tick reached by the
// waits before it, and end_tick is the tick at which the script has finished. ok() is asserted
// first because s-> needs a successful parse.
TEST(Script, WaitsPlaceActionsInVirtualTime) {
    const auto s = parse_script("# comment\n\nwait 10\ndown X   # hold throttle\nwait 5\nup X\n");
    ASSERT_TRUE(s.ok()) << s.error().message;
    ASSERT_EQ(s->actions.size(), 2u);
    EXPECT_EQ(s->actions[0].kind, Kind::KeyDown);
    EXPECT_EQ(s->actions[0].key, key::X);
    EXPECT_EQ(s->actions[0].tick, 10u);
    EXPECT_EQ(s->actions[0].typed, 'x');
    EXPECT_EQ(s->actions[1].kind, Kind::KeyUp);
    EXPECT_EQ(s->actions[1].tick, 15u);
    // Only waits advance time: 10 + 5 = 15, and the key release adds nothing.
    EXPECT_EQ(s->end_tick, 15u);
}

TEST(Script, TapAndClickExpandWithThreeTickWaits) {
    const auto s = parse_script("tap RETURN\nclick left\n");
    ASSERT_TRUE(s.ok()) << s.error().message;
    ASSERT_EQ(s->actions.size(), 4u);
    EXPECT_EQ(s->actions[0].tick, 0u);
    EXPECT_EQ(s->actions[0].typed, 13);
    EXPECT_EQ(s->actions[1].tick, 3u);
    EXPECT_EQ(s->actions[2].kind, Kind::MouseButton);
    EXPECT_TRUE(s->actions[2].pressed);
    EXPECT_EQ(s->actions[2].tick, 6u);
    EXPECT_FALSE(s->actions[3].pressed);
    EXPECT_EQ(s->actions[3].tick, 9u);
    // The wait after a release counts too: the tap spans ticks 0 to 6, the click 6 to 12, so a
    // further command would start at 12.
    EXPECT_EQ(s->end_tick, 12u);
}

TEST(Script, TypedCharactersOfKeys) {
    struct Case {
        const char* line;
        int typed;
    };
    // A typed value of -1 marks a key that yields no character. KP2 and KP8 must give the same
    // codes as DOWN and UP.
    const Case cases[] = {
        {"down ESC", 27},    {"down RETURN", 13}, {"down BS", 8},       {"down SPACE", ' '},
        {"down SHIFT", -1},  {"down A", 'a'},     {"down 7", '7'},      {"down UP", 0x0B},
        {"down DOWN", 0x0A}, {"down LEFT", 0x08}, {"down RIGHT", 0x0C}, {"down KP2", 0x0A},
        {"down KP8", 0x0B},
    };
    for (const auto& c : cases) {
        const auto s = parse_script(c.line);
        ASSERT_TRUE(s.ok()) << c.line << ": " << s.error().message;
        ASSERT_EQ(s->actions.size(), 1u);
        EXPECT_EQ(s->actions[0].typed, c.typed) << c.line;
    }
    // With SHIFT held a letter types upper case.
    const auto s = parse_script("down SHIFT\ndown Q\n");
    ASSERT_TRUE(s.ok()) << s.error().message;
    // Index 0 is the SHIFT press, so the letter is the second action.
    EXPECT_EQ(s->actions[1].typed, 'Q');
}

TEST(Script, TypeTapsEachCharacterWithShiftWhereNeeded) {
    const auto s = parse_script("type aB #1");
    ASSERT_TRUE(s.ok()) << s.error().message;
    std::string typed;
    int shift_downs = 0;
    for (const auto& a : s->actions) {
        // Releases are skipped so that each character counts once, and the test for >= 0 leaves
        // out SHIFT itself.
        if (a.kind == Kind::KeyDown && a.typed >= 0) typed += static_cast<char>(a.typed);
        if (a.kind == Kind::KeyDown && a.key == key::SHIFT) ++shift_downs;
    }
    EXPECT_EQ(typed, "aB #1");  // '#' belongs to the text, not a comment
    EXPECT_EQ(shift_downs, 2);  // for B and #
    // Five characters, the space included, take 3 ticks down and 3 after release; the SHIFT
    // presses add no time.
    EXPECT_EQ(s->end_tick, 5u * 6u);
}

TEST(Script, MoveIsSplitIntoStepsOfAtMost127) {
    const auto s = parse_script("move 300 -5");
    ASSERT_TRUE(s.ok()) << s.error().message;
    // Two steps reach at most 254, so 300 needs a third.
    ASSERT_EQ(s->actions.size(), 3u);
    int sx = 0, sy = 0;
    for (const auto& a : s->actions) {
        EXPECT_LE(std::abs(a.dx), 127);
        EXPECT_LE(std::abs(a.dy), 127);
        // The sums must match exactly, while how the distance is shared among the steps is left
        // open.
        sx += a.dx;
        sy += a.dy;
    }
    EXPECT_EQ(sx, 300);
    EXPECT_EQ(sy, -5);
}

TEST(Script, NativeShotTakesItsSizeAndFile) {
    const auto s = parse_script("wait 5\nnative-shot 2560 1600 cockpit.png\n");
    ASSERT_TRUE(s.ok()) << s.error().message;
    ASSERT_EQ(s->actions.size(), 1u);
    const kvr::host::ScriptAction& a = s->actions[0];
    EXPECT_EQ(a.kind, kvr::host::ScriptAction::Kind::NativeShot);
    EXPECT_EQ(a.tick, 5u);
    EXPECT_EQ(a.width, 2560);
    EXPECT_EQ(a.height, 1600);
    EXPECT_EQ(a.file, "cockpit.png");
}

TEST(Script, BadLinesAreRefusedWithTheirLineNumber) {
    // The rows cover missing, surplus and malformed arguments, unknown names, and native-shot
    // sizes out of range, such as width 0 or 3841 and height 2401.
    const char* bad[] = {"wait",
                         "wait -1",
                         "wait x",
                         "down",
                         "down F1",
                         "move 1",
                         "press middle",
                         "shot",
                         "quit now",
                         "dance",
                         "type \x01",
                         "native-shot 1280 400",
                         "native-shot 0 400 a.png",
                         "native-shot 3841 400 a.png",
                         "native-shot 1280 2401 a.png",
                         "native-shot w 400 a.png"};
    for (const char* line : bad) {
        const std::string text = std::string("wait 1\n") + line + "\n";
        const auto s = parse_script(text);
        ASSERT_FALSE(s.ok()) << line;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(s.error().message.rfind("line 2:", 0), 0u) << line << " -> " << s.error().message;
    }
}
