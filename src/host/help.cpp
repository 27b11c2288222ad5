/*
 * Builds the text of the help box and paints it over a finished picture. Two tables hold the rows:
 * one by screen, one for the rows shown everywhere. help_lines picks a screen's rows, row_keys
 * puts the bound key and pad names in front of each, and a row too wide for the box is broken up.
 * draw_help takes the lines, sizes a box round the widest and draws the glyphs from the character
 * generator. Both measure text with line_width, so breaking and box agree. The one changing state
 * is the current screen, kept in the machine.
 */
#include "host/help.h"

#include <algorithm>

#include "base/sjis.h"
#include "host/compose.h"
#include "host/font_rom.h"
#include "host/machine_state.h"

namespace kvr::host {

namespace {

using K = GameKey;

// One line of help: the keys (game keys by their bindings, then a fixed
// name where the key is not bindable), and what they do.
struct HelpRow {
    std::vector<GameKey> keys;
    const char* fixed;  // "Y", "left button"; null: none
    // Shift-JIS bytes, as draw_help decodes them. ASCII digits among them are escaped too (\x31
    // for 1): a plain hex digit right after an escape would be read as part of it.
    const char* japanese;
    const char* english;
};

// HelpScreen::None and HelpScreen::KeySetup have no entry in the table; for them help_lines gives
// just the title and the window rows.
struct ScreenHelp {
    HelpScreen screen;
    std::vector<HelpRow> rows;
};

const std::vector<ScreenHelp>& screen_helps() {
    // Built on the first call and kept for the program's life, so the reference returned stays
    // valid. Rows appear in the help in the order written here.
    static const std::vector<ScreenHelp> helps = {
        {HelpScreen::Title,
         {
             {{K::GearUp, K::GearDown},
              nullptr,
              "\x91\x49\x82\xd4",  // 選ぶ
              "choose"},
             {{K::Confirm},
              nullptr,
              "\x8c\x88\x92\xe8",  // 決定
              "take it"},
             {{K::Abandon},
              nullptr,
              "\x8f\x49\x97\xb9",  // 終了
              "exit"},
             {{K::Settings},
              nullptr,
              "\x90\xdd\x92\xe8",  // 設定
              "settings"},
         }},
        {HelpScreen::Machine,
         {
             {{K::GearUp, K::GearDown},
              nullptr,
              "\x91\x49\x82\xd4",  // 選ぶ
              "choose a machine"},
             {{K::Confirm},
              nullptr,
              "\x8c\x88\x92\xe8",  // 決定
              "take it"},
             {{K::Abandon},
              nullptr,
              "\x96\xdf\x82\xe9",  // 戻る
              "back"},
         }},
        {HelpScreen::Course,
         {
             {{K::GearUp, K::GearDown},
              nullptr,
              "\x91\x49\x82\xd4",  // 選ぶ
              "choose a course or Race Start"},
             {{K::Confirm},
              nullptr,
              "\x8c\x88\x92\xe8",  // 決定
              "take it"},
             {{K::Abandon},
              nullptr,
              "\x96\xdf\x82\xe9",  // 戻る
              "back"},
             {{K::Runs},
              nullptr,
              "\x91\x96\x8d\x73\x8b\x4c\x98\x5e\x82\xf0\x8c\xa9\x82\xe9",  // 走行記録を見る
              "watch the course's runs"},
             {{K::Rivals},
              nullptr,
              "\x83\x89\x83\x43\x83\x6f\x83\x8b\x82\xf0\x91\x49\x82\xd4",  // ライバルを選ぶ
              "choose the rivals"},
             {{K::Settings},
              nullptr,
              "\x90\xdd\x92\xe8",  // 設定
              "settings"},
         }},
        {HelpScreen::Settings,
         {
             {{K::GearUp, K::GearDown},
              nullptr,
              "\x91\x49\x82\xd4",  // 選ぶ
              "choose a setting"},
             {{K::LeanLeft, K::LeanRight},
              nullptr,
              "\x95\xcf\x82\xa6\x82\xe9",  // 変える
              "change it"},
             {{K::Confirm},
              nullptr,
              "\x83\x4c\x81\x5b\x82\xf0\x8c\x88\x82\xdf\x82\xe9",  // キーを決める
              "set the keys of a control"},
             {{K::Abandon},
              nullptr,
              "\x96\xdf\x82\xe9",  // 戻る
              "back, keeping the changes"},
         }},
        {HelpScreen::Race,
         {
             {{K::Throttle},
              nullptr,
              "\x83\x41\x83\x4e\x83\x5a\x83\x8b",  // アクセル
              "throttle"},
             {{K::Brake},
              nullptr,
              "\x83\x75\x83\x8c\x81\x5b\x83\x4c",  // ブレーキ
              "brake"},
             {{K::LeanLeft, K::LeanRight},
              nullptr,
              "\x83\x6f\x83\x43\x83\x4e\x82\xf0\x8c\x58\x82\xaf\x82\xe9",  // バイクを傾ける
              "lean"},
             {{K::GearUp},
              nullptr,
              "\x83\x56\x83\x74\x83\x67\x83\x41\x83\x62\x83\x76",  // シフトアップ
              "gear up"},
             {{K::GearDown},
              nullptr,
              "\x83\x56\x83\x74\x83\x67\x83\x5f\x83\x45\x83\x93\x28\x31\x91\xac\x82\xc5\x83\x58\x83\x5e\x81"
              "\x5b\x83\x67\x29",  // シフトダウン(1速でスタート)
              "gear down (you start in 1st)"},
             {{K::Abandon},
              nullptr,
              "\x83\x8c\x81\x5b\x83\x58\x82\xf0\x82\xe2\x82\xdf\x82\xe9",  // レースをやめる
              "abandon the race"},
             {{K::Pause},
              nullptr,
              "\x83\x7c\x81\x5b\x83\x59",  // ポーズ
              "pause"},
         }},
        {HelpScreen::Goal,
         {
             {{K::Abandon, K::Confirm, K::Leave},
              nullptr,
              "\x8e\x9f\x82\xd6",  // 次へ
              "go on"},
         }},
        {HelpScreen::Results,
         {
             {{},
              "any key",
              "\x8e\x9f\x82\xd6",  // 次へ
              "go on"},
         }},
        {HelpScreen::RecordPrompt,
         {
             {{K::LeanLeft, K::LeanRight},
              nullptr,
              "\x82\xcd\x82\xa2\x81\x45\x82\xa2\x82\xa2\x82\xa6\x82\xf0\x91\x49\x82\xd4",  // はい・いいえを選ぶ
              "yes or no"},
             {{K::Confirm},
              nullptr,
              "\x8c\x88\x92\xe8",  // 決定
              "take it"},
         }},
        {HelpScreen::Editor,
         {
             {{},
              "left button",
              "\x83\x7c\x83\x43\x83\x93\x83\x67\x82\xf0\x92\x75\x82\xad",  // ポイントを置く
              "place a point"},
             {{},
              "right button",
              "\x83\x52\x81\x5b\x83\x58\x82\xf0\x95\xc2\x82\xb6\x82\xe9",  // コースを閉じる
              "close the course"},
             {{K::Abandon},
              nullptr,
              "\x95\xdb\x91\xb6\x82\xb9\x82\xb8\x82\xc9\x8f\x49\x82\xed\x82\xe9",  // 保存せずに終わる
              "leave without saving"},
         }},
        {HelpScreen::SaveQuestion,
         {
             {{K::Confirm},
              "Y",
              "\x82\xcd\x82\xa2",  // はい
              "yes"},
             {{K::Abandon},
              "N",
              "\x82\xa2\x82\xa2\x82\xa6",  // いいえ
              "no"},
             {{K::LeanLeft, K::LeanRight},
              nullptr,
              "\x91\x49\x82\xd4",  // 選ぶ
              "choose"},
             {{},
              "left button",
              "\x83\x4e\x83\x8a\x83\x62\x83\x4e\x82\xc5\x93\x9a\x82\xa6\x82\xe9",  // クリックで答える
              "click an answer"},
         }},
        {HelpScreen::NameEntry,
         {
             {{},
              "A-Z 0-9",
              "\x96\xbc\x91\x4f\x82\xf0\x93\xfc\x97\xcd\x28\x38\x95\xb6\x8e\x9a\x82\xdc\x82\xc5\x29",  // 名前を入力(8文字まで)
              "type the name (8 at most)"},
             {{},
              "BS",
              "\x31\x95\xb6\x8e\x9a\x8f\xc1\x82\xb7",  // 1文字消す
              "delete one"},
             {{K::Confirm},
              nullptr,
              "\x95\xdb\x91\xb6",  // 保存
              "save"},
             {{K::Abandon},
              nullptr,
              "\x95\xdb\x91\xb6\x82\xb5\x82\xc8\x82\xa2",  // 保存しない
              "do not save"},
         }},
        {HelpScreen::Watch,
         {
             {{K::WatchPause},
              nullptr,
              "\x88\xea\x8e\x9e\x92\xe2\x8e\x7e",  // 一時停止
              "pause"},
             {{K::WatchFrameBack, K::WatchFrameForward},
              nullptr,
              "\x83\x52\x83\x7d\x96\xdf\x82\xb5\x81\x45\x83\x52\x83\x7d\x91\x97\x82\xe8",  // コマ戻し・コマ送り
              "frame back, forward"},
             {{K::WatchSlower, K::WatchFaster},
              nullptr,
              "\x92\x78\x82\xad\x81\x45\x91\xac\x82\xad",  // 遅く・速く
              "slower, faster"},
             {{K::WatchJumpBack, K::WatchJumpForward},
              nullptr,
              "\x8f\xad\x82\xb5\x96\xdf\x82\xe9\x81\x45\x8f\xad\x82\xb5\x90\x69\x82\xde",  // 少し戻る・少し進む
              "jump back, forward"},
             {{K::WatchRestart},
              nullptr,
              "\x8d\xc5\x8f\x89\x82\xa9\x82\xe7",  // 最初から
              "from the start"},
             {{K::WatchView},
              nullptr,
              "\x8e\x8b\x93\x5f",  // 視点
              "view"},
             {{K::Splits},
              nullptr,
              "\x8b\xe6\x8a\xd4\x83\x5e\x83\x43\x83\x80",  // 区間タイム
              "splits"},
             {{K::Abandon},
              nullptr,
              "\x96\xdf\x82\xe9",  // 戻る
              "back"},
         }},
    };
    return helps;
}

// The lines every screen has: help itself, fullscreen, screenshot.
const std::vector<HelpRow>& window_rows() {
    // Only Help goes through the bindings; F11 and F12 are fixed names, so their rows are shown
    // whatever the player has bound.
    static const std::vector<HelpRow> rows = {
        {{K::Help},
         nullptr,
         "\x83\x77\x83\x8b\x83\x76",  // ヘルプ
         "help on and off"},
        {{},
         "F11",
         "\x91\x53\x89\xe6\x96\xca",  // 全画面
         "fullscreen"},
        {{},
         "F12",
         "\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93\x83\x56\x83\x87\x83\x62\x83\x67",  // スクリーンショット
         "screenshot"},
    };
    return rows;
}

// The keys of a row, then its controller inputs after " / pad ": "X / pad
// A/RT". A row with no key but a controller input is "pad A".
std::string row_keys(const HelpRow& row, const Bindings& bindings, bool japanese) {
    // The result is empty when the row has no fixed name and nothing is bound to its keys, which
    // help_lines takes as a row to leave out.
    std::string keys;
    auto add = [](std::string& list, const std::string& name) {
        if (name.empty()) return;
        list += (list.empty() ? "" : "/") + name;
    };
    if (row.fixed) add(keys, row.fixed);
    for (GameKey k : row.keys)
        for (const std::string& name : bindings.keys[static_cast<int>(k)]) add(keys, name);
    std::string pad;
    for (GameKey k : row.keys)
        for (const std::string& name : bindings.pad[static_cast<int>(k)]) add(pad, pad_input_label(name));
    if (pad.empty()) return keys;
    const std::string pad_word = japanese ? "\x83\x70\x83\x62\x83\x68 " : "pad ";  // パッド
    // The separator has spaces round it while names are joined by a bare slash; help_lines finds
    // the pad part by that difference.
    return keys.empty() ? pad_word + pad : keys + " / " + pad_word + pad;
}

// A Shift-JIS character's JIS X 0208 row and cell.
void sjis_to_jis(uint8_t s1, uint8_t s2, uint8_t& j1, uint8_t& j2) {
    // Each lead byte covers two JIS rows. Leads run 0x81..0x9F and go on at 0xE0, so taking off
    // 0x40 closes the gap: 0xE0 counts as 0xA0, right after 0x9F. Example: 0x82 0xD4 has lead 1,
    // so row 0x23, and its second byte moves it on to row 0x24, cell 0x56.
    int lead = s1 >= 0xE0 ? s1 - 0x40 : s1;
    lead -= 0x81;
    j1 = static_cast<uint8_t>(lead * 2 + 0x21);
    if (s2 >= 0x9F) {
        ++j1;
        j2 = static_cast<uint8_t>(s2 - 0x9F + 0x21);
    } else {
        // 0x7F is never a second byte, so those from 0x80 up sit one lower: 0x7E gives cell 0x5F
        // and 0x80 gives 0x60. The pair 0x91 0x49 comes out as row 0x41, cell 0x2A.
        j2 = static_cast<uint8_t>(s2 - 0x40 + 0x21 - (s2 >= 0x80 ? 1 : 0));
    }
}

// The width of a line in pixels: 8 per single byte, 16 per double.
int line_width(const std::string& line) {
    // Must step through the bytes as draw_help does, or the box would not fit its text. A lead
    // byte at the very end has no partner and counts as a single byte. "A: " and two kanji measure
    // 3 x 8 + 2 x 16 = 56.
    int w = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (is_sjis_lead_byte(static_cast<uint8_t>(line[i])) && i + 1 < line.size()) {
            w += 16;
            ++i;
        } else {
            w += 8;
        }
    }
    return w;
}

}  // namespace

