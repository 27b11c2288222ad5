#include "screens/selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/course_file.h"
#include "game/ghost.h"
#include "game/race_state.h"
#include "game/track.h"
#include "host/machine.h"
#include "platform/dos_files.h"
#include "platform/draw.h"
#include "platform/file_name.h"
#include "platform/text.h"
#include "platform/video.h"
#include "screens/picture.h"
#include "support/e2e.h"
#include "support/flow_course.h"
#include "support/flow_headless.h"
#include "support/play_directory.h"
#include "support/race_course.h"

using namespace kvr;
namespace fs = std::filesystem;

namespace {

using Entries = std::vector<std::string>;

// Each test runs in a fresh current directory with the program-start race
// state and no course loaded.
class SelectionTest : public test::PlayDirectoryTest {
protected:
    static void touch(const std::string& name) { test::write_file(name, "x"); }

    // The entries list_course_files gives for "*.kvr", as strings.
    static Entries listed(int max = COURSE_LIST_MAX) {
        char list[COURSE_LIST_MAX + 1][COURSE_ENTRY_BYTES];
        std::memset(list, '#', sizeof list);
        const int count = list_course_files("*.kvr", list, max);
        Entries out;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(list[i][COURSE_NAME_CHARS], 0) << "entry " << i << " not ended";
            out.emplace_back(list[i]);
        }
        // Nothing written beyond the entries it counted.
        for (int i = count; i <= COURSE_LIST_MAX; ++i)
            for (char c : list[i]) EXPECT_EQ(c, '#') << "entry " << i << " written";
        return out;
    }

    // A valid course file, saved once by the editor's rules and copied
    // under other names.
    void make_courses(const std::vector<std::string>& names) {
        test::save_editor_course(test::flow_course_points(), "made.kvr");
        const std::string bytes = test::read_file("made.kvr");
        fs::remove("made.kvr");
        for (const std::string& n : names) test::write_file(n, bytes);
        unload_course();
    }
};

TEST_F(SelectionTest, ListsMatchesWithoutRegardToCaseSortedAndFilled) {
    for (const char* n : {"b.kvr", "A.KVR", "c.Kvr", "notes.txt", "kvr", "x.kvrx", "d.kv"}) touch(n);
    fs::create_directory("dir.kvr");  // a directory is listed like a file
    fs::create_directory("other");
    EXPECT_EQ(listed(), (Entries{"A       ", "b       ", "c       ", "dir     "}));
}

