#include "game/course_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game/edge_geometry.h"
#include "game/track.h"
#include "platform/dos_files.h"
#include "support/course_bytes.h"
#include "support/e2e.h"
#include "support/play_directory.h"

using namespace kvr;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using test::build_editor_loop;
using test::course_bytes;
using test::saved_words;

// The bytes of a course the editor could have made: `points` (3 to 166)
// control points on a loop inside the drawing window, with the start
// heading word set to `heading` (which tells files apart). The track
// arrays are left as they were.
Bytes valid_course(int points, int heading = 90) {
    const std::vector<int16_t> keep_x(std::begin(edge_x), std::end(edge_x));
    const std::vector<int16_t> keep_y(std::begin(edge_y), std::end(edge_y));
    const std::vector<int16_t> keep_z(std::begin(edge_z), std::end(edge_z));
    const std::vector<int16_t> keep_px(std::begin(point_x), std::end(point_x));
    const std::vector<int16_t> keep_py(std::begin(point_y), std::end(point_y));
    std::vector<EditorPoint> pts;
    if (points <= 50) {
        for (int i = 0; i < points; ++i) {
            const double a = 2 * 3.14159265358979 * i / points;
            pts.push_back({static_cast<int16_t>(std::lround(150 * std::cos(a))),
                           static_cast<int16_t>(std::lround(150 * std::sin(a)))});
        }
    } else {
        // A square of side 300 driven anticlockwise: each side a corner and
        // points 20 to 280 units along it, evenly spaced, so that every
        // segment runs along an axis and those at a corner are long enough
        // for its mitre.
        const int corner[4][2] = {{-150, -150}, {150, -150}, {150, 150}, {-150, 150}};
        const int dir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (int side = 0; side < 4; ++side) {
            const int count = points / 4 + (side < points % 4 ? 1 : 0);
            pts.push_back({static_cast<int16_t>(corner[side][0]), static_cast<int16_t>(corner[side][1])});
            for (int j = 0; j < count - 1; ++j) {
                const int along = 20 + static_cast<int>(std::lround(260.0 * j / (count - 2)));
                pts.push_back({static_cast<int16_t>(corner[side][0] + dir[side][0] * along),
                               static_cast<int16_t>(corner[side][1] + dir[side][1] * along)});
            }
        }
    }
    build_editor_loop(pts);
    const Bytes b = saved_words(heading, 6 * points);
    std::copy(keep_x.begin(), keep_x.end(), edge_x);
    std::copy(keep_y.begin(), keep_y.end(), edge_y);
    std::copy(keep_z.begin(), keep_z.end(), edge_z);
    std::copy(keep_px.begin(), keep_px.end(), point_x);
    std::copy(keep_py.begin(), keep_py.end(), point_y);
    return b;
}

int word_at(const Bytes& b, std::size_t offset) {
    return static_cast<int16_t>(static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8)));
}

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

void set_course_name(const char* name) {
    std::memset(course_file_name, 0, sizeof course_file_name);
    std::memcpy(course_file_name, name, std::min(std::strlen(name), sizeof course_file_name - 1));
}

// Each test runs in a fresh current directory with the course globals reset.
class CourseFile : public test::PlayDirectoryTest {
protected:
    void SetUp() override {
        PlayDirectoryTest::SetUp();
        std::fill(std::begin(edge_x), std::end(edge_x), 0);
        std::fill(std::begin(edge_y), std::end(edge_y), 0);
        std::fill(std::begin(edge_z), std::end(edge_z), 0);
        std::fill(std::begin(point_x), std::end(point_x), 0);
        std::fill(std::begin(point_y), std::end(point_y), 0);
        edge_x[0] = edge_y[0] = edge_z[0] = END_MARK;
        StartPose = {};
        set_course_name("");
        unload_course();
        file_write_fn = default_file_write;
    }
    void TearDown() override {
        file_write_fn = default_file_write;
        PlayDirectoryTest::TearDown();
    }

