/*
 * Turns the command line into a HostOptions and lays the settings given there over a Settings. One
 * table of rules drives it: each rule holds the word that the help shows, and the option's name
 * and whether it takes a value are cut out of that same word, so help and parsing cannot drift
 * apart. parse_host_options walks the words, finds the rule by name and runs it on the HostOptions
 * being built, stopping at the first mistake. apply_setting_options is a separate, later step,
 * because its values have to win over those already in the Settings it is given.
 */
#include "config/host_options.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

namespace kvr::config {

namespace {

// Takes the text only when all of it is one decimal number that fits 64 bits: from_chars accepts
// no leading space or sign for an unsigned type, an overflow sets ec, and "12x" stops with ptr
// before the end. On "12x" out has already become 12, so a caller must not use it after false.
bool parse_number(std::string_view text, uint64_t& out) {
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// What an option does with its value (empty for a word without "="):
// nothing on success, else the values it takes, for the message.
using ApplyOption = const char* (*)(HostOptions&, std::string_view value);

// One option: a word alone that sets a flag, a word with a value kept as
// text, or one with its own rule.
struct HostOptionRule {
    HostOptionInfo info;  // the word as --help shows it: "=" when it takes a value
    // The three makers below each set one of these pointers; the other two stay null and
    // operator() passes over them.
    bool HostOptions::*flag = nullptr;
    std::string HostOptions::*text = nullptr;
    ApplyOption apply = nullptr;

    // A text returned here names the accepted values, and parse_host_options puts it into its
    // message: --scale=17 gives "bad value for --scale (1..16): 17".
    const char* operator()(HostOptions& o, std::string_view value) const {
        if (flag) o.*flag = true;
        if (text) o.*text = value;
        return apply ? apply(o, value) : nullptr;
    }
};

HostOptionRule flag(const char* word, const char* meaning, bool HostOptions::*member) {
    return {{word, meaning}, member, nullptr, nullptr};
}
HostOptionRule text(const char* word, const char* meaning, std::string HostOptions::*member) {
    return {{word, meaning}, nullptr, member, nullptr};
}
// ApplyOption is a plain function pointer, so the lambdas in the table must capture nothing.
HostOptionRule ruled(const char* word, const char* meaning, ApplyOption apply) {
    return {{word, meaning}, nullptr, nullptr, apply};
}

// Every host option, in the order --help lists them.
const std::vector<HostOptionRule>& host_option_rules() {
    // Built at the first call and kept for the whole run, so the pointer to a rule that
    // parse_host_options holds while it works stays valid.
    static const std::vector<HostOptionRule> rules = {
        flag("--help", "show this help and exit", &HostOptions::help),
        flag("--version", "show the version and exit", &HostOptions::show_version),
        flag("--setup", "ask for each key and controller binding and save them", &HostOptions::setup),
        text("--config=FILE", "use the settings file FILE instead of the usual one",
             &HostOptions::config_path),
        ruled("--lang=ja|en", "language of the prompts and usage text (default ja)",
              [](HostOptions& o, std::string_view v) -> const char* {
                  // The match is exact: "JA" or "english" is refused.
                  if (v != "ja" && v != "en") return "ja or en";
                  o.language_option = v == "en" ? Language::English : Language::Japanese;
                  return nullptr;
              }),
        ruled("--scale=N", "window size: 640 x 400 times N, 1 to 16 (default 2)",
              [](HostOptions& o, std::string_view v) -> const char* {
                  uint64_t n = 0;
                  if (!parse_number(v, n) || n < 1 || n > 16) return "1..16";
                  // The range was checked on 64 bits first, so the narrowing to int cannot change
                  // the number.
                  o.scale_option = static_cast<int>(n);
                  return nullptr;
              }),
        ruled("--fullscreen", "start in fullscreen",
              [](HostOptions& o, std::string_view) -> const char* {
                  o.fullscreen_option = true;
                  return nullptr;
              }),
        ruled("--windowed", "start in a window, whatever the settings say",
              [](HostOptions& o, std::string_view) -> const char* {
                  // Stores false instead of leaving the option empty, since an empty optional
                  // would let fullscreen = true in the settings stand. With both --fullscreen and
                  // --windowed on the line, the later word wins.
                  o.fullscreen_option = false;
                  return nullptr;
              }),
        ruled("--aspect=square|4:3", "square pixels, or the original monitor's 4:3 shape",
              [](HostOptions& o, std::string_view v) -> const char* {
                  if (v != "square" && v != "4:3") return "square or 4:3";
                  o.aspect_option = v == "4:3" ? Aspect::FourThree : Aspect::Square;
                  return nullptr;
              }),
        ruled("--volume=N", "loudness of the beeper, 0 to 100 (default 100)",
              [](HostOptions& o, std::string_view v) -> const char* {
                  uint64_t n = 0;
                  // 0 is a valid loudness and n is unsigned, so only the upper end needs a check.
                  if (!parse_number(v, n) || n > 100) return "0..100";
                  o.volume_option = static_cast<int>(n);
                  return nullptr;
              }),
        ruled("--reduce-flashing", "the results row blinks slowly (1.4 Hz), not at 5.6 Hz",
              [](HostOptions& o, std::string_view) -> const char* {
                  o.reduce_flashing_option = true;
                  return nullptr;
              }),
        ruled("--smooth", "smooth motion: pictures between the race's frames at the display's rate",
              [](HostOptions& o, std::string_view) -> const char* {
                  o.smooth_option = true;
                  return nullptr;
              }),
        ruled("--render=native", "the race's 3D view at the window's size (default: original, scaled)",
              [](HostOptions& o, std::string_view v) -> const char* {
                  if (v != "original" && v != "native") return "original or native";
                  o.render_native_option = v == "native";
                  return nullptr;
              }),
        flag("--headless", "no window and no sound; virtual clock; script input only",
             &HostOptions::headless),
        text("--script=FILE", "play the input script FILE", &HostOptions::script_path),
        text("--trace=FILE", "write the race trace (CSV, a row per bike and frame)",
             &HostOptions::trace_path),
        text("--beep-log=FILE", "write the beeper log (CSV ms,event,value)", &HostOptions::beep_log_path),
        ruled("--max-ticks=N", "headless: stop with exit status 3 after N Ticks (10 ms)",
              [](HostOptions& o, std::string_view v) -> const char* {
                  // Reads straight into the field, which a failed number may leave changed; the
                  // whole parse then fails and the HostOptions is dropped with it.
                  return parse_number(v, o.max_ticks) ? nullptr : "a whole number";
              }),
        text("--watch=NAME:M", "watch the stored run of machine M (A, B, C) on course NAME, then exit",
             &HostOptions::watch),
        text("--runs=NAME", "list the kept runs of course NAME (machine, time, date, file), then exit",
             &HostOptions::runs),
        flag("--keep-runs", "keep every run of three laps in the run library, headless too",
             &HostOptions::keep_runs),
        text("--rivals=S1,S2,S3", "what rides as rival 1, 2, 3: stored, none, or a record file's path",
             &HostOptions::rivals),
        text("--splits=FILE", "write every split as CSV (lap,section,frame,reference_frame,gap_ticks)",
             &HostOptions::splits_path),
    };
    return rules;
}

// An option's name, "scale" of "--scale=N", and whether it takes a value.
std::string_view rule_name(const HostOptionRule& rule, bool& takes_value) {
    // "--scale=N" loses its two dashes, eq is then 5 and the name is "scale". For "--help" find
    // gives npos, and substr(0, npos) returns the whole word. The view points into the rule's own
    // word and allocates nothing.
    std::string_view word = rule.info.word;
    word.remove_prefix(2);
    const size_t eq = word.find('=');
    takes_value = eq != std::string_view::npos;
    return word.substr(0, eq);
}

}  // namespace

// The infos are copied out of the rules once, at the first call, in the same order; later calls
// return the same vector.
const std::vector<HostOptionInfo>& host_option_infos() {
    static const std::vector<HostOptionInfo> infos = [] {
        std::vector<HostOptionInfo> v;
        for (const HostOptionRule& rule : host_option_rules()) v.push_back(rule.info);
        return v;
    }();
    return infos;
}

// Words are applied from left to right, so --scale=2 --scale=3 ends at 3. Starts at 1 because
// argv[0] is the program's name.
Result<HostOptions> parse_host_options(int argc, const char* const* argv) {
    HostOptions out;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        // Words without the two dashes are passed over without an error. A bare "--" goes on with
        // an empty name, matches no rule and is reported as unknown.
        if (word.size() < 2 || word[0] != '-' || word[1] != '-') continue;
        std::string_view name = word.substr(2);
        std::string_view value;
        bool has_value = false;
        // Splits at the first "=" only, so --config=a=b has the value "a=b".
        if (auto eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_value = true;
        }
        const HostOptionRule* found = nullptr;
        for (const HostOptionRule& rule : host_option_rules()) {
            bool takes_value = false;
            // A word without a value given one is no option at all.
            if (rule_name(rule, takes_value) == name && (takes_value || !has_value)) {
                found = &rule;
                // --scale and --scale= both fail here, so a rule that takes a value never runs
                // with an empty one.
                if (takes_value && (!has_value || value.empty()))
                    return fail("option --" + std::string(name) + " needs a value (--" + std::string(name) +
                                "=...)");
                break;
            }
        }
        if (!found) return fail("unknown option " + std::string(word) + " (kvr --help lists the options)");
        if (const char* range = (*found)(out, value))
            return fail("bad value for --" + std::string(name) + " (" + range + "): " + std::string(value));
    }
    return out;
}

// Each optional is tested for being given, not for its value, so --volume=0 and --windowed count,
// and an option left out keeps the setting as it was. Must run after the settings file is read, or
// the file's values would replace these.
void apply_setting_options(const HostOptions& options, Settings& settings) {
    // The scale counts only while the kept window size is 0 x 0. Without the reset, a size saved
    // at the last exit would hide --scale=3, which asks for 1920 x 1200.
    if (options.scale_option) {
        settings.scale = *options.scale_option;
        // An explicit scale picks the window's size for this run.
        settings.window_width = settings.window_height = 0;
    }
    if (options.fullscreen_option) settings.fullscreen = *options.fullscreen_option;
    if (options.aspect_option) settings.aspect = *options.aspect_option;
    if (options.volume_option) settings.volume = *options.volume_option;
    if (options.language_option) settings.language = *options.language_option;
    if (options.reduce_flashing_option) settings.reduce_flashing = *options.reduce_flashing_option;
    if (options.smooth_option) settings.smooth = *options.smooth_option;
    if (options.render_native_option) settings.render_native = *options.render_native_option;
}

}  // namespace kvr::config
