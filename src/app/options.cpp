/*
 * Reads the game's one-letter options and prints the two help texts. parse_options fills the
 * global ProgramOptions through parse_option_words and goes to print_usage when the words ask for
 * help or hold a number out of range. print_help instead takes a finished HostSetup, as it shows
 * the key bindings and the settings path of this run. Both printers end the process, so nothing
 * after a call to them runs.
 */
#include "app/options.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/boot.h"
#include "config/host_options.h"
#include "config/settings.h"
#include "host/key_bindings.h"
#include "platform/system.h"
#include "platform/text.h"

namespace kvr {

// Only the first letters of a word count, so "-sound" acts as "-s". The flags are written to out
// as they are met, while the rival count waits in a local until its range is checked, so a refused
// count never reaches out.
ParseResult parse_option_words(int argc, const char* const* argv, ProgramOptionsData& out) {
    int rivals = out.rivals_shown;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        // An empty word has its terminating zero here and is skipped as well.
        if (word[0] != '-' && word[0] != '/') continue;
        char letter = word[1];
        // The third character is only looked at for b and t; a bare option
        // has the terminating zero there.
        char third = letter != '\0' ? word[2] : '\0';
        switch (letter) {
            case 'h':
            case 'H':
            case '?':
                // Returns at once; the words after it are not looked at.
                return ParseResult::Usage;
            case 'b':
            case 'B':
                // A bare "-b" gives 0 - 48 = -48 and is refused below, as is "-b4".
                rivals = third - '0';
                break;
            case 's':
            case 'S':
                out.sound_off = true;
                break;
            case 'n':
            case 'N':
                out.invert_palette = true;
                break;
            case 'c':
            case 'C':
                out.auto_centre = true;
                break;
            case 'f':
            case 'F':
                out.show_timing = true;
                break;
            case 't':
            case 'T':
                // Negative differences wrap: a bare "-t" gives -48, stored as 65488, so the single
                // upper limit below catches it too.
                out.pace_ticks = static_cast<uint16_t>(third - '0');
                break;
            default:
                break;  // any other letter, host options ("--...") included
        }
    }
    // Checked once after the loop, so the last word of a kind decides: "-b7 -b2" is accepted with
    // 2.
    if (rivals < 0 || rivals > 3 || out.pace_ticks > 9) return ParseResult::Usage;
    out.rivals_shown = rivals;
    return ParseResult::Ok;
}

void parse_options(int argc, char** argv) {
    if (parse_option_words(argc, argv, ProgramOptions) == ParseResult::Usage) print_usage();
}

namespace {

// Each text ends in $, the end mark of DOS's own string output; a $ inside the wording would be
// taken for the end.
void print_english_usage() {
    dos_print_line("\t  -b? : rival bikes shown (0-3, Def:3)$");
    dos_print_line("\t  -c  : steering returns to upright by itself$");
    dos_print_line("\t  -s  : no sound effects$");
    dos_print_line("\t  -n  : inverted screen$");
    dos_print_line("\t  -?  : show the options$");
}

}  // namespace

// The escaped bytes are Shift JIS for the Japanese comment above each call, so a change of wording
// has to be made in both. The English branch exits by itself; otherwise the Japanese lines would
// follow it.
void print_usage() {
    dos_print_line("KV-R  ver 0.50  Linux edition, a faithful port$");
    dos_print_line("  Usage: KVR  [options]$");
    if (english_texts()) {
        print_english_usage();
        std::fflush(stdout);
        std::exit(0);
    }
    // 他車表示数 (0-3, Def:3)
    dos_print_line(
        "\t  -b? : \x91\xbc\x8e\xd4\x95\x5c\x8e\xa6\x90\x94"
        " (0-3, Def:3)$");
    // ステアリング操作変更
    dos_print_line(
        "\t  -c  : \x83\x58\x83\x65\x83\x41\x83\x8a\x83\x93\x83\x4f\x91\x80\x8d\xec\x95\xcf\x8d\x58$");
    // 効果音なし
    dos_print_line("\t  -s  : \x8c\xf8\x89\xca\x89\xb9\x82\xc8\x82\xb5$");
    // 画面反転
    dos_print_line("\t  -n  : \x89\xe6\x96\xca\x94\xbd\x93\x5d$");
    // オプション表示
    dos_print_line("\t  -?  : \x83\x49\x83\x76\x83\x56\x83\x87\x83\x93\x95\x5c\x8e\xa6$");
    std::fflush(stdout);
    std::exit(0);
}

void print_help(const HostSetup& setup) {
    // The version is joined into the format string at compile time, so it must be a string literal
    // and must not contain a percent sign.
    std::printf("KV-R " KVR_VERSION
                ": a first-person motorcycle race against ghost rivals, with a course editor.\n"
                "\n"
                "Usage: kvr [options]\n"
                "\n"
                "Game options (a - or / and a letter, in either case):\n"
                "  -b0 .. -b3   rival bikes shown (default 3); hidden rivals still race and are ranked\n"
                "  -c           steering returns to upright by itself\n"
                "  -s           no sound\n"
                "  -n           inverted palette\n"
                "  -?, -h       the game's own list of these options\n"
                "\n"
                "Host options (a value is joined with =):\n");
    // The lists of host options and, further down, of settings come from the tables in config, so
    // a new entry there shows up here without a change.
    for (const config::HostOptionInfo& o : config::host_option_infos())
        std::printf("  %-22s %s\n", o.word, o.meaning);

    const host::Bindings& b = setup.settings.bindings;
    std::printf("\nControls (as the settings bind them now):\n");
    // The index k picks the same control in three places: its description, its keys and its
    // controller inputs.
    for (int k = 0; k < host::GAME_KEY_COUNT; ++k) {
        const host::GameKeyInfo& info = host::game_key_info(k);
        std::printf("  %-11s %s\n", info.setting, info.comment);
        // The empty first column sets this line under the description above it. A control with
        // nothing bound shows "(none)".
        std::printf("  %-11s keys: %s; controller: %s\n", "", host::joined_names(b.keys[k], "(none)").c_str(),
                    host::joined_names(b.pad[k], "(none)").c_str());
    }
    std::printf(
        "  Menus step once per key press and act on the keys held then. Letters, digits and\n"
        "  Backspace type a course name in the editor.\n"
        "  Mouse, in the course editor: the left button places a point, the right button\n"
        "  closes the course (with fewer than three points it leaves the editor).\n"
        "  F11 or Alt+Enter: fullscreen on or off. F12: save the screen as kvr-NNNN.png.\n"
        "\n");
    // An empty path means that there is no settings file, and the heading says so in its place.
    const std::string& path = setup.file.path;
    std::printf("Settings (%s; written with the defaults on the first start):\n",
                path.empty() ? "no settings file: HOME is not set" : path.c_str());
    for (const config::SettingInfo& s : config::setting_infos())
        std::printf("  %-16s %s\n", s.key, s.comment);
    std::printf(
        "  [keys], [pad]    a list of host keys and of controller inputs for each control above,\n"
        "                   e.g. throttle = [\"X\", \"Left Ctrl\"]; kvr --setup asks for them\n");
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace kvr