    static void put(const std::string& name, const Bytes& bytes) { test::write_file(name, as_string(bytes)); }
    static Bytes get(const std::string& name) { return as_bytes(test::read_file(name)); }
    static std::set<std::string> listing() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
        return names;
    }

    // A 3-point editor course: A -> B -> C and back to A, cross-sections
    // mitred as the editor leaves them at closing (point 3 is point 0).
    static void build_triangle(EditorPoint a, EditorPoint b, EditorPoint c) {
        const EditorPoint pts[] = {a, b, c, a};
        for (int i = 0; i < 4; ++i) {
            point_x[i] = pts[i].x;
            point_y[i] = pts[i].y;
        }
        corner_edges(0, 1, 2);
        corner_edges(1, 2, 3);
        corner_edges(2, 0, 1);
        for (int i = 0; i < 18; ++i) edge_y[i] = (i % 6 == 3 || i % 6 == 5) ? 120 : 0;
    }
};

}  // namespace

TEST(DirectionToHeading, TableSearch) {
    struct Case {
        int16_t x1, y1, angle;
    };
    const Case cases[] = {
        {0, 100, 89},  // straight up: matches one degree early
        {100, 0, 0},    {0, -100, 269}, {-100, 0, 179},
        {100, 100, 44}, {-1, 60, 90},   {-26, -5, 360},  // scaled (-16384, -3150) misses by 305 and 301
        {0, 0, 360},                                     // no direction at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(direction_to_heading(0, 0, c.x1, c.y1), c.angle) << "to (" << c.x1 << "," << c.y1 << ")";
        EXPECT_EQ(
            direction_to_heading(50, -20, static_cast<int16_t>(50 + c.x1), static_cast<int16_t>(c.y1 - 20)),
            c.angle);
    }
}

TEST_F(CourseFile, SavedStartHeading) {
    struct Case {
        int16_t x1, y1, heading;
    };
    const Case cases[] = {
        {0, 100, 1},    {100, 0, 90},  {0, -100, 181}, {-100, 0, 271},
        {100, 100, 46}, {-1, 60, 360}, {-26, -5, 90},
    };
    for (const Case& c : cases) {
        point_x[0] = 0;
        point_y[0] = 0;
        point_x[1] = c.x1;
        point_y[1] = c.y1;
        ASSERT_EQ(save_course("h.kvr", 18), 0);
        const Bytes b = get("h.kvr");
        ASSERT_EQ(b.size(), 124u);
        EXPECT_EQ(b[0] | (b[1] << 8), c.heading) << "to (" << c.x1 << "," << c.y1 << ")";
    }
}

TEST_F(CourseFile, ThreePointCourseByteLayout) {
    // The corner at B is the right angle (109, -9), (91, 9), (115, -15),
    // (85, 15) moved by (10, 20).
    build_triangle({10, 20}, {110, 20}, {110, 120});
    ASSERT_EQ(edge_x[6], 119);
    ASSERT_EQ(edge_z[6], 11);
    edge_x[13] = 700;  // 700 x 52 = 36400 keeps its low 16 bits: -29136
    std::vector<int> xs, ys, zs;
    for (int i = 0; i < 18; ++i) {
        xs.push_back(static_cast<int16_t>(static_cast<uint16_t>(edge_x[i] * 52)));
        ys.push_back(edge_y[i]);
        zs.push_back(edge_z[i] * 52);
    }
    xs.push_back(END_MARK);
    ys.push_back(END_MARK);
    zs.push_back(END_MARK);
    // Heading: A -> B points along +x, a = 0, 450 - 0 - 360 = 90.
    const Bytes expected = course_bytes(90, 520, 0, 1040, 18, xs, ys, zs);

    ASSERT_EQ(save_course("tri.kvr", 18), 0);
    const Bytes b = get("tri.kvr");
    ASSERT_EQ(b.size(), 124u);
    EXPECT_EQ(b, expected);
    // A few bytes spelled out: heading 90, x 520, E 18, edge_x[6] = 119 x 52
    // = 6188, the wrapped entry, the last end mark.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 10),
              (Bytes{0x5A, 0x00, 0x08, 0x02, 0x00, 0x00, 0x10, 0x04, 0x12, 0x00}));
    EXPECT_EQ(b[10 + 12], 0x2C);
    EXPECT_EQ(b[10 + 13], 0x18);
    EXPECT_EQ(b[10 + 26], 0x30);
    EXPECT_EQ(b[10 + 27], 0x8E);
    EXPECT_EQ(b[46], 0xFF);  // end of edge_x at offset 10 + 2E
    EXPECT_EQ(b[47], 0x7F);
    EXPECT_EQ(b[122], 0xFF);
    EXPECT_EQ(b[123], 0x7F);
    // The arrays were scaled in place and carry their end marks.
    EXPECT_EQ(edge_x[6], 119 * 52);
    EXPECT_EQ(edge_x[18], END_MARK);
    EXPECT_EQ(edge_y[18], END_MARK);
    EXPECT_EQ(edge_z[18], END_MARK);
    EXPECT_EQ(point_x[0], 520);
}

