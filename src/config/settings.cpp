/*
 * Keeps the top-level settings in one table and reads, writes and defaults them through it. Each
 * Entry joins a name to functions that read a TOML value into a Settings field, write the field as
 * TOML and set its default; small makers build them from a member pointer and the limits.
 * parse_settings has toml++ parse the whole text, then hands each value to its Entry and the two
 * binding tables to read_bindings, gathering problems with their lines. The Settings constructor
 * and default_settings_text use the same table, so the written file shows the defaults the program
 * runs with.
 */
#include "config/settings.h"

#include <toml++/toml.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <utility>

#include "config/settings_text.h"

namespace kvr::config {

namespace {

int line_of(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// One top-level setting: how its value is read from the file and written
// into it, and its default.
struct Entry {
    // name and comment are bare pointers, so they must point at string literals or other text that
    // outlives the table. comment has to stay on one line, since default_settings_text puts a
    // single "# " before it.
    const char* name;
    const char* comment;
    // The problem a value of the wrong kind or out of range is reported as.
    std::string fault;
    // Takes the value into s; false when it is not one this setting takes.
    std::function<bool(const toml::node&, Settings&)> read;
    // The setting's value in s, as TOML.
    std::function<std::string(const Settings&)> text;
    // Used by the Settings constructor, so it must not itself construct a Settings.
    std::function<void(Settings&)> set_default;
};

// The lambdas capture by value because they live on in the table after the maker's parameters are
// gone. As in the other makers, read checks the value in full before it stores anything, so a
// refused value leaves the field as it was.
Entry whole_number(const char* name, int Settings::*field, int low, int high, int fallback,
                   const char* comment) {
    return {name,
            comment,
            std::string(name) + " wants a whole number from " + std::to_string(low) + " to " +
                std::to_string(high),
            [=](const toml::node& node, Settings& s) {
                auto v = node.value<int64_t>();
                // value() may convert between kinds of number, such as 2.0 to 2, so is_integer
                // insists on a real integer. The range is compared on 64 bits before the cast;
                // 4294967298 cut to 32 bits would otherwise pass as 2.
                if (!node.is_integer() || !v || *v < low || *v > high) return false;
                s.*field = static_cast<int>(*v);
                return true;
            },
            [=](const Settings& s) { return std::to_string(s.*field); },
            [=](Settings& s) { s.*field = fallback; }};
}

Entry flag(const char* name, bool Settings::*field, bool fallback, const char* comment) {
    return {name,
            comment,
            std::string(name) + " wants true or false",
            [=](const toml::node& node, Settings& s) {
                auto v = node.value<bool>();
                // Only a TOML boolean is taken: 1 and the quoted word "true" are both refused.
                if (!node.is_boolean() || !v) return false;
                s.*field = *v;
                return true;
            },
            [=](const Settings& s) { return std::string(s.*field ? "true" : "false"); },
            [=](Settings& s) { s.*field = fallback; }};
}

// One of a few words, each standing for a value.
template <typename T>
Entry choice(const char* name, T Settings::*field, std::vector<std::pair<const char*, T>> words, T fallback,
             const char* comment) {
    std::string fault = std::string(name) + " wants ";
    // Joins the words as a sentence does. With three words the separators are nothing, ", " and "
    // or ", as in: off, own or best; with two, the second already gets " or ".
    for (size_t i = 0; i < words.size(); ++i)
        fault += std::string(i == 0                  ? ""
                             : i + 1 == words.size() ? " or "
                                                     : ", ") +
                 toml_quoted(words[i].first);
    return {name,
            comment,
            fault,
            [=](const toml::node& node, Settings& s) {
                auto v = node.value<std::string>();
                if (!node.is_string() || !v) return false;
                for (const auto& [word, value] : words) {
                    // Compares the contents exactly, with case, since *v is a std::string.
                    if (*v != word) continue;
                    s.*field = value;
                    return true;
                }
                return false;
            },
            [=](const Settings& s) {
                // The reverse lookup: the first word whose value matches is written. A field
                // holding a value that no word stands for is written as the first word, so the
                // result is one that read takes back.
                for (const auto& [word, value] : words)
                    if (s.*field == value) return toml_quoted(word);
                return toml_quoted(words.front().first);
            },
            [=](Settings& s) { s.*field = fallback; }};
}

// A whole number from a short list.
Entry rate(const char* name, int Settings::*field, std::vector<int> allowed, int fallback,
           const char* comment) {
    std::string fault = std::string(name) + " wants ";
    for (size_t i = 0; i < allowed.size(); ++i)
        fault += (i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ") + std::to_string(allowed[i]);
    return {name,
            comment,
            fault,
            [=](const toml::node& node, Settings& s) {
                auto v = node.value<int64_t>();
                if (!node.is_integer() || !v) return false;
                // The field gets the listed number itself, so the 64-bit value needs no narrowing;
                // 61 matches none and is refused, not rounded to 60.
                for (int a : allowed) {
                    if (*v != a) continue;
                    s.*field = a;
                    return true;
                }
                return false;
            },
            [=](const Settings& s) { return std::to_string(s.*field); },
            [=](Settings& s) { s.*field = fallback; }};
}

// A line of text of at most `limit` bytes, without control characters.
Entry text_line(const char* name, std::string Settings::*field, size_t limit, const char* comment) {
    return {name,
            comment,
            std::string(name) + " wants a string of at most " + std::to_string(limit) + " bytes",
            [=](const toml::node& node, Settings& s) {
                auto v = node.value<std::string>();
                // The limit counts bytes, not characters: in UTF-8 a kana takes three, so 64 bytes
                // hold 21 of them.
                if (!node.is_string() || !v || v->size() > limit) return false;
                // unsigned char matters here. Where char is signed, the bytes of a multi-byte
                // UTF-8 character would be negative, fall below 0x20 and be refused as control
                // characters.
                for (unsigned char c : *v)
                    if (c < 0x20 || c == 0x7F) return false;
                s.*field = *v;
                return true;
            },
            [=](const Settings& s) { return toml_quoted(s.*field); },
            [=](Settings& s) { (s.*field).clear(); }};
}

// A window's size in pixels, [width, height], or [0, 0] for none.
Entry pixel_size(const char* name, int Settings::*width, int Settings::*height, const char* comment) {
    return {name,
            comment,
            std::string(name) + " wants [width, height] in pixels, or [0, 0]",
            [=](const toml::node& node, Settings& s) {
                const toml::array* a = node.as_array();
                // The order of the tests counts: the array must exist and have two items before
                // they are looked at, and both must be integers before the next line takes their
                // values without a check.
                if (!a || a->size() != 2 || !(*a)[0].is_integer() || !(*a)[1].is_integer()) return false;
                const int64_t w = *(*a)[0].value<int64_t>(), h = *(*a)[1].value<int64_t>();
                // Either both are 0 or both lie in 1 to 16384, so [0, 400] is refused and no
                // half-set size gets into the settings.
                if (!((w == 0 && h == 0) || (w >= 1 && w <= 16384 && h >= 1 && h <= 16384))) return false;
                s.*width = static_cast<int>(w);
                s.*height = static_cast<int>(h);
                return true;
            },
            [=](const Settings& s) {
                return "[" + std::to_string(s.*width) + ", " + std::to_string(s.*height) + "]";
            },
            [=](Settings& s) { s.*width = s.*height = 0; }};
}

// Every top-level setting, in the order of the file that the first start
// writes. Adding a setting is one entry here, made by one of the makers
// above (its name, its comment, how its value is read, its default), and
// its field in Settings; parsing, the first start's file and --help all
// follow this table. The settings test keeps the file players get, so the
// new setting's two lines go there too. The key bindings are the host's
// table of game keys.
const std::vector<Entry>& entries() {
    // Built at the first call, which may come from the Settings constructor. Nothing in this
    // initializer may construct a Settings, as that would enter entries() again while the table is
    // still being built.
    static const std::vector<Entry> table = {
        whole_number("scale", &Settings::scale, 1, 16, 2,
                     "window: 640 x 400 times this, 1-16, while window_size is [0, 0]"),
        flag("fullscreen", &Settings::fullscreen, false, "start in fullscreen: true or false"),
        pixel_size("window_size", &Settings::window_width, &Settings::window_height,
                   "the window's size at the last exit, kept; [0, 0]: from scale"),
        choice("aspect", &Settings::aspect, {{"square", Aspect::Square}, {"4:3", Aspect::FourThree}},
               Aspect::Square, "\"square\" pixels, or \"4:3\" as the original monitor, kept sharp"),
        choice("scaling", &Settings::scaling,
               {{"integer", Scaling::Integer}, {"fit", Scaling::Fit}, {"smooth", Scaling::Smooth}},
               Scaling::Integer,
               "\"integer\": whole multiples, bordered; \"fit\": fill the window, sharp; \"smooth\": fill, "
               "edges blended"),
        whole_number("volume", &Settings::volume, 0, 100, 100, "loudness of the beeper, 0 (silent) to 100"),
        choice("language", &Settings::language, {{"ja", Language::Japanese}, {"en", Language::English}},
               Language::Japanese, "prompts and usage text: \"ja\" (the original's) or \"en\""),
        flag("reduce_flashing", &Settings::reduce_flashing, false,
             "true: the results row blinks slowly (1.4 Hz), not at 5.6 Hz"),
        flag("hints", &Settings::hints, true,
             "true: the window's first start names the help key for a few seconds"),
        flag("remember_choice", &Settings::remember_choice, false,
             "true: a window run starts with the machine and course of the last one"),
        whole_number("last_machine", &Settings::last_machine, 0, 2, 0,
                     "with remember_choice: the last machine, 0 (Model A) to 2 (Model C)"),
        text_line("last_course", &Settings::last_course, 64,
                  "with remember_choice: the last course's file name without .kvr"),
        flag("keep_runs", &Settings::keep_runs, true,
             "keep every run of three laps in the run library (a window; headless: --keep-runs)"),
        choice(
            "splits", &Settings::splits,
            {{"off", SplitsReference::Off}, {"own", SplitsReference::Own}, {"best", SplitsReference::Best}},
            SplitsReference::Off,
            "the gap as you ride: \"off\", \"own\" (your machine's stored run) or \"best\" (the fastest)"),
        text_line("league", &Settings::league, 200,
                  "a league's address (\"http://host:8637\"): its runs in the lists; \"\": no network"),
        flag("league_submit", &Settings::league_submit, false,
             "true: submit every kept run to the league, with the token of kvr-league register"),
        flag("smooth", &Settings::smooth, false,
             "true: smooth motion, pictures between the race's frames at the display's rate"),
        rate("smooth_rate", &Settings::smooth_rate, {60, 120, 144, 240}, 60,
             "pictures per second of smooth motion where there is no vsync: 60, 120, 144 or 240"),
        choice("render", &Settings::render_native, {{"original", false}, {"native", true}}, false,
               "the race's 3D view: \"original\" (640 x 400, scaled) or \"native\" (at the window's size)"),
    };
    return table;
}

// The line where a value begins that is still open (an array or an inline
// table, its "[" or "{" not yet closed) at the start of line `at`; 0 when
// none is. Comments and strings are skipped as TOML reads them.
int unclosed_value_line(std::string_view text, int at) {
    // Looks for an "=" between the start of the line and position i. That tells the "[" of
    // window_size = [640, 400] from the one that begins the header [keys].
    auto after_equals = [text](size_t i) {
        const size_t newline = text.rfind('\n', i);
        const size_t start = newline == std::string_view::npos ? 0 : newline + 1;
        return text.substr(start, i - start).find('=') != std::string_view::npos;
    };
    int depth = 0, opened = 0, line = 1;
    for (size_t i = 0; i < text.size() && line < at; ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            continue;
        }
        // Stops just before the newline, so that the next turn of the loop sees it and counts the
        // line.
        if (c == '#') {
            while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            // A one-line string; an unclosed one ends at the line's end.
            for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i)
                if (c == '"' && text[i] == '\\') ++i;
            // Steps back one so that the loop's ++i lands on the newline again; otherwise the line
            // would go uncounted and later line numbers would be one too low. The backslash skip
            // above applies to double quotes only, as TOML's single-quoted strings have no
            // escapes.
            if (i < text.size() && text[i] == '\n') --i;
            continue;
        }
        // A value follows an "=" on its line, or sits inside another one; a
        // table header "[name]" opens none.
        if ((c == '[' || c == '{') && (depth > 0 || after_equals(i))) {
            // Only the outermost bracket sets opened; nested ones just raise depth, so the line
            // reported is where the whole value begins.
            if (depth++ == 0) opened = line;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The "]" of a table header comes at depth 0 and is ignored, which keeps depth from
            // going negative.
            --depth;
        }
    }
    return depth > 0 ? opened : 0;
}

// A list of names: an array of strings, or one string.
bool read_names(const toml::node& node, std::vector<std::string>& out) {
    // Collected aside and moved out at the end, so a wrong item halfway through the array leaves
    // out untouched. An empty array succeeds with an empty list, and read_bindings decides what
    // that means.
    std::vector<std::string> names;
    if (auto s = node.value<std::string>(); s && node.is_string()) {
        names.push_back(*s);
    } else if (const toml::array* a = node.as_array()) {
        for (const toml::node& item : *a) {
            auto v = item.value<std::string>();
            if (!item.is_string() || !v || v->empty()) return false;
            names.push_back(*v);
        }
    } else {
        return false;
    }
    out = std::move(names);
    return true;
}

// Reads one of the two binding tables into out. Each faulty binding adds its problem and is
// skipped, keeping the names out already had, while the rest of the table is still read.
void read_bindings(const toml::table& table, bool pad, KeyNameCheck known_key, Settings& out,
                   std::vector<SettingsProblem>& problems) {
    const char* table_name = pad ? "pad" : "keys";
    for (const auto& [key, node] : table) {
        // Stays -1 when no game key has this setting name.
        int index = -1;
        for (int k = 0; k < host::GAME_KEY_COUNT; ++k)
            if (key.str() == host::game_key_info(k).setting) index = k;
        const int line = static_cast<int>(key.source().begin.line);
        if (index < 0) {
            problems.push_back(
                {line, "unknown setting " + std::string(table_name) + "." + std::string(key.str())});
            continue;
        }
        std::vector<std::string> names;
        const std::string setting = std::string(table_name) + "." + std::string(key.str());
        if (!read_names(node, names)) {
            problems.push_back({line, setting + " wants a list of names"});
            continue;
        }
        const std::vector<std::string>& kept = (pad ? out.bindings.pad : out.bindings.keys)[index];
        // An empty list is refused only if the control has names to lose; where the kept list is
        // empty too, [] is accepted.
        if (names.empty() && !kept.empty()) {
            // No key at all would leave the control unusable.
            problems.push_back({line, setting + " = [] names nothing; it keeps " + toml_string_array(kept)});
            continue;
        }
        // The loop goes on after a bad name so that each one is reported, not just the first.
        bool known = true;
        for (const std::string& n : names) {
            // The || belongs to the keyboard branch of the ?: alone. With no known_key given, key
            // names go unchecked; controller names are checked either way.
            if (pad ? host::known_pad_input(n) : !known_key || known_key(n)) continue;
            problems.push_back(
                {line, std::string(pad ? "no controller input" : "no key") + " is named \"" + n + "\""});
            known = false;
        }
        // All or nothing: if one name of ["X", "Foo"] is unknown, "X" is not taken either and the
        // earlier list stays.
        if (!known) continue;
        (pad ? out.bindings.pad : out.bindings.keys)[index] = std::move(names);
    }
}

}  // namespace

// Gives each field in the table its default. The bindings have no Entry and are not set here.
Settings::Settings() {
    for (const Entry& e : entries()) e.set_default(*this);
}

std::vector<SettingInfo> setting_infos() {
    std::vector<SettingInfo> infos;
    for (const Entry& e : entries()) infos.push_back({e.name, e.comment});
    return infos;
}

// Returns false only when the text is not valid TOML, and out is then unchanged. A wrong value or
// unknown name still returns true, so callers must look at problems in both cases. New problems
// are appended to whatever the vector already holds.
bool parse_settings(std::string_view text, Settings& out, std::vector<SettingsProblem>& problems,
                    KeyNameCheck known_key) {
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        // The parser often notices an unclosed array only at a later line that is itself correct.
        // When such a value is found, the problem is placed on the line where it begins and the
        // parser's own line goes into the message.
        const int at = static_cast<int>(e.source().begin.line);
        const int opened = unclosed_value_line(text, at);
        if (opened > 0 && opened < at)
            problems.push_back({opened, "the value begun here is not closed (line " + std::to_string(at) +
                                            ": " + std::string(e.description()) + ")"});
        else
            problems.push_back({at, std::string(e.description())});
        return false;
    }
    // Starts from what out holds, so a setting the text leaves out or gets wrong keeps its earlier
    // value.
    Settings s = out;
    for (const auto& [key, node] : root) {
        const std::string_view name = key.str();
        // A keys or pad that is not a table, such as keys = 3, falls through to the search below
        // and is reported as an unknown setting.
        if ((name == "keys" || name == "pad") && node.is_table()) {
            read_bindings(*node.as_table(), name == "pad", known_key, s, problems);
            continue;
        }
        const Entry* entry = nullptr;
        for (const Entry& e : entries())
            if (name == e.name) entry = &e;
        // An unknown name is reported at the line of the name, a refused value at the line of the
        // value; the two can differ when a value spans lines.
        if (!entry)
            problems.push_back(
                {static_cast<int>(key.source().begin.line), "unknown setting " + std::string(name)});
        else if (!entry->read(node, s))
            problems.push_back({line_of(node), entry->fault});
    }
    out = std::move(s);
    // The file's order, whatever order the names are kept in.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const SettingsProblem& a, const SettingsProblem& b) { return a.line < b.line; });
    return true;
}