// The picture is changed in place and must hold the whole screen, SCREEN_WIDTH pixels to a row.
// The box is opaque and painted first, the text over it. An empty list still draws a bare box of
// 16 by 12 pixels.
void draw_help(uint32_t* picture, const std::vector<std::string>& lines) {
    // The game's dialog boxes: colour 9 inside a frame of colour 7; the
    // text bold, in white, 16 pixels high with 4 between the lines.
    constexpr uint32_t FILL = 0x0000CC, FRAME = 0xFFFFFF, INK = 0xFFFFFF;
    constexpr int PAD = 8, LINE = 20;
    int width = 0;
    // The extra pixel is for the bold, which spills one column past the last glyph.
    for (const std::string& l : lines) width = std::max(width, line_width(l) + 1);
    // A line of HELP_TEXT_WIDTH needs 620 + 1 + 16 = 637 pixels, so it fits in 640. Raising that
    // constant by more than 3 would run text into the right padding.
    width = std::min(width + 2 * PAD, SCREEN_WIDTH);
    // The last line has no gap under it, hence the 4 taken off: eight lines give 8 x 20 + 16 - 4 =
    // 172 rows. Up to 19 lines (392 rows) fit; with more the box stays at 400 and the lowest text
    // falls off the picture.
    const int height = std::min(static_cast<int>(lines.size()) * LINE + 2 * PAD - 4, SCREEN_HEIGHT);
    const int x0 = (SCREEN_WIDTH - width) / 2, y0 = (SCREEN_HEIGHT - height) / 2;
    // The clipping is needed: a 20th line reaches below row 399, and in a box of full width a wide
    // character begun just inside the right padding can end beyond column 639.
    auto put = [&](int x, int y, uint32_t colour) {
        if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT) picture[y * SCREEN_WIDTH + x] = colour;
    };
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x)
            put(x, y, (y == y0 || y == y0 + height - 1 || x == x0 || x == x0 + width - 1) ? FRAME : FILL);
    // Bold: each pixel also one to the right.
    auto glyph_row = [&](int x, int y, uint32_t bits, int count) {
        // The leftmost pixel is the highest of the count bits: with 8, column 0 tests bit 7; with
        // 16, bit 15. Clear bits draw nothing, so the fill shows through.
        for (int c = 0; c < count; ++c)
            if (bits & (1u << (count - 1 - c))) {
                put(x + c, y, INK);
                put(x + c + 1, y, INK);
            }
    };
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& l = lines[n];
        int x = x0 + PAD;
        const int y = y0 + PAD + static_cast<int>(n) * LINE;
        // Stops at the right padding, so a line too long loses its end; a character begun before
        // it is still drawn whole.
        for (size_t i = 0; i < l.size() && x < x0 + width - PAD; ++i) {
            const auto b = static_cast<uint8_t>(l[i]);
            if (is_sjis_lead_byte(b) && i + 1 < l.size()) {
                uint8_t j1 = 0, j2 = 0, glyph[32];
                sjis_to_jis(b, static_cast<uint8_t>(l[++i]), j1, j2);
                // The result is not needed: a code without a glyph leaves 32 zero bytes, so it
                // shows as a gap of the usual width.
                kanji_glyph(j1, j2, glyph);
                for (int r = 0; r < 16; ++r) glyph_row(x, y + r, (glyph[2 * r] << 8) | glyph[2 * r + 1], 16);
                x += 16;
            } else {
                const uint8_t* glyph = ank8x16_glyph(b);
                for (int r = 0; r < 16; ++r) glyph_row(x, y + r, glyph[r], 8);
                x += 8;
            }
        }
    }
}