TEST_F(CourseFile, SaveThenLoadRoundTrip) {
    build_triangle({-150, 100}, {120, 90}, {0, -170});
    std::vector<int16_t> want_x, want_y, want_z;
    for (int i = 0; i < 18; ++i) {
        want_x.push_back(static_cast<int16_t>(edge_x[i] * 52));
        want_y.push_back(edge_y[i]);
        want_z.push_back(static_cast<int16_t>(edge_z[i] * 52));
    }
    ASSERT_EQ(save_course("loop.kvr", 18), 0);

    // Something else is loaded; the arrays hold a longer course.
    std::fill(std::begin(edge_x), std::end(edge_x), 1);
    std::fill(std::begin(edge_y), std::end(edge_y), 1);
    std::fill(std::begin(edge_z), std::end(edge_z), 1);
    StartPose = {1, 2, 3, 4, 5, 6};

    set_course_name("loop    .KVR");
    ASSERT_EQ(load_course(), 0);
    EXPECT_EQ(StartPose.x, -150 * 52);
    EXPECT_EQ(StartPose.y, 0);
    EXPECT_EQ(StartPose.z, 100 * 52);
    EXPECT_EQ(StartPose.pitch, 0);
    EXPECT_EQ(StartPose.lean, 0);
    // Direction (270, -10), just below +x: a = 357 (entry 357 is -858), 450 - 357.
    EXPECT_EQ(StartPose.heading, 93);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(edge_x[i], want_x[i]) << i;
        EXPECT_EQ(edge_y[i], want_y[i]) << i;
        EXPECT_EQ(edge_z[i], want_z[i]) << i;
    }
    EXPECT_EQ(edge_x[18], END_MARK);
    EXPECT_EQ(edge_y[18], END_MARK);
    EXPECT_EQ(edge_z[18], END_MARK);
}

TEST_F(CourseFile, LargestCoursesLoad) {
    for (int points : {165, COURSE_MAX_ENTRIES / 6}) {
        put("big.kvr", valid_course(points, 360));
        set_course_name("big     .KVR");
        ASSERT_EQ(load_course(), 0) << points;
        EXPECT_EQ(edge_x[points * 6], END_MARK);
        EXPECT_EQ(edge_y[points * 6 - 1], 120);
        EXPECT_EQ(StartPose.heading, 360);
    }
}

