// The text styles and the texts that several screens share.
#pragma once

#include <cstdint>

#include "platform/system.h"
#include "platform/text.h"

namespace kvr {

// Menu items, captions and prompts: bold ANK from the kanji font.
constexpr uint16_t STYLE_WHITE = TEXT_BOLD | TEXT_FONT_KANJI_ANK | 7;
constexpr uint16_t STYLE_YELLOW = TEXT_BOLD | TEXT_FONT_KANJI_ANK | 6;
// The same in the 8 x 16 ANK font.
constexpr uint16_t STYLE_WHITE_TALL = TEXT_BOLD | TEXT_FONT_ANK8X16 | 7;
// A highlighted entry: reversed red.
constexpr uint16_t STYLE_HIGHLIGHT = TEXT_BOLD | TEXT_REVERSE | TEXT_FONT_KANJI_ANK | 2;
// Half-height lines: the results table's header row, the title's credit.
constexpr uint16_t STYLE_HALF_YELLOW = TEXT_HALF | TEXT_FONT_KANJI_ANK | 6;
constexpr uint16_t STYLE_HALF_WHITE = TEXT_HALF | TEXT_FONT_KANJI_ANK | 7;

// The prompts of the choosers and the dialogs, in the original's Japanese
// or, when the player chose English, in English of no greater width, drawn
// in the same styles at the same places.
enum class Prompt { ChooseMachine, ChooseCourse, RecordRun, RecordRunSecondLine, Save, EnterName, Yes, No };

struct PromptText {
    const char* japanese;
    const char* english;
};
inline constexpr PromptText PROMPTS[] = {
    // "バイクを選んで下さい"
    {"\x83\x6f\x83\x43\x83\x4e\x82\xf0\x91\x49\x82\xf1\x82\xc5\x89\xba\x82\xb3\x82\xa2", "Choose a machine"},
    // "コースを選んで下さい"
    {"\x83\x52\x81\x5b\x83\x58\x82\xf0\x91\x49\x82\xf1\x82\xc5\x89\xba\x82\xb3\x82\xa2", "Choose a course"},
    // "記録しますか？"; the English question takes two lines of the box.
    {"\x8b\x4c\x98\x5e\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48", "Record this"},
    {"", "run?"},
    // "セーブしますか？"
    {"\x83\x5a\x81\x5b\x83\x75\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48", "Save?"},
    // "ファイル名を入力して下さい"
    {"\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc\x82\xf0\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82"
     "\xa2",
     "Enter a file name"},
    // " はい " and "いいえ": six half-width places each, as in English.
    {" \x82\xcd\x82\xa2 ", " Yes  "},
    {"\x82\xa2\x82\xa2\x82\xa6", "  No  "},
};

inline const char* prompt_text(Prompt p) {
    const PromptText& t = PROMPTS[static_cast<int>(p)];
    return english_texts() ? t.english : t.japanese;
}

}  // namespace kvr
