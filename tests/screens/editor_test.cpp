// The course editor seen by a player: courses drawn with scripted mouse
// moves and clicks in the real program, from the title menu's "Edit" to the
// file in the current directory; and the editor driven in-process where the
// state it leaves behind is what matters.
#include "screens/editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/course_edit.h"
#include "game/track.h"
#include "host/headless.h"
#include "host/machine.h"
#include "host/script.h"
#include "platform/file_name.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "screens/picture.h"
#include "support/e2e.h"

using kvr::test::Image;
using kvr::test::load_png;
using kvr::test::read_file;
using kvr::test::run_kvr;
using kvr::test::TempDir;

namespace {

// Palette levels of the normal palette as a screenshot shows them.
constexpr uint32_t RGB_RED = 0xFF0000;      // colour 2: a segment that cannot be raced
constexpr uint32_t RGB_WHITE = 0xFFFFFF;    // colour 7
constexpr uint32_t RGB_GREY = 0x777777;     // colour 8: barriers
constexpr uint32_t RGB_BLUE12 = 0x0000CC;   // colour 9: dialog boxes
constexpr uint32_t RGB_GREEN12 = 0x00CC00;  // colour 12: the drawing window
constexpr uint32_t RGB_ROAD = 0xCCCCCC;     // colour 15: road

// Builds the script of one editor session. Positions are tracked so that
// points can be given in editor units (x right, y up, origin at screen
// (320, 200)).
class Session {
public:
    // From the start of the program: the title menu's curtain opens, DOWN
    // selects "Edit", RETURN chooses it, and the editor's curtain opens.
    Session() { text_ = "wait 150\ntap DOWN\ntap RETURN\nwait 200\n"; }

    // For in-process runs that start in the editor itself.
    static Session in_editor() {
        Session s;
        s.text_ = "wait 100\n";
        return s;
    }

    Session& to(int ex, int ey) { return move_screen(ex + 320, 200 - ey); }
    // Moves the pointer there and lets a frame show the rubber band there.
    Session& move_screen(int sx, int sy) {
        line("move " + std::to_string(sx - x_) + " " + std::to_string(sy - y_));
        line("wait 5");
        x_ = sx;
        y_ = sy;
        return *this;
    }
    Session& point(int ex, int ey) { return to(ex, ey).click("left"); }
    Session& click(const std::string& button) { return line("click " + button); }
    // Right click, then time for the save dialog to come up.
    Session& close() { return click("right").line("wait 30"); }
    // The dialog's pointer is brought to its top-left corner by a large
    // move (the new limits clamp it), then onto a choice.
    Session& answer(bool yes) {
        line("move -1000 -1000");
        line(yes ? "move 30 40" : "move 90 40");
        line("wait 5");
        click("left");
        return line("wait 10");
    }
    Session& type(const std::string& s) { return line("type " + s); }
    Session& tap(const std::string& key) { return line("tap " + key); }
    Session& shot(const std::string& file) { return line("shot " + file); }
    Session& line(const std::string& l) {
        text_ += l + "\n";
        return *this;
    }
    // Time for the curtain to close and the title to come back.
    std::string finish() const { return text_ + "wait 300\n"; }

private:
    std::string text_;
    int x_ = 320, y_ = 200;
};

// One control point and its cross-section in editor units: road right,
// road left, right barrier, left barrier (the barrier tops repeat the feet).
struct Section {
    int px, py;
    int edges[4][2];
};

void put_word(std::string& out, int value) {
    auto v = static_cast<uint16_t>(static_cast<int16_t>(value));
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// The course file of a closed course: heading, start x, 0, start z, E, then
// the three arrays (x and z times 52), each ended by 0x7FFF.
std::string course_file(int heading, const std::vector<Section>& sections) {
    std::string out;
    const int e = static_cast<int>(sections.size()) * 6;
    put_word(out, heading);
    put_word(out, sections[0].px * 52);
    put_word(out, 0);
    put_word(out, sections[0].py * 52);
    put_word(out, e);
    const int order[6] = {0, 1, 2, 2, 3, 3};
    for (const auto& s : sections)
        for (int k : order) put_word(out, s.edges[k][0] * 52);
    put_word(out, 0x7FFF);
    for (size_t i = 0; i < sections.size(); ++i)
        for (int h : {0, 0, 0, 120, 0, 120}) put_word(out, h);
    put_word(out, 0x7FFF);
    for (const auto& s : sections)
        for (int k : order) put_word(out, s.edges[k][1] * 52);
    put_word(out, 0x7FFF);
    return out;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::vector<std::string> course_files(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".kvr") == 0) names.push_back(name);
    }
    return names;
}

