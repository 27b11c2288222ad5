// The prompts of the choosers and dialogs in both languages: the English
// ones take the places of the Japanese ones, inside the same boxes, and
// nothing else on the screen changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/regression_session.h"

using kvr::test::Image;
using kvr::test::load_png;
using kvr::test::TempDir;

namespace {

struct Box {
    const char* shot;
    int x0, y0, x1, y1;  // the frame; the prompt lies strictly inside it
};

// Selection screens, then the editor: a triangle closed, the save dialog
// with the pointer on yes, and the name entry.
const char SCRIPT[] =
    "wait 140\ntap RETURN\nwait 160\ntap RETURN\nwait 20\nshot machine.png\ntap ESC\n"
    "tap DOWN\ntap RETURN\nwait 20\nshot course.png\ntap ESC\ntap ESC\nwait 200\n"
    "tap DOWN\ntap RETURN\nwait 200\n"
    "move -60 45\nwait 5\nclick left\nmove 120 0\nwait 5\nclick left\nmove -120 -90\nwait 5\nclick left\n"
    "click right\nwait 30\nmove -1000 -1000\nmove 30 40\nwait 5\nshot dialog.png\nclick left\nwait 10\n"
    "type ab\nwait 5\nshot name.png\ntap ESC\nwait 300\n";

const std::vector<Box> SCREENS = {
    {"machine.png", 69, 143, 230, 256},
    {"course.png", 409, 143, 570, 272},
    {"dialog.png", 256, 176, 384, 224},
    {"name.png", 216, 176, 424, 224},
};

std::string run(const std::string& lang, const std::string& script, const std::vector<std::string>& args,
                const TempDir& dir) {
    std::vector<std::string> all = args;
    all.push_back("--lang=" + lang);
    const kvr::test::RunResult r = kvr::test::run_kvr(dir.path(), all, script);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.err;
}

// Every pixel that differs between the two pictures lies inside the box,
// and some do.
void expect_differs_only_inside(const std::string& ja_file, const std::string& en_file, const Box& box) {
    SCOPED_TRACE(box.shot);
    Image ja, en;
    ASSERT_TRUE(load_png(ja_file, ja));
    ASSERT_TRUE(load_png(en_file, en));
    int inside = 0, outside = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (ja.at(x, y) == en.at(x, y)) continue;
            if (x > box.x0 && x < box.x1 && y > box.y0 && y < box.y1)
                ++inside;
            else
                ++outside;
        }
    }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
}

}  // namespace

TEST(Prompts, EnglishPromptsTakeTheJapanesePlacesInsideTheirBoxes) {
    TempDir ja, en;
    run("ja", SCRIPT, {"--max-ticks=30000"}, ja);
    run("en", SCRIPT, {"--max-ticks=30000"}, en);
    for (const Box& box : SCREENS) expect_differs_only_inside(ja.file(box.shot), en.file(box.shot), box);

    // The record prompt after a won race, from the recorded race session.
    TempDir ja_race, en_race;
    const auto session = kvr::test::REGRESSION_SESSIONS / "oval_race";
    const kvr::test::Session s = kvr::test::prepare_session(session, ja_race.path());
    kvr::test::prepare_session(session, en_race.path());
    run("ja", s.script, kvr::test::split_words(s.args_line), ja_race);
    run("en", s.script, kvr::test::split_words(s.args_line), en_race);
    expect_differs_only_inside(ja_race.file("save.png"), en_race.file("save.png"),
                               {"save.png", 263, 175, 376, 224});
    // The race itself is the same in both languages.
    EXPECT_EQ(kvr::test::read_file(ja_race.file("trace.csv")),
              kvr::test::read_file(en_race.file("trace.csv")));
}

TEST(Prompts, UsageTextInBothLanguages) {
    TempDir dir;
    const kvr::test::RunResult ja = kvr::test::run_kvr(dir.path(), {"-h"}, "", false);
    const kvr::test::RunResult en = kvr::test::run_kvr(dir.path(), {"-?", "--lang=en"}, "", false);
    EXPECT_EQ(ja.exit_code, 0);
    EXPECT_EQ(en.exit_code, 0);
    // The Japanese text as the original prints it (in UTF-8 here).
    EXPECT_NE(ja.out.find("\t  -s  : \xe5\x8a\xb9\xe6\x9e\x9c\xe9\x9f\xb3\xe3\x81\xaa\xe3\x81\x97"),
              std::string::npos)
        << ja.out;
    const std::string english =
        "KV-R  ver 0.50  Linux edition, a faithful port\n"
        "  Usage: KVR  [options]\n"
        "\t  -b? : rival bikes shown (0-3, Def:3)\n"
        "\t  -c  : steering returns to upright by itself\n"
        "\t  -s  : no sound effects\n"
        "\t  -n  : inverted screen\n"
        "\t  -?  : show the options\n";
    EXPECT_EQ(en.out, english);
    // The language of the settings file counts too; the command line wins.
    kvr::test::write_file(dir.file("kvr.conf"), "language = \"en\"\n");
    EXPECT_EQ(kvr::test::run_kvr(dir.path(), {"-h", "--config=kvr.conf"}, "", false).out, english);
    EXPECT_EQ(kvr::test::run_kvr(dir.path(), {"-h", "--config=kvr.conf", "--lang=ja"}, "", false).out,
              ja.out);
}