TEST_F(CourseFile, UnfitFilesAreRefusedWithNoChange) {
    const Bytes good = valid_course(3);
    auto with_word = [&](std::size_t offset, int value) {
        Bytes b = good;
        b[offset] = static_cast<uint8_t>(value & 0xFF);
        b[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
        return b;
    };
    // A file whose size agrees with its (unfit) count.
    auto sized = [](int entries) {
        std::vector<int> a(static_cast<std::size_t>(std::max(entries, 0)), 0);
        a.push_back(END_MARK);
        return course_bytes(90, 0, 0, 0, entries, a, a, a);
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"header cut short", Bytes(good.begin(), good.begin() + 9)},
        {"header only", Bytes(good.begin(), good.begin() + 10)},
        {"one byte short", Bytes(good.begin(), good.end() - 1)},
        {"one byte too many",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }()},
        {"E says more than the file holds", with_word(8, 24)},
        {"E says less than the file holds",
         [&] {
             Bytes b = valid_course(4);
             b[8] = 18;
             return b;
         }()},
        {"E above 998", sized(1002)},
        {"E of 998, not a multiple of 6", sized(998)},
        {"E not a multiple of 6", sized(17)},
        {"E of zero", sized(0)},
        {"E of two points", sized(12)},
        {"E negative", sized(-6)},
        {"edge_x end mark missing", with_word(10 + 2 * 18, 0)},
        {"edge_y end mark missing", with_word(12 + 4 * 18, 120)},
        {"edge_z end mark missing", with_word(14 + 6 * 18, 5)},
        {"end mark inside edge_x", with_word(10 + 2 * 6, END_MARK)},
        {"end mark inside edge_z", with_word(14 + 4 * 18 + 2 * 17, END_MARK)},
        {"start heading above 360", with_word(0, 361)},
        {"start heading negative", with_word(0, -1)},
        // Courses the editor could never have made.
        {"all points equal",
         [] {
             build_editor_loop({{0, 0}, {0, 0}, {0, 0}});
             return saved_words(90, 18);
         }()},
        {"all points on one line",
         [] {
             build_editor_loop({{-100, 0}, {0, 0}, {100, 0}});
             return saved_words(90, 18);
         }()},
        {"a course twelve times the window",
         [] {
             build_editor_loop({{-600, -600}, {600, -600}, {0, 600}});
             return saved_words(90, 18);
         }()},
        {"a coordinate that is no whole editor unit", with_word(10 + 2 * 7, word_at(good, 10 + 2 * 7) + 1)},
        {"a barrier top beside its foot", with_word(10 + 2 * 3, word_at(good, 10 + 2 * 3) + 52)},
        {"a road edge above the ground", with_word(12 + 2 * 18 + 2 * 1, 5)},
        {"a barrier of another height", with_word(12 + 2 * 18 + 2 * 9, 60)},
        {"the start away from the first point", with_word(2, word_at(good, 2) + 520)},
        {"the start above the ground", with_word(4, 120)},
    };
    for (const Case& c : cases) {
        // The course loaded before.
        std::fill(std::begin(edge_x), std::end(edge_x), 11);
        std::fill(std::begin(edge_y), std::end(edge_y), 22);
        std::fill(std::begin(edge_z), std::end(edge_z), 33);
        StartPose = {1, 2, 3, 4, 5, 6};
        put("BAD.KVR", c.bytes);
        set_course_name("BAD     .KVR");
        EXPECT_EQ(load_course(), -1) << c.what;
        bool unchanged = StartPose.x == 1 && StartPose.y == 2 && StartPose.z == 3 && StartPose.pitch == 4 &&
                         StartPose.heading == 5 && StartPose.lean == 6;
        for (int i = 0; i < TRACK_CAPACITY; ++i)
            unchanged = unchanged && edge_x[i] == 11 && edge_y[i] == 22 && edge_z[i] == 33;
        EXPECT_TRUE(unchanged) << c.what;
    }
}

TEST_F(CourseFile, MissingOrUnnamedFileGivesMinusOne) {
    edge_x[0] = 77;
    set_course_name("NONE    .KVR");
    EXPECT_EQ(load_course(), -1);
    set_course_name("");
    EXPECT_EQ(load_course(), -1);
    fs::create_directory("DIR.KVR");  // a directory matching the name is not a course
    set_course_name("DIR     .KVR");
    EXPECT_EQ(load_course(), -1);
    EXPECT_EQ(edge_x[0], 77);
}

