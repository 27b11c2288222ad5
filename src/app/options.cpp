#include "app/options.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text.h"

namespace kvr {

ParseResult parse_option_words(int argc, const char* const* argv, ProgramOptionsData& out) {
    int rivals = out.rivals_shown;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-' && word[0] != '/') continue;
        char letter = word[1];
        // The third character is only looked at for b and t; a bare option
        // has the terminating zero there.
        char third = letter != '\0' ? word[2] : '\0';
        switch (letter) {
            case 'h':
            case 'H':
            case '?':
                return ParseResult::Usage;
            case 'b':
            case 'B':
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
                out.pace_ticks = static_cast<uint16_t>(third - '0');
                break;
            default:
                break;  // any other letter, host options ("--...") included
        }
    }
    if (rivals < 0 || rivals > 3 || out.pace_ticks > 9) return ParseResult::Usage;
    out.rivals_shown = rivals;
    return ParseResult::Ok;
}

void parse_options(int argc, char** argv) {
    if (parse_option_words(argc, argv, ProgramOptions) == ParseResult::Usage) print_usage();
}

void print_usage() {
    dos_print_line("KV-R  ver 0.50  Linux edition, a faithful port$");
    dos_print_line("  Usage: KVR  [options]$");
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

}  // namespace kvr