TEST_F(SelectionTest, ListsOnlyNamesAnEntryCanNameAgain) {
    // "コース" is 6 bytes in Shift-JIS; "コースコース" 12 bytes does not fit.
    const std::string course_jp = "\xe3\x82\xb3\xe3\x83\xbc\xe3\x82\xb9";
    struct Case {
        std::string file;
        bool listed;
    };
    const Case cases[] = {
        {"exactly8.kvr", true},    // a base of 8 characters is copied whole
        {"ninechars.kvr", false},  // does not fit an entry
        {"toolongname.kvr", false},
        {course_jp + ".kvr", true},
        {course_jp + course_jp + ".kvr", false},
        {".kvr", false},          // no base name
        {"a.b.kvr", false},       // a "." inside the base
        {"trail .kvr", false},    // its space would be dropped as filler
        {"in side.kvr", true},    // inner spaces stay
        {"\xff\xfe.kvr", false},  // not a valid name in the program's text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        touch(c.file);
        const Entries got = listed();
        if (!c.listed) {
            EXPECT_TRUE(got.empty()) << got[0];
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        std::string base = c.file.substr(0, c.file.size() - 4);
        std::string entry = dos_file_name(base);
        entry.resize(COURSE_NAME_CHARS, ' ');
        EXPECT_EQ(got[0], entry);
    }
}

TEST_F(SelectionTest, CaseTwinsAreCoursesOfTheirOwnAndEachEntryOpensItsFile) {
    // Names that differ in the case of their base name are listed each;
    // names that differ only in the extension's case once.
    for (const char* n : {"ab.kvr", "AB.KVR", "Ab.kvr", "zz.kvr", "zz.KVR"}) touch(n);
    const Entries got = listed();
    ASSERT_EQ(got, (Entries{"AB      ", "Ab      ", "ab      ", "zz      "}));
    // The name built from an entry opens the listed file itself.
    EXPECT_EQ(resolve_dos_name((got[0] + ".KVR").c_str()), "AB.KVR");
    EXPECT_EQ(resolve_dos_name((got[1] + ".KVR").c_str()), "Ab.kvr");
    EXPECT_EQ(resolve_dos_name((got[2] + ".KVR").c_str()), "ab.kvr");
    EXPECT_EQ(resolve_dos_name((got[3] + ".KVR").c_str()), "zz.KVR");
}

TEST_F(SelectionTest, NamesThatWouldNotShowAsThemselvesAreNotListed) {
    for (const char* n : {"a\tb.kvr", "a\nb.kvr", "del\x7f.kvr", "a b.kvr"}) touch(n);
    EXPECT_EQ(listed(), (Entries{"a b     "}));
}

TEST_F(SelectionTest, KeepsTheFirstFortyNamesOfTheSortedDirectory) {
    std::vector<std::string> names;
    for (int i = 44; i >= 0; --i) {
        char n[16];
        std::snprintf(n, sizeof n, "c%02d.kvr", i);
        touch(n);
    }
    const Entries all = listed();
    ASSERT_EQ(all.size(), 40u);
    EXPECT_EQ(all.front(), "c00     ");
    EXPECT_EQ(all.back(), "c39     ");
    EXPECT_EQ(listed(3), (Entries{"c00     ", "c01     ", "c02     "}));
    EXPECT_TRUE(listed(0).empty());
}

TEST_F(SelectionTest, EmptyDirectoryListsNothing) { EXPECT_TRUE(listed().empty()); }

TEST_F(SelectionTest, MachineChooserWrapsAndEscKeepsTheModel) {
    struct Case {
        const char* keys;
        int model;
    };
    const Case cases[] = {
        {"UP RETURN", 0},        {"UP UP RETURN", 2},  // wraps from A to C
        {"DOWN DOWN RETURN", 0},                       // wraps from C to A
        {"DOWN ESC", 1},                               // unchanged
        {"A KP2 RETURN", 2},                           // a key without a control only redraws
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        bikes[0].model = 1;
        ASSERT_TRUE(test::run_headless(test::taps(c.keys), [] { choose_machine(); }));
        EXPECT_EQ(bikes[0].model, c.model);
    }
}

// Seven course files a..g; the chooser's visible window and its stops.
class CourseChooserTest : public SelectionTest {
protected:
    void SetUp() override {
        SelectionTest::SetUp();
        make_courses({"a.kvr", "b.kvr", "c.kvr", "d.kvr", "e.kvr", "f.kvr", "g.kvr"});
    }
    // The list box as the chooser draws it with these rows on top and the
    // highlight on row `sel_row`, on the page that is not displayed, then
    // compared with the displayed one.
    static bool list_shows(const std::vector<const char*>& rows, int sel_row) {
        const int shown = host::video().display_page;
        set_draw_page(1 - shown);
        draw_framed_box(457, 175, 522, 256, 7, 0);
        for (size_t r = 0; r < rows.size(); ++r)
            draw_text(458, static_cast<int16_t>(176 + 16 * r), 0x1207, rows[r]);
        draw_text(458, static_cast<int16_t>(176 + 16 * sel_row), 0x5202, rows[sel_row]);
        return test::same_region(457, 175, 522, 256);
    }
};

TEST_F(CourseChooserTest, ScrollsOneLineAndStopsAtBothEnds) {
    struct Case {
        const char* keys;
        const char* chosen;
        std::vector<const char*> rows;
        int sel_row;
    };
    const Case cases[] = {
        {"DOWN DOWN DOWN DOWN DOWN DOWN RETURN",
         "g",
         {"c       ", "d       ", "e       ", "f       ", "g       "},
         4},
        {"UP RETURN", "a", {"a       ", "b       ", "c       ", "d       ", "e       "}, 0},
        {"DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN RETURN",
         "g",
         {"c       ", "d       ", "e       ", "f       ", "g       "},
         4},
        {"DOWN DOWN DOWN DOWN DOWN DOWN UP UP UP UP UP RETURN",
         "b",
         {"b       ", "c       ", "d       ", "e       ", "f       "},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        edge_x[0] = END_MARK;
        ASSERT_TRUE(test::run_headless(test::taps(c.keys), [] { choose_course(); }));
        std::string want = c.chosen;
        want.resize(COURSE_NAME_CHARS, ' ');
        EXPECT_EQ(std::string(course_file_name), want + ".KVR");
        EXPECT_EQ(std::string(record_file_name), want + ".rec");
        EXPECT_NE(edge_x[0], END_MARK) << "course not loaded";
        EXPECT_TRUE(list_shows(c.rows, c.sel_row));
    }
}

TEST_F(CourseChooserTest, ReturnLoadsTheCourseAndItsRecordFile) {
    // g.rec: a 2-frame run for slot 1 on Model C, empty runs for the others.
    const std::string rec("\x02\x00\x02\x00\x10\x14\x80\x01\x00\x00\x00\x80\x02\x00\x00\x00\x80", 17);
    test::write_file("g.rec", rec);
    ASSERT_TRUE(
        test::run_headless(test::taps("DOWN DOWN DOWN DOWN DOWN DOWN RETURN"), [] { choose_course(); }));
    EXPECT_EQ(ghost_runs[0][0], 0x10);
    EXPECT_EQ(ghost_runs[0][1], 0x14);
    EXPECT_EQ(ghost_runs[0][2], RUN_END);
    EXPECT_EQ(bikes[1].model, 2);
    EXPECT_NE(edge_x[0], END_MARK);
}

TEST_F(CourseChooserTest, ACourseThatCannotBeLoadedChangesNothing) {
    // "g" is loaded with its ghosts; then "c", which is not a course.
    test::write_file("c.kvr", "not a course");
    const std::string rec("\x02\x00\x02\x00\x10\x14\x80\x01\x00\x00\x00\x80\x02\x00\x00\x00\x80", 17);
    test::write_file("g.rec", rec);
    test::write_file("c.rec", std::string(15, '\0'));
    ASSERT_TRUE(
        test::run_headless(test::taps("DOWN DOWN DOWN DOWN DOWN DOWN RETURN"), [] { choose_course(); }));
    const std::vector<int16_t> loaded(std::begin(edge_x), std::end(edge_x));
    ASSERT_TRUE(test::run_headless(test::taps("DOWN DOWN RETURN"), [] { choose_course(); }));
    EXPECT_STREQ(course_file_name, "g       .KVR");
    EXPECT_STREQ(record_file_name, "g       .rec");
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), edge_x));
    EXPECT_EQ(ghost_runs[0][0], 0x10);
    EXPECT_EQ(bikes[1].model, 2);
}