int beeps_in_log(const std::string& log) {
    int count = 0;
    for (size_t at = log.find(",on,"); at != std::string::npos; at = log.find(",on,", at + 1)) ++count;
    return count;
}

// The lengths in ms of the beeps in a beep log (rows "ms,event,value").
std::vector<int> beep_lengths(const std::string& log) {
    std::vector<int> lengths;
    int on_at = -1;
    size_t pos = log.find('\n');
    while (pos != std::string::npos && pos + 1 < log.size()) {
        size_t end = log.find('\n', pos + 1);
        std::string row = log.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        int ms = std::atoi(row.c_str());
        if (row.find(",on,") != std::string::npos) on_at = ms;
        if (row.find(",off,") != std::string::npos && on_at >= 0) {
            lengths.push_back(ms - on_at);
            on_at = -1;
        }
        pos = end;
    }
    return lengths;
}

// A right-angled triangle, first segment to the right (heading 90), its
// long side from (60, -45) to (-60, 45) of length 150, so that its offsets
// are (5, 7) for width 9 (5.4 and 7.2 truncated) and (9, 12) for width 15.
// Each corner is the intersection of the two offset lines; at (60, -45),
// for instance, the road's right edge y = -54 meets the line through
// (65, -38) parallel to (-120, 90) at x = 86.33, truncated to 86.
const std::vector<Section> TRIANGLE = {
    {-60, -45, {{-69, -54}, {-51, -36}, {-75, -60}, {-45, -30}}},
    {60, -45, {{86, -54}, {33, -36}, {105, -60}, {15, -30}}},
    {-60, 45, {{-69, 62}, {-51, 27}, {-75, 75}, {-45, 15}}},
};

Session triangle_session() {
    Session s;
    s.point(-60, -45).point(60, -45).point(-60, 45);
    return s;
}