TEST_F(CourseFile, NamesResolveWithoutRegardToCase) {
    put("ab.kvr", valid_course(3, 10));
    EXPECT_EQ(resolve_dos_name("AB      .KVR"), "ab.kvr");
    EXPECT_EQ(resolve_dos_name("Ab.kVr"), "ab.kvr");
    EXPECT_EQ(resolve_dos_name("CD      .rec"), "CD.rec");  // nothing there: the cleaned name
    EXPECT_EQ(resolve_dos_name("LONGNAME.KVR"), "LONGNAME.KVR");
    EXPECT_EQ(resolve_dos_name(""), "");
    EXPECT_EQ(resolve_dos_name("        .KVR"), ".KVR");
    EXPECT_EQ(resolve_dos_name("../x.kvr"), "");
    EXPECT_EQ(resolve_dos_name("/tmp.kvr"), "");

    set_course_name("AB      .KVR");
    ASSERT_EQ(load_course(), 0);
    EXPECT_EQ(StartPose.heading, 10);

    // An exact match wins over a match that differs in case.
    put("AB.KVR", valid_course(3, 20));
    EXPECT_EQ(resolve_dos_name("AB      .KVR"), "AB.KVR");
    EXPECT_EQ(resolve_dos_name("aB.kvr"), "AB.KVR");  // several: the first by name
    ASSERT_EQ(load_course(), 0);
    EXPECT_EQ(StartPose.heading, 20);

    // Host names are UTF-8: ASCII letters fold next to other characters,
    // which are compared exactly ("コースa" is E3 82 B3 E3 83 BC E3 82 B9 61).
    put("\xe3\x82\xb3\xe3\x83\xbc\xe3\x82\xb9"
        "a.kvr",
        {});
    EXPECT_EQ(resolve_dos_name("\xe3\x82\xb3\xe3\x83\xbc\xe3\x82\xb9"
                               "A   .KVR"),
              "\xe3\x82\xb3\xe3\x83\xbc\xe3\x82\xb9"
              "a.kvr");
    put("\xc3\xa9.kvr", {});  // "é" does not match "É"
    EXPECT_EQ(resolve_dos_name("\xc3\x89.KVR"), "\xc3\x89.KVR");
}

TEST_F(CourseFile, ARecordFileBelongsToTheCourseOfExactlyItsBaseName) {
    // Twins in case: each course has its own record file; "A.rec" is
    // created for A.KVR rather than taking a.kvr's.
    for (const char* n : {"A.KVR", "a.kvr", "a.rec", "B.kvr", "B.REC", "c.kvr", "C.rec", "C.Rec"}) put(n, {});
    EXPECT_EQ(resolve_companion_name("A.rec", ".KVR"), "A.rec");
    EXPECT_EQ(resolve_companion_name("a.rec", ".KVR"), "a.rec");
    EXPECT_EQ(resolve_companion_name("a       .rec", ".KVR"), "a.rec");
    // Only the extension's case differs: the same course's file.
    EXPECT_EQ(resolve_companion_name("B.rec", ".KVR"), "B.REC");
    // No course is named "C" exactly: c.kvr takes one of them, the first.
    EXPECT_EQ(resolve_companion_name("c.rec", ".KVR"), "C.Rec");
    fs::remove("a.kvr");
    EXPECT_EQ(resolve_companion_name("A.rec", ".KVR"), "a.rec");
    // Courses resolve the same way: the exact base name first.
    put("a.kvr", {});
    put("A.kvr", {});
    EXPECT_EQ(resolve_dos_name("a.KVR"), "a.kvr");
    EXPECT_EQ(resolve_dos_name("A.kvr"), "A.kvr");
    EXPECT_EQ(resolve_dos_name("A.Kvr"), "A.KVR");
}

