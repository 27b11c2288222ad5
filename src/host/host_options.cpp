/*
 * Turns the command line into a HostOptions and holds the one instance that the process shares.
 * The parser walks the words from left to right, splits each option into a name and an optional
 * value, and writes straight into the result. At the first bad option it stops with a message, and
 * what earlier options set stays set.
 */
#include "host/host_options.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace kvr::host {

HostOptions& host_options() {
    static HostOptions options;
    return options;
}

namespace {

// The whole text must be digits: for an unsigned number from_chars takes no sign or leading space,
// and the end check turns down "12x", where it stops after 12. A number too large for 64 bits
// fails through ec.
bool parse_number(std::string_view text, uint64_t& out) {
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

bool parse_host_options(int argc, char** argv, HostOptions& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        // Words without two leading dashes are passed over without an error.
        if (word.size() < 2 || word[0] != '-' || word[1] != '-') continue;
        std::string_view name = word.substr(2);
        std::string_view value;
        bool has_value = false;
        // Only the first "=" splits, so "--script=a=b" keeps "a=b" as its value.
        if (auto eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_value = true;
        }
        auto need_value = [&]() {
            if (!has_value || value.empty()) {
                error = "option --" + std::string(name) + " needs a value (--" + std::string(name) + "=...)";
                return false;
            }
            return true;
        };
        // A flag written with a value, as in "--headless=1", matches no branch and ends as an
        // unknown option.
        if (name == "headless" && !has_value) {
            out.headless = true;
        } else if (name == "fullscreen" && !has_value) {
            out.fullscreen = true;
        } else if (name == "version" && !has_value) {
            out.show_version = true;
        } else if (name == "script") {
            if (!need_value()) return false;
            out.script_path = value;
        } else if (name == "trace") {
            if (!need_value()) return false;
            out.trace_path = value;
        } else if (name == "beep-log") {
            if (!need_value()) return false;
            out.beep_log_path = value;
        } else if (name == "max-ticks") {
            uint64_t n = 0;
            if (!need_value()) return false;
            if (!parse_number(value, n)) {
                error = "bad value for --max-ticks: " + std::string(value);
                return false;
            }
            out.max_ticks = n;
        } else if (name == "scale") {
            uint64_t n = 0;
            if (!need_value()) return false;
            // The range is checked on the 64-bit number, so the cast to int below cannot cut it
            // short.
            if (!parse_number(value, n) || n < 1 || n > 16) {
                error = "bad value for --scale (1..16): " + std::string(value);
                return false;
            }
            out.scale = static_cast<int>(n);
        } else {
            error = "unknown option: " + std::string(word);
            return false;
        }
    }
    return true;
}

}  // namespace kvr::host