TEST(EditorEndToEnd, ClosedCoursesAreSavedAsRaced) {
    struct Case {
        const char* what;
        Session session;
        int heading;
        std::vector<Section> sections;
        int beeps;
        bool silent = false;  // option -s
    };
    std::vector<Case> cases;
    cases.push_back({"triangle", triangle_session(), 90, TRIANGLE, 0});
    {
        // A square driven clockwise from its bottom-left corner, first
        // segment straight up (heading 1): right turns of 90 degrees, every
        // edge point 9 or 15 units off both sides diagonally.
        Session s;
        s.point(-50, -50).point(-50, 50).point(50, 50).point(50, -50);
        cases.push_back({"square",
                         s,
                         1,
                         {{-50, -50, {{-41, -41}, {-59, -59}, {-35, -35}, {-65, -65}}},
                          {-50, 50, {{-41, 41}, {-59, 59}, {-35, 35}, {-65, 65}}},
                          {50, 50, {{41, 41}, {59, 59}, {35, 35}, {65, 65}}},
                          {50, -50, {{41, -41}, {59, -59}, {35, -35}, {65, -65}}}},
                         0});
    }
    {
        // A third point that turns back almost onto the first segment folds
        // the barriers at (60, -45): the click is taken back with a beep,
        // and the good third point gives exactly the triangle.
        Session s;
        s.point(-60, -45).point(60, -45).point(-20, -35).point(-60, 45);
        cases.push_back({"rejected corner, then a good one", s, 90, TRIANGLE, 1});
        // With -s the beeper stays silent; the click is still taken back.
        cases.push_back({"rejected corner without sound", s, 90, TRIANGLE, 0, true});
    }
    {
        // Clicking on the last point: with two points the click is simply
        // ignored; with three it takes the third point back with a beep.
        Session s;
        s.point(-60, -45).point(60, -45).click("left").point(-20, 0).click("left").point(-60, 45);
        cases.push_back({"clicks on the last point", s, 90, TRIANGLE, 1});
    }
    {
        // The fourth point (20, -35) lies just above the first segment:
        // closing there would reverse at (-60, -45), so the right click
        // beeps and the course stays open; a fifth point at (-60, 45) lets
        // it close. The corner at (20, -35) is mitred towards that point.
        Session s;
        s.point(-60, -45).point(60, -45).point(60, 45).point(20, -35).click("right").line("wait 10");
        s.point(-60, 45);
        cases.push_back({"failed close, then a good one",
                         s,
                         90,
                         {{-60, -45, {{-69, -54}, {-51, -36}, {-75, -60}, {-45, -30}}},
                          {60, -45, {{69, -54}, {51, -36}, {75, -60}, {45, -30}}},
                          {60, 45, {{69, 83}, {51, 7}, {75, 107}, {45, -17}}},
                          {20, -35, {{17, -20}, {22, -49}, {16, -11}, {24, -59}}},
                          {-60, 45, {{-69, 66}, {-51, 24}, {-75, 80}, {-45, 10}}}},
                         1});
    }

    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.session.close().answer(true).type("course").tap("RETURN");
        std::vector<std::string> args{"--max-ticks=20000", "--beep-log=beeps.csv"};
        if (c.silent) args.push_back("-s");
        auto r = run_kvr(dir.path(), args, c.session.finish());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_EQ(course_files(dir), std::vector<std::string>{"course.kvr"});
        std::string expected = course_file(c.heading, c.sections);
        EXPECT_EQ(expected.size(), 10 + 6 * (c.sections.size() * 6 + 1));
        EXPECT_EQ(hex(read_file(dir.file("course.kvr"))), hex(expected));
        std::string log = read_file(dir.file("beeps.csv"));
        EXPECT_EQ(beeps_in_log(log), c.beeps);
        // Each beep lasts three retrace waits: two whole periods and the
        // rest of the current one (2 to 3 times 17.7 ms).
        ASSERT_EQ(beep_lengths(log).size(), static_cast<size_t>(c.beeps));
        for (int length : beep_lengths(log)) {
            EXPECT_GE(length, 35);
            EXPECT_LE(length, 54);
        }
    }
}

TEST(EditorEndToEnd, HoldingTheRightButtonOnACourseThatCannotCloseBeepsEveryFrame) {
    TempDir dir;
    Session s;
    s.point(-60, -45).point(60, -45).point(60, 45).point(20, -35);
    s.line("press right").line("wait 60").line("release right").line("wait 10");
    s.point(-60, 45).close().answer(false);
    auto r = run_kvr(dir.path(), {"--max-ticks=20000", "--beep-log=beeps.csv"}, s.finish());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A beep lasts three retraces (5.3 Ticks) and each frame beeps once: 60
    // Ticks hold between five and twelve of them.
    int beeps = beeps_in_log(read_file(dir.file("beeps.csv")));
    EXPECT_GE(beeps, 5);
    EXPECT_LE(beeps, 12);
    EXPECT_TRUE(course_files(dir).empty());
}

// The largest course: an octagon of 172 points, seven units apart along its
// sides and fourteen next to its corners (so that the inner barrier does not
// fold at the 45-degree turns). Only 165 points are taken, without a sound;
// the course closes from the 165th point back to the first.
TEST(EditorEndToEnd, AClickBeyond165PointsIsIgnoredSilently) {
    const int half = 185, cut = 30, side = 2 * half - 2 * cut;
    struct Side {
        int sx, sy, dx, dy;
    };
    const Side sides[4] = {{-half + cut, -half, 1, 0},
                           {half, -half + cut, 0, 1},
                           {half - cut, half, -1, 0},
                           {-half, half - cut, 0, -1}};
    Session s;
    int points = 0;
    for (const Side& sd : sides) {
        std::vector<int> offsets{0};
        for (int o = 14; o <= side - 14; o += 7) offsets.push_back(o);
        offsets.push_back(side);
        for (int o : offsets) {
            s.point(sd.sx + sd.dx * o, sd.sy + sd.dy * o);
            ++points;
        }
    }
    ASSERT_EQ(points, 172);
    s.close().answer(true).type("big").tap("RETURN");

    TempDir dir;
    auto r = run_kvr(dir.path(), {"--max-ticks=50000", "--beep-log=beeps.csv"}, s.finish());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string file = read_file(dir.file("big.kvr"));
    ASSERT_EQ(file.size(), 10u + 6u * 991u);
    std::string header;
    put_word(header, 90);
    put_word(header, (-half + cut) * 52);
    put_word(header, 0);
    put_word(header, -half * 52);
    put_word(header, 990);
    EXPECT_EQ(hex(file.substr(0, 10)), hex(header));
    EXPECT_EQ(beeps_in_log(read_file(dir.file("beeps.csv"))), 0);
}

