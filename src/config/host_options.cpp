#include "config/host_options.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

namespace kvr::config {

const std::vector<HostOptionInfo>& host_option_infos() {
    static const std::vector<HostOptionInfo> infos = {
        {"--help", "show this help and exit"},
        {"--version", "show the version and exit"},
        {"--setup", "ask for each key and controller binding and save them"},
        {"--config=FILE", "use the settings file FILE instead of the usual one"},
        {"--lang=ja|en", "language of the prompts and usage text (default ja)"},
        {"--scale=N", "window size: 640 x 400 times N, 1 to 16 (default 2)"},
        {"--fullscreen", "start in fullscreen"},
        {"--windowed", "start in a window, whatever the settings say"},
        {"--aspect=square|4:3", "square pixels, or the original monitor's 4:3 shape"},
        {"--volume=N", "loudness of the beeper, 0 to 100 (default 100)"},
        {"--reduce-flashing", "the results row blinks slowly (1.4 Hz), not at 5.6 Hz"},
        {"--smooth", "smooth motion: pictures between the race's frames at the display's rate"},
        {"--render=native", "the race's 3D view at the window's size (default: original, scaled)"},
        {"--headless", "no window and no sound; virtual clock; script input only"},
        {"--script=FILE", "play the input script FILE"},
        {"--trace=FILE", "write the race trace (CSV, a row per bike and frame)"},
        {"--beep-log=FILE", "write the beeper log (CSV ms,event,value)"},
        {"--max-ticks=N", "headless: stop with exit status 3 after N Ticks (10 ms)"},
        {"--watch=NAME:M", "watch the stored run of machine M (A, B, C) on course NAME, then exit"},
        {"--runs=NAME", "list the kept runs of course NAME (machine, time, date, file), then exit"},
        {"--keep-runs", "keep every run of three laps in the run library, headless too"},
        {"--rivals=S1,S2,S3", "what rides as rival 1, 2, 3: stored, none, or a record file's path"},
        {"--splits=FILE", "write every split as CSV (lap,section,frame,reference_frame,gap_ticks)"},
    };
    return infos;
}

namespace {

bool parse_number(std::string_view text, uint64_t& out) {
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

Result<HostOptions> parse_host_options(int argc, const char* const* argv) {
    HostOptions out;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word.size() < 2 || word[0] != '-' || word[1] != '-') continue;
        std::string_view name = word.substr(2);
        std::string_view value;
        bool has_value = false;
        if (auto eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_value = true;
        }
        const auto missing_value = [&]() -> std::optional<Error> {
            if (has_value && !value.empty()) return std::nullopt;
            return fail("option --" + std::string(name) + " needs a value (--" + std::string(name) + "=...)");
        };
        const auto bad_value = [&](const char* range) {
            return fail("bad value for --" + std::string(name) + " (" + range + "): " + std::string(value));
        };
        if (name == "headless" && !has_value) {
            out.headless = true;
        } else if (name == "fullscreen" && !has_value) {
            out.fullscreen_option = true;
        } else if (name == "windowed" && !has_value) {
            out.fullscreen_option = false;
        } else if (name == "help" && !has_value) {
            out.help = true;
        } else if (name == "setup" && !has_value) {
            out.setup = true;
        } else if (name == "reduce-flashing" && !has_value) {
            out.reduce_flashing_option = true;
        } else if (name == "smooth" && !has_value) {
            out.smooth_option = true;
        } else if (name == "version" && !has_value) {
            out.show_version = true;
        } else if (name == "script") {
            if (auto e = missing_value()) return *e;
            out.script_path = value;
        } else if (name == "trace") {
            if (auto e = missing_value()) return *e;
            out.trace_path = value;
        } else if (name == "beep-log") {
            if (auto e = missing_value()) return *e;
            out.beep_log_path = value;
        } else if (name == "keep-runs" && !has_value) {
            out.keep_runs = true;
        } else if (name == "runs") {
            if (auto e = missing_value()) return *e;
            out.runs = value;
        } else if (name == "rivals") {
            if (auto e = missing_value()) return *e;
            out.rivals = value;
        } else if (name == "splits") {
            if (auto e = missing_value()) return *e;
            out.splits_path = value;
        } else if (name == "watch") {
            if (auto e = missing_value()) return *e;
            out.watch = value;
        } else if (name == "config") {
            if (auto e = missing_value()) return *e;
            out.config_path = value;
        } else if (name == "max-ticks") {
            uint64_t n = 0;
            if (auto e = missing_value()) return *e;
            if (!parse_number(value, n)) return bad_value("a whole number");
            out.max_ticks = n;
        } else if (name == "scale") {
            uint64_t n = 0;
            if (auto e = missing_value()) return *e;
            if (!parse_number(value, n) || n < 1 || n > 16) return bad_value("1..16");
            out.scale_option = static_cast<int>(n);
        } else if (name == "volume") {
            uint64_t n = 0;
            if (auto e = missing_value()) return *e;
            if (!parse_number(value, n) || n > 100) return bad_value("0..100");
            out.volume_option = static_cast<int>(n);
        } else if (name == "lang") {
            if (auto e = missing_value()) return *e;
            if (value != "ja" && value != "en") return bad_value("ja or en");
            out.language_option = value == "en" ? Language::English : Language::Japanese;
        } else if (name == "render") {
            if (auto e = missing_value()) return *e;
            if (value != "original" && value != "native") return bad_value("original or native");
            out.render_native_option = value == "native";
        } else if (name == "aspect") {
            if (auto e = missing_value()) return *e;
            if (value != "square" && value != "4:3") return bad_value("square or 4:3");
            out.aspect_option = value == "4:3" ? Aspect::FourThree : Aspect::Square;
        } else {
            return fail("unknown option " + std::string(word) + " (kvr --help lists the options)");
        }
    }
    return out;
}

void apply_setting_options(const HostOptions& options, Settings& settings) {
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