void set_help_screen(HelpScreen screen) { machine().help_screen = screen; }

HelpScreen help_screen() { return machine().help_screen; }

std::vector<std::string> help_lines(HelpScreen screen, const Bindings& bindings, Language language) {
    std::vector<std::string> lines;
    const bool japanese = language == Language::Japanese;
    lines.push_back(japanese ? "\x91\x80\x8d\xec" : "Keys");  // 操作
    auto add = [&](const HelpRow& row) {
        const std::string keys = row_keys(row, bindings, japanese);
        if (keys.empty()) return;  // a control with no key bound
        const std::string what = japanese ? row.japanese : row.english;
        // Single-byte text fits up to 77 characters (616 pixels); at 78 (624) the row is split.
        if (line_width(keys + ": " + what) <= HELP_TEXT_WIDTH) {
            lines.push_back(keys + ": " + what);
            return;
        }
        // Too wide for the box: the keys, then what they do on a line of
        // its own; the controller's buttons on theirs where the keys and
        // buttons together are still too wide.
        const size_t pad = keys.find(" / ");
        // The cut is at the " / " that row_keys puts between keys and pad inputs. "X / pad A"
        // would become "X" and "  pad A:", the 3 skipping the separator. A row of pad inputs alone
        // has no such mark and stays on one line.
        if (line_width(keys + ":") > HELP_TEXT_WIDTH && pad != std::string::npos) {
            lines.push_back(keys.substr(0, pad));
            lines.push_back("  " + keys.substr(pad + 3) + ":");
        } else {
            lines.push_back(keys + ":");
        }
        lines.push_back("    " + what);
    };
    for (const ScreenHelp& h : screen_helps())
        if (h.screen == screen)
            for (const HelpRow& row : h.rows) add(row);
    // These go through the same add, so the Help row too is left out when neither a key nor a pad
    // input is bound to it.
    for (const HelpRow& row : window_rows()) add(row);
    return lines;
}

}  // namespace kvr::host