TEST(EditorEndToEnd, LeavingWithoutSavingWritesNothing) {
    struct Case {
        const char* what;
        Session session;
    };
    std::vector<Case> cases;
    {
        Session s = triangle_session();
        s.close().answer(false);
        cases.push_back({"no in the save dialog", s});
    }
    {
        Session s = triangle_session();
        s.close().answer(true).type("abc").tap("ESC");
        cases.push_back({"ESC in the name entry", s});
    }
    {
        // ESC typed while the dialog is up answers no.
        Session s = triangle_session();
        s.close().tap("ESC").answer(true).type("abc").tap("RETURN");
        cases.push_back({"ESC typed in the save dialog", s});
    }
    {
        Session s = triangle_session();
        s.tap("ESC").line("wait 100").close().answer(true).type("abc").tap("RETURN");
        cases.push_back({"ESC in the editing loop", s});
    }
    {
        // Two points cannot close: the right click leaves the editor.
        Session s;
        s.point(-60, -45).point(60, -45).close().answer(true).type("abc").tap("RETURN");
        cases.push_back({"right click with two points", s});
    }
    {
        Session s = triangle_session();
        s.close().answer(true).tap("RETURN");
        cases.push_back({"RETURN with no name", s});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto r = run_kvr(dir.path(), {"--max-ticks=20000"}, c.session.finish());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(course_files(dir).empty());
    }
}

TEST(EditorEndToEnd, NameEntryRules) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;  // script lines in the name entry
        const char* expected;
    };
    const Case cases[] = {
        {"backspace", {"type abcd", "tap BS", "tap BS", "type x"}, "abx.kvr"},
        {"backspace at the start does nothing", {"tap BS", "type q"}, "q.kvr"},
        {"eight characters at most", {"type abcdefghij"}, "abcdefgh.kvr"},
        {"backspace makes room again", {"type abcdefgh", "tap BS", "type yz"}, "abcdefgy.kvr"},
        {"the dot is never taken", {"type a.b"}, "ab.kvr"},
        {"nor the directory separator", {"type a/b"}, "ab.kvr"},
        {"letters as typed, digits and symbols", {"type Ab1-!"}, "Ab1-!.kvr"},
        // Cursor left types code 8, which is BS; cursor up types 11, ignored.
        {"cursor keys type control codes", {"type a", "tap LEFT", "tap UP", "type b"}, "b.kvr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s = triangle_session();
        s.close().answer(true);
        for (const auto& l : c.lines) s.line(l);
        s.tap("RETURN");
        TempDir dir;
        auto r = run_kvr(dir.path(), {"--max-ticks=20000"}, s.finish());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(course_files(dir), std::vector<std::string>{c.expected});
        EXPECT_EQ(hex(read_file(dir.file(c.expected))), hex(course_file(90, TRIANGLE)));
    }
}

TEST(EditorEndToEnd, KeysTypedWhileEditingReachTheNameEntry) {
    Session s;
    s.point(-60, -45).type("ed").point(60, -45).point(-60, 45);
    s.close().type("i").answer(true).type("t").tap("RETURN");
    TempDir dir;
    auto r = run_kvr(dir.path(), {"--max-ticks=20000"}, s.finish());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(course_files(dir), std::vector<std::string>{"edit.kvr"});
}

TEST(EditorEndToEnd, SavingUnderAnExistingNameReplacesIt) {
    TempDir dir;
    kvr::test::write_file(dir.file("course.kvr"), "old course");
    Session s = triangle_session();
    s.close().answer(true).type("course").tap("RETURN");
    auto r = run_kvr(dir.path(), {"--max-ticks=20000"}, s.finish());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(course_files(dir), std::vector<std::string>{"course.kvr"});
    EXPECT_EQ(hex(read_file(dir.file("course.kvr"))), hex(course_file(90, TRIANGLE)));
}

