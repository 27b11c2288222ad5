// The text styles and the texts that several screens share.
#pragma once

#include <cstdint>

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

// The answers of the yes/no questions: " はい " and "いいえ".
constexpr char TEXT_YES[] = " \x82\xcd\x82\xa2 ";
constexpr char TEXT_NO[] = "\x82\xa2\x82\xa2\x82\xa6";

}  // namespace kvr