TEST_F(CourseChooserTest, EscChangesNothing) {
    std::strcpy(course_file_name, "KEEP    .KVR");
    std::strcpy(record_file_name, "KEEP    .rec");
    ghost_runs[0][0] = 0x10;
    ghost_runs[0][1] = RUN_END;
    ASSERT_TRUE(test::run_headless(test::taps("DOWN DOWN ESC"), [] { choose_course(); }));
    EXPECT_STREQ(course_file_name, "KEEP    .KVR");
    EXPECT_STREQ(record_file_name, "KEEP    .rec");
    EXPECT_EQ(edge_x[0], END_MARK);
    EXPECT_EQ(ghost_runs[0][0], 0x10);
}

TEST_F(SelectionTest, WithNoCourseFileNothingIsShownHighlightedOrLoaded) {
    touch("readme.txt");
    std::strcpy(course_file_name, "KEEP    .KVR");
    ghost_runs[0][0] = 0x10;
    ghost_runs[0][1] = RUN_END;
    for (const char* keys : {"DOWN UP DOWN DOWN RETURN", "UP UP RETURN"}) {
        SCOPED_TRACE(keys);
        ASSERT_TRUE(test::run_headless(test::taps(keys), [] { choose_course(); }));
        EXPECT_STREQ(course_file_name, "KEEP    .KVR");
        EXPECT_EQ(edge_x[0], END_MARK);
        EXPECT_EQ(ghost_runs[0][0], 0x10);
        // The list box is empty: its black fill and nothing else.
        const int page = host::video().display_page;
        EXPECT_EQ(test::count_colour(page, 458, 176, 521, 255, 0), 64 * 80);
    }
}

TEST_F(SelectionTest, MainScreenItemsWrapAndRaceStartNeedsACourse) {
    struct Case {
        const char* keys;
        bool course;
        uint8_t result;
    };
    const Case cases[] = {
        {"UP RETURN", true, SELECT_RACE},                 // from the first item to the last
        {"DOWN DOWN DOWN UP RETURN", true, SELECT_RACE},  // round and back one
        {"DOWN DOWN RETURN ESC", false, SELECT_BACK},     // Race Start does nothing
        {"UP RETURN RETURN ESC", false, SELECT_BACK},
        {"ESC", true, SELECT_BACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        if (c.course) {
            test::build_loop_course(test::rounded_rectangle(6000, 12000, 3000, 1500, 6), 0);
        } else {
            edge_x[0] = END_MARK;
        }
        uint8_t result = 0x55;
        ASSERT_TRUE(test::run_headless(test::taps(c.keys), [&] { result = select_machine_and_course(); }));
        EXPECT_EQ(result, c.result);
        // Handed over with the curtain closed and the drawing page blank.
        const auto& v = host::video();
        for (int cell = 0; cell < host::TEXT_CELLS; ++cell) ASSERT_EQ(v.text_attr[cell], 0x05) << cell;
        EXPECT_EQ(test::count_colour(v.draw_page, 0, 0, 639, 399, 0), 640 * 400);
    }
}

}  // namespace