// Gives the value as TOML, so a choice comes back quoted. A name outside the table, keys and pad
// included, gives an empty string.
std::string setting_value_text(const Settings& s, std::string_view name) {
    for (const Entry& e : entries())
        if (name == e.name) return e.text(s);
    return "";
}

// Builds the text of a complete settings file from a freshly constructed Settings.
std::string default_settings_text() {
    const Settings d;
    std::ostringstream out;
    out << "# KV-R settings. The first start wrote every setting at its default;\n"
           "# change what you like. Options on the command line win for one run.\n"
           "\n";
    // Each entry becomes two lines, its comment and its value, for example the comment on scale
    // and then scale = 2. These must come before [keys]: in TOML everything after a table header
    // belongs to that table, so a later scale would be read as keys.scale.
    for (const Entry& e : entries()) out << "# " << e.comment << "\n" << e.name << " = " << e.text(d) << "\n";
    out << "\n# Keys: each game key is held by any of the keys listed, by their names as\n"
           "# SDL gives them (\"X\", \"Left\", \"Keypad 4\", \"Left Shift\"). kvr --setup asks.\n"
           "[keys]\n";
    // Writes info.setting, the same name read_bindings compares against, so the file can be read
    // back.
    for (int k = 0; k < host::GAME_KEY_COUNT; ++k) {
        const host::GameKeyInfo& info = host::game_key_info(k);
        out << "# " << info.comment << "\n"
            << info.setting << " = " << toml_string_array(d.bindings.keys[k]) << "\n";
    }
    out << "\n# Controllers: buttons by SDL's names (\"a\", \"start\", \"dpup\", \"leftshoulder\"),\n"
           "# stick directions (\"-leftx\", \"+lefty\", ...), \"lefttrigger\", \"righttrigger\".\n"
           "[pad]\n";
    // The names are the same as under [keys]; only the header above tells the two sets of bindings
    // apart.
    for (int k = 0; k < host::GAME_KEY_COUNT; ++k) {
        const host::GameKeyInfo& info = host::game_key_info(k);
        out << "# " << info.comment << "\n"
            << info.setting << " = " << toml_string_array(d.bindings.pad[k]) << "\n";
    }
    return out.str();
}

}  // namespace kvr::config