// The save question answers the keyboard: Y or RETURN yes, N or ESC no,
// the arrows highlight an answer that RETURN takes. The answer's key never
// reaches the name entry, however long it is held; other typed keys still
// do.
TEST(EditorEndToEnd, TheSaveQuestionAnswersTheKeyboard) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;  // in the save dialog
        std::vector<std::string> saved;
    };
    const std::vector<std::string> abc = {"abc.kvr"}, none;
    const Case cases[] = {
        {"Y", {"tap Y"}, abc},
        {"RETURN", {"tap RETURN"}, abc},
        {"Y held long", {"down Y", "wait 100", "up Y"}, abc},
        {"RETURN held long", {"down RETURN", "wait 100", "up RETURN"}, abc},
        {"N", {"tap N"}, none},
        {"ESC", {"tap ESC"}, none},
        {"RIGHT then RETURN", {"tap RIGHT", "tap RETURN"}, none},
        {"keypad 6 then RETURN", {"tap KP6", "tap RETURN"}, none},
        {"RIGHT, LEFT, RETURN", {"tap RIGHT", "tap LEFT", "tap RETURN"}, abc},
        {"a highlight the pointer moved away",
         {"tap RIGHT", "move -1000 -1000", "wait 5", "tap RETURN"},
         abc},
        {"a letter typed first", {"type x", "tap Y"}, {"xabc.kvr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s = triangle_session();
        s.close();
        for (const std::string& l : c.lines) s.line(l);
        s.line("wait 10").type("abc").tap("RETURN");
        TempDir dir;
        auto r = run_kvr(dir.path(), {"--max-ticks=20000"}, s.finish());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(course_files(dir), c.saved);
    }
}

// What the player sees: the course drawn as it will be raced, a segment that
// cannot be raced in red, the pointer, and the save dialog with the choice
// under the pointer highlighted.
TEST(EditorEndToEnd, ScreensShowTheCourseTheRejectedSegmentAndTheDialog) {
    Session s;
    s.point(-60, -45).point(60, -45).point(60, 45);
    s.shot("half.png");
    // Back down next to the second point: the corner at (60, 45) folds.
    s.to(70, -30).shot("rejected.png");
    s.point(-60, 45).close();
    s.line("move -1000 -1000").line("move 30 40").line("wait 5").shot("dialog_yes.png");
    s.line("move 30 0").line("wait 5").shot("dialog_none.png");
    s.line("move 0 -100").line("wait 5").click("left").shot("dialog_after_click.png");
    s.line("move 30 40").line("wait 5").shot("dialog_no.png");
    // The arrows move the highlight; moving the pointer gives it back.
    s.line("tap LEFT").line("wait 2").shot("dialog_key_yes.png");
    s.line("move 0 -20").line("wait 5").shot("dialog_key_none.png").click("left");
    TempDir dir;
    auto r = run_kvr(dir.path(), {"--max-ticks=20000"}, s.finish());
    ASSERT_EQ(r.exit_code, 0) << r.err;

    auto count = [](const Image& img, uint32_t rgb, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += img.at(x, y) == rgb;
        return n;
    };

    Image half;
    ASSERT_TRUE(load_png(dir.file("half.png"), half));
    // The window: frame colour 7, inside colour 12.
    EXPECT_EQ(half.at(120, 100), RGB_WHITE);
    EXPECT_EQ(half.at(519, 100), RGB_WHITE);
    EXPECT_EQ(half.at(200, 100), RGB_GREEN12);
    // First segment along y = -45 (screen row 245): road 9 units to either
    // side, barriers at 15 (screen rows 230 and 260).
    EXPECT_EQ(half.at(300, 245), RGB_ROAD);
    EXPECT_EQ(half.at(300, 237), RGB_ROAD);
    EXPECT_EQ(half.at(300, 253), RGB_ROAD);
    EXPECT_EQ(half.at(300, 235), RGB_GREEN12);
    EXPECT_EQ(half.at(300, 230), RGB_GREY);
    EXPECT_EQ(half.at(300, 260), RGB_GREY);
    // Second segment up the screen at x = 60 (screen column 380).
    EXPECT_EQ(half.at(380, 200), RGB_ROAD);
    EXPECT_EQ(half.at(395, 200), RGB_GREY);
    // The pointer's fingertip at the third point (380, 155).
    EXPECT_EQ(half.at(380, 155), RGB_WHITE);
    EXPECT_EQ(count(half, RGB_RED, 120, 0, 519, 399), count(half, RGB_RED, 370, 140, 390, 160))
        << "only the rubber band that ends at the pointer may be red";

    Image rejected;
    ASSERT_TRUE(load_png(dir.file("rejected.png"), rejected));
    EXPECT_EQ(rejected.at(300, 245), RGB_ROAD) << "the first segment can still be raced";
    EXPECT_GT(count(rejected, RGB_RED, 120, 0, 519, 399), 500);
    EXPECT_EQ(count(rejected, RGB_RED, 0, 0, 119, 399), 0) << "clipped to the window";
    EXPECT_EQ(count(rejected, RGB_RED, 520, 0, 639, 399), 0) << "clipped to the window";

    // The dialog box at (256, 176)..(384, 224), fill colour 9; the choice
    // under the pointer drawn reversed in red.
    Image yes, none, no, after;
    ASSERT_TRUE(load_png(dir.file("dialog_yes.png"), yes));
    ASSERT_TRUE(load_png(dir.file("dialog_none.png"), none));
    ASSERT_TRUE(load_png(dir.file("dialog_no.png"), no));
    ASSERT_TRUE(load_png(dir.file("dialog_after_click.png"), after));
    EXPECT_EQ(yes.at(380, 200), RGB_BLUE12);
    EXPECT_EQ(yes.at(256, 200), RGB_WHITE);
    EXPECT_GT(count(yes, RGB_RED, 272, 208, 319, 223), 100);
    EXPECT_EQ(count(yes, RGB_RED, 320, 208, 367, 223), 0);
    EXPECT_EQ(count(none, RGB_RED, 256, 176, 384, 224), 0);
    EXPECT_EQ(count(no, RGB_RED, 272, 208, 319, 223), 0);
    EXPECT_GT(count(no, RGB_RED, 320, 208, 367, 223), 100);
    Image key_yes, key_none;
    ASSERT_TRUE(load_png(dir.file("dialog_key_yes.png"), key_yes));
    ASSERT_TRUE(load_png(dir.file("dialog_key_none.png"), key_none));
    EXPECT_GT(count(key_yes, RGB_RED, 272, 208, 319, 223), 100);
    EXPECT_EQ(count(key_yes, RGB_RED, 320, 208, 367, 223), 0);
    EXPECT_EQ(count(key_none, RGB_RED, 256, 176, 384, 224), 0);
    // A click away from both choices leaves the dialog up.
    EXPECT_EQ(after.at(380, 200), RGB_BLUE12);
    // The course stays visible around the dialog.
    EXPECT_EQ(yes.at(300, 245), RGB_ROAD);
    // The pointer never leaves the dialog box.
    EXPECT_EQ(count(after, RGB_WHITE, 257, 225, 400, 260), 0);
}

// In-process: the editor on a headless machine, for the state it leaves.
class EditorInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        kvr::mouse_x = 320;
        kvr::mouse_y = 200;
        kvr::host::clear_typed_keys();
        kvr::host::reset_page_guards();
        kvr::graphics_start();
    }
    void TearDown() override {
        kvr::mouse_remove();
        kvr::host::remove_backend();
        std::filesystem::current_path(saved_cwd_);
    }

    // Runs the editor with the script; true when it returned by itself
    // rather than through the script's end.
    bool run(const std::string& script) {
        auto parsed = kvr::host::parse_script(script);
        EXPECT_TRUE(parsed.ok()) << parsed.error().message;
        kvr::host::install_backend(
            kvr::host::make_headless_backend(parsed.ok() ? std::move(*parsed) : kvr::host::Script{}, 20000));
        try {
            kvr::run_course_editor();
        } catch (const kvr::host::QuitRequest&) {
            return false;
        }
        return true;
    }

    TempDir dir_;
    std::filesystem::path saved_cwd_;
};

