// Program options from the command line.
#pragma once

#include "game/program_options.h"

namespace kvr {
struct HostSetup;
}

namespace kvr {

enum class ParseResult { Ok, Usage };
// Fills `out` from the words; Usage when the usage text must be printed.
ParseResult parse_option_words(int argc, const char* const* argv, ProgramOptionsData& out);
// Fills ProgramOptions; prints the usage and ends the process on Usage.
void parse_options(int argc, char** argv);
// Writes the usage text (in English with the English language setting) and
// ends the process with exit status 0.
[[noreturn]] void print_usage();
// --help: the game's and the host's options, the controls as the setup binds
// them and the settings, in English; ends the process with exit status 0.
[[noreturn]] void print_help(const HostSetup& setup);

}  // namespace kvr
