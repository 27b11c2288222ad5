#include "app/options.h"

#include <gtest/gtest.h>

#include <vector>

using kvr::ParseResult;
using kvr::ProgramOptionsData;

namespace {

struct OptionCase {
    std::vector<const char*> words;
    ParseResult result;
    int rivals;
    uint16_t pace;
};

ParseResult parse(const std::vector<const char*>& words, ProgramOptionsData& out) {
    std::vector<const char*> argv{"kvr"};
    argv.insert(argv.end(), words.begin(), words.end());
    return kvr::parse_option_words(static_cast<int>(argv.size()), argv.data(), out);
}

}  // namespace

TEST(Options, RivalsAndPaceRules) {
    const OptionCase cases[] = {
        {{}, ParseResult::Ok, 3, 5},
        {{"-b0"}, ParseResult::Ok, 0, 5},
        {{"-b3"}, ParseResult::Ok, 3, 5},
        {{"-B2"}, ParseResult::Ok, 2, 5},
        {{"/b1"}, ParseResult::Ok, 1, 5},
        {{"-b4"}, ParseResult::Usage, 0, 0},
        {{"-b-"}, ParseResult::Usage, 0, 0},
        {{"-b"}, ParseResult::Usage, 0, 0},
        {{"-b9", "-b2"}, ParseResult::Ok, 2, 5},
        {{"-b2", "-h", "-b9"}, ParseResult::Usage, 0, 0},
        {{"-b22"}, ParseResult::Ok, 2, 5},
        {{"-t0"}, ParseResult::Ok, 3, 0},
        {{"-t9"}, ParseResult::Ok, 3, 9},
        {{"-T7"}, ParseResult::Ok, 3, 7},
        {{"-t"}, ParseResult::Usage, 0, 0},
        {{"-tx"}, ParseResult::Usage, 0, 0},
        {{"-?"}, ParseResult::Usage, 0, 0},
        {{"-H"}, ParseResult::Usage, 0, 0},
        {{"/h"}, ParseResult::Usage, 0, 0},
        {{"race", "b4", "x"}, ParseResult::Ok, 3, 5},
        {{"--headless", "--script=/tmp/x", "--max-ticks=10"}, ParseResult::Ok, 3, 5},
        {{"-"}, ParseResult::Ok, 3, 5},
        {{"-q"}, ParseResult::Ok, 3, 5},
    };
    for (const auto& c : cases) {
        ProgramOptionsData o;
        ParseResult r = parse(c.words, o);
        std::string label;
        for (auto* w : c.words) label += std::string(w) + " ";
        EXPECT_EQ(r, c.result) << label;
        if (r == ParseResult::Ok && c.result == ParseResult::Ok) {
            EXPECT_EQ(o.rivals_shown, c.rivals) << label;
            EXPECT_EQ(o.pace_ticks, c.pace) << label;
        }
    }
}

TEST(Options, FlagsInEitherCaseAndSlash) {
    ProgramOptionsData o;
    ASSERT_EQ(parse({"/s"}, o), ParseResult::Ok);
    EXPECT_TRUE(o.sound_off);
    ProgramOptionsData o2;
    ASSERT_EQ(parse({"-S", "-sound", "-N", "-c", "-F"}, o2), ParseResult::Ok);
    EXPECT_TRUE(o2.sound_off);
    EXPECT_TRUE(o2.invert_palette);
    EXPECT_TRUE(o2.auto_centre);
    EXPECT_TRUE(o2.show_timing);
    ProgramOptionsData o3;
    ASSERT_EQ(parse({"-sound"}, o3), ParseResult::Ok);
    EXPECT_TRUE(o3.sound_off);
    EXPECT_FALSE(o3.invert_palette);
}