TEST_F(CourseFile, ReplacingACourseWithOtherBytesKeepsItsGhostsUnderABackupName) {
    build_triangle({0, 0}, {100, 0}, {100, 100});
    ASSERT_EQ(save_course("tri.kvr", 18), 0);
    put("tri.rec", as_bytes("ghosts"));
    // The same course again: its ghosts still fit it.
    build_triangle({0, 0}, {100, 0}, {100, 100});
    ASSERT_EQ(save_course("tri.kvr", 18), 0);
    EXPECT_EQ(listing(), (std::set<std::string>{"tri.kvr", "tri.rec"}));

    // Another course under that name, typed in another case.
    build_triangle({0, 0}, {-100, 0}, {-100, -100});
    ASSERT_EQ(save_course("TRI.kvr", 18), 0);
    EXPECT_EQ(listing(), (std::set<std::string>{"tri.kvr", "tri.rec.bak"}));
    EXPECT_EQ(test::read_file("tri.rec.bak"), "ghosts");
    put("tri.rec", as_bytes("more"));
    build_triangle({0, 0}, {100, 0}, {100, 100});
    ASSERT_EQ(save_course("tri.kvr", 18), 0);
    EXPECT_EQ(test::read_file("tri.rec.bak2"), "more");

    // A save that fails puts the record file back.
    put("tri.rec", as_bytes("third"));
    file_write_fn = [](std::size_t size) { return size - 1; };
    build_triangle({0, 0}, {-100, 0}, {-100, -100});
    EXPECT_EQ(save_course("tri.kvr", 18), -1);
    EXPECT_EQ(test::read_file("tri.rec"), "third");
    EXPECT_EQ(listing(), (std::set<std::string>{"tri.kvr", "tri.rec", "tri.rec.bak", "tri.rec.bak2"}));

    // A record file without its course goes too: it was not made on this one.
    put("lone.rec", as_bytes("orphan"));
    file_write_fn = default_file_write;
    build_triangle({0, 0}, {100, 0}, {100, 100});
    ASSERT_EQ(save_course("lone.kvr", 18), 0);
    EXPECT_EQ(test::read_file("lone.rec.bak"), "orphan");
}

TEST_F(CourseFile, ShiftJisCourseNameOpensItsUtf8File) {
    // "コース" is stored under its UTF-8 name; the selection names it in
    // Shift-JIS (83 52 81 5B 83 58), filled with spaces.
    put("\xe3\x82\xb3\xe3\x83\xbc\xe3\x82\xb9.kvr", valid_course(3, 123));
    set_course_name("\x83\x52\x81\x5b\x83\x58  .KVR");
    ASSERT_EQ(load_course(), 0);
    EXPECT_EQ(StartPose.heading, 123);
}

TEST_F(CourseFile, SaveReplacesTheFileOfThatNameInAnyCase) {
    put("OLD.KVR", Bytes(50, 0xAA));
    build_triangle({0, 0}, {100, 0}, {100, 100});
    ASSERT_EQ(save_course("old.kvr", 18), 0);
    EXPECT_EQ(listing(), (std::set<std::string>{"OLD.KVR"}));
    EXPECT_EQ(get("OLD.KVR").size(), 124u);
}

TEST_F(CourseFile, FailedSaveKeepsTheOldFile) {
    const Bytes old = valid_course(4, 45);
    put("keep.kvr", old);
    build_triangle({0, 0}, {100, 0}, {100, 100});

    // The write stops halfway, as on a full disk.
    file_write_fn = [](std::size_t size) { return size / 2; };
    EXPECT_EQ(save_course("keep.kvr", 18), -1);
    EXPECT_EQ(get("keep.kvr"), old);
    EXPECT_EQ(listing(), (std::set<std::string>{"keep.kvr"}));  // no temporary file left

    file_write_fn = default_file_write;
    build_triangle({0, 0}, {100, 0}, {100, 100});
    EXPECT_EQ(save_course("keep.kvr", 18), 0);
    EXPECT_EQ(get("keep.kvr").size(), 124u);
}