TEST_F(EditorInProcess, LeavingAlwaysEmptiesTheCourse) {
    struct Case {
        const char* what;
        std::string script;
    };
    Session saved = Session::in_editor();
    saved.point(-60, -45).point(60, -45).point(-60, 45).close().answer(true).type("x").tap("RETURN");
    Session escaped = Session::in_editor();
    escaped.point(-60, -45).point(60, -45).tap("ESC");
    const Case cases[] = {{"saved", saved.finish()}, {"abandoned with ESC", escaped.finish()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::strcpy(kvr::course_file_name, "OLD     .KVR");
        kvr::edge_x[0] = 100;
        ASSERT_TRUE(run(c.script));
        EXPECT_EQ(kvr::course_file_name[0], '\0');
        EXPECT_EQ(kvr::edge_x[0], kvr::END_MARK);
        EXPECT_FALSE(kvr::mouse_installed());
        EXPECT_TRUE(kvr::host::page_guards_intact());
        kvr::host::remove_backend();
    }
    EXPECT_TRUE(std::filesystem::exists("x.kvr"));
}

TEST_F(EditorInProcess, ShiftJisNameBecomesAUtf8FileName) {
    // Typed before the name entry, the bytes wait in the keyboard buffer:
    // half-width katakana "ｺｰｽ", and a "/" that no file name can hold.
    for (int b : {0xBA, 0xB0, 0x2F, 0xBD}) kvr::host::push_typed_key(static_cast<uint8_t>(b));
    Session s = Session::in_editor();
    s.point(-60, -45).point(60, -45).point(-60, 45).close().answer(true).tap("RETURN");
    ASSERT_TRUE(run(s.finish()));
    EXPECT_EQ(std::string(kvr::name_buffer), "\xBA\xB0\xBD.kvr") << "the buffer keeps the bytes as typed";
    EXPECT_TRUE(std::filesystem::exists("ｺｰｽ.kvr"));
}

TEST_F(EditorInProcess, RightClickWithTwoPointsLeavesAtOnce) {
    Session s = Session::in_editor();
    s.point(-60, -45).point(60, -45).click("right");
    // Within the closing curtain's 40 retraces the editor has returned; the
    // script then runs on.
    s.line("wait 80");
    std::string script = s.finish();
    ASSERT_TRUE(run(script));
    EXPECT_EQ(kvr::point_count, 2);
    EXPECT_FALSE(kvr::closing);
}

// Sharp corners mitre their edge points far outside the window (a near
// reversal puts them thousands of units away); every rubber-band position
// must still draw inside the page.
TEST_F(EditorInProcess, RubberBandAnywhereStaysInsideThePage) {
    Session s = Session::in_editor();
    s.point(-60, -45).point(60, -45).point(60, 45);
    s.line("move -1000 -1000").line("wait 2");
    for (int row = 0; row < 400; row += 9) {
        // One row of the window per line: left to right in steps of 5.
        s.line("move -1000 0").line("wait 2");
        for (int col = 0; col < 400; col += 5) s.line("move 5 0").line("wait 2");
        s.line("move 0 9");
    }
    s.tap("ESC");
    ASSERT_TRUE(run(s.finish()));
    EXPECT_TRUE(kvr::host::page_guards_intact());
}

TEST(EditorFileName, ShiftJisToHostAndBack) {
    struct Case {
        const char* dos;
        const char* host;
    };
    const Case cases[] = {
        {"course", "course"},
        {"\xBA\xB0\xBD", "ｺｰｽ"},
        {"\x82\xa0"
         "A",
         "あA"},
        {"\x8e\x9a", "字"},
        {"a\x80"
         "b",
         "a_b"},            // undefined single byte
        {"ab\x82", "ab_"},  // a lead byte without its second byte
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvr::host_file_name(c.dos), c.host) << c.dos;
    }
    EXPECT_EQ(kvr::dos_file_name("ｺｰｽ.kvr"), "\xBA\xB0\xBD.kvr");
    EXPECT_EQ(kvr::dos_file_name("あA"),
              "\x82\xa0"
              "A");
    EXPECT_EQ(kvr::dos_file_name("a😀b"), "a_b");  // no Shift-JIS code: one "_"
    EXPECT_EQ(kvr::dos_file_name("a\xff"
                                 "b"),
              "a_b");  // not UTF-8
}

}  // namespace