TEST_F(CourseFile, SaveFailuresGiveMinusOne) {
    build_triangle({0, 0}, {100, 0}, {100, 100});
    const int16_t before = edge_x[0];

    // Counts the file could not hold or a race could not use: nothing
    // written, nothing scaled.
    for (int16_t entries : std::initializer_list<int16_t>{0, 12, 17, 1002, -6}) {
        EXPECT_EQ(save_course("n.kvr", entries), -1) << entries;
    }
    EXPECT_EQ(edge_x[0], before);

    // Targets that are never replaced: a read-only file (kept even by
    // root, as the read-only attribute), a symbolic link (whose target
    // stays untouched), a FIFO (never opened), a directory.
    put("ro.kvr", Bytes(50, 0xAA));
    fs::permissions("ro.kvr", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    test::write_file("outside", "outside");
    fs::create_symlink("outside", "link.kvr");
    ASSERT_EQ(mkfifo("fifo.kvr", 0644), 0);
    fs::create_directory("dir.kvr");
    for (const char* name : {"ro.kvr", "link.kvr", "fifo.kvr", "dir.kvr"}) {
        build_triangle({0, 0}, {100, 0}, {100, 100});
        EXPECT_EQ(save_course(name, 18), -1) << name;
    }
    EXPECT_EQ(get("ro.kvr"), Bytes(50, 0xAA));
    EXPECT_EQ((fs::status("ro.kvr").permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(fs::is_symlink("link.kvr"));
    EXPECT_EQ(test::read_file("outside"), "outside");
    EXPECT_TRUE(fs::is_fifo("fifo.kvr"));
    EXPECT_TRUE(fs::is_directory("dir.kvr"));
    // A name that would leave the current directory.
    build_triangle({0, 0}, {100, 0}, {100, 100});
    EXPECT_EQ(save_course("/x.kvr", 18), -1);
    EXPECT_FALSE(fs::exists("/x.kvr"));
    EXPECT_EQ(listing(), (std::set<std::string>{"ro.kvr", "outside", "link.kvr", "fifo.kvr", "dir.kvr"}));
}

TEST_F(CourseFile, SavedFileIsNewWithTheUmasksModeOrKeepsTheModeItReplaces) {
    const mode_t old_mask = umask(027);
    build_triangle({0, 0}, {100, 0}, {100, 100});
    ASSERT_EQ(save_course("new.kvr", 18), 0);
    EXPECT_EQ(fs::status("new.kvr").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    put("mine.kvr", Bytes(50, 0xAA));
    fs::permissions("mine.kvr", fs::perms::owner_read | fs::perms::owner_write);
    build_triangle({0, 0}, {100, 0}, {100, 100});
    ASSERT_EQ(save_course("mine.kvr", 18), 0);
    EXPECT_EQ(get("mine.kvr").size(), 124u);
    EXPECT_EQ(fs::status("mine.kvr").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    umask(old_mask);
}

TEST_F(CourseFile, LoadingReadsOnlyRegularFiles) {
    // A FIFO is never opened (opening it would wait for a writer), a
    // symbolic link to a course reads the course.
    put("real.kvr", valid_course(4, 45));
    fs::create_symlink("real.kvr", "link.kvr");
    ASSERT_EQ(mkfifo("fifo.kvr", 0644), 0);
    fs::create_symlink("/dev/zero", "dev.kvr");
    for (const char* name : {"fifo    .KVR", "dev     .KVR"}) {
        set_course_name(name);
        edge_x[0] = 77;
        EXPECT_EQ(load_course(), -1) << name;
        EXPECT_EQ(edge_x[0], 77);
    }
    set_course_name("link    .KVR");
    ASSERT_EQ(load_course(), 0);
    EXPECT_EQ(StartPose.heading, 45);
}

TEST_F(CourseFile, ReplaceFileHelper) {
    const char data[] = "record";
    ASSERT_EQ(replace_file("AB      .rec", data, 6), 0);
    EXPECT_EQ(test::read_file("AB.rec"), "record");
    ASSERT_EQ(replace_file("ab      .REC", "xy", 2), 0);  // the same file
    EXPECT_EQ(listing(), (std::set<std::string>{"AB.rec"}));
    EXPECT_EQ(test::read_file("AB.rec"), "xy");

    // A ReplacingFile dropped without commit leaves the target alone.
    {
        ReplacingFile out;
        ASSERT_TRUE(out.create("AB.rec"));
        out.write("zzzz", 4);
    }
    EXPECT_EQ(test::read_file("AB.rec"), "xy");
    EXPECT_EQ(listing(), (std::set<std::string>{"AB.rec"}));
}
