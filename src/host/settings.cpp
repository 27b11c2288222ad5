#include "host/settings.h"

#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/result.h"
#include "os/atomic_file.h"
#include "os/read_file.h"

namespace kvr::host {

Settings& settings() {
    static Settings current;
    return current;
}

const std::vector<SettingInfo>& setting_infos() {
    static const std::vector<SettingInfo> infos = {
        {"scale", "window: 640 x 400 times this, 1-16, while window_size is [0, 0]"},
        {"fullscreen", "start in fullscreen: true or false"},
        {"window_size", "the window's size at the last exit, kept; [0, 0]: from scale"},
        {"aspect", "\"square\" pixels, or \"4:3\" as the original monitor, kept sharp"},
        {"volume", "loudness of the beeper, 0 (silent) to 100"},
        {"language", "prompts and usage text: \"ja\" (the original's) or \"en\""},
        {"reduce_flashing", "true: the results row blinks slowly (1.4 Hz), not at 5.6 Hz"},
    };
    return infos;
}

std::string default_settings_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/kvr/kvr.conf";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.config/kvr/kvr.conf";
    return "";
}

namespace {

int line_of(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

const char* aspect_name(Aspect a) { return a == Aspect::FourThree ? "4:3" : "square"; }
const char* language_name(Language l) { return l == Language::English ? "en" : "ja"; }

// A list of names: an array of strings, or one string.
bool read_names(const toml::node& node, std::vector<std::string>& out) {
    std::vector<std::string> names;
    if (auto s = node.value<std::string>(); s && node.is_string()) {
        names.push_back(*s);
    } else if (const toml::array* a = node.as_array()) {
        for (const toml::node& item : *a) {
            auto s = item.value<std::string>();
            if (!item.is_string() || !s || s->empty()) return false;
            names.push_back(*s);
        }
    } else {
        return false;
    }
    out = std::move(names);
    return true;
}

void read_bindings(const toml::table& table, bool pad, KeyNameCheck known_key, Settings& out,
                   std::vector<SettingsProblem>& problems) {
    const char* table_name = pad ? "pad" : "keys";
    for (const auto& [key, node] : table) {
        int index = -1;
        for (int k = 0; k < GAME_KEY_COUNT; ++k)
            if (key.str() == game_key_info(k).setting) index = k;
        const int line = static_cast<int>(key.source().begin.line);
        if (index < 0) {
            problems.push_back(
                {line, "unknown setting " + std::string(table_name) + "." + std::string(key.str())});
            continue;
        }
        std::vector<std::string> names;
        if (!read_names(node, names)) {
            problems.push_back(
                {line, std::string(table_name) + "." + std::string(key.str()) + " wants a list of names"});
            continue;
        }
        bool known = true;
        for (const std::string& n : names) {
            if (pad ? known_pad_input(n) : !known_key || known_key(n)) continue;
            problems.push_back(
                {line, std::string(pad ? "no controller input" : "no key") + " is named \"" + n + "\""});
            known = false;
        }
        if (!known) continue;
        (pad ? out.bindings.pad : out.bindings.keys)[index] = std::move(names);
    }
}

// The byte offset of a (line, column) position of toml++ (both from 1,
// columns counted in characters).
size_t offset_of(std::string_view text, toml::source_position pos) {
    size_t i = 0;
    for (uint32_t line = 1; line < pos.line && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    for (uint32_t col = 1; col < pos.column && i < text.size(); ++col) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

// A TOML basic string.
std::string toml_quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

bool parse_settings(std::string_view text, Settings& out, std::vector<SettingsProblem>& problems,
                    KeyNameCheck known_key) {
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        problems.push_back({static_cast<int>(e.source().begin.line), std::string(e.description())});
        return false;
    }
    Settings s = out;
    auto problem = [&](const toml::node& n, std::string what) {
        problems.push_back({line_of(n), std::move(what)});
    };
    for (const auto& [key, node] : root) {
        const std::string_view name = key.str();
        const int key_line = static_cast<int>(key.source().begin.line);
        if (name == "scale") {
            auto v = node.value<int64_t>();
            if (node.is_integer() && v && *v >= 1 && *v <= 16)
                s.scale = static_cast<int>(*v);
            else
                problem(node, "scale wants a whole number from 1 to 16");
        } else if (name == "fullscreen" || name == "reduce_flashing") {
            auto v = node.value<bool>();
            if (node.is_boolean() && v)
                (name == "fullscreen" ? s.fullscreen : s.reduce_flashing) = *v;
            else
                problem(node, std::string(name) + " wants true or false");
        } else if (name == "window_size") {
            const toml::array* a = node.as_array();
            bool ok = a && a->size() == 2 && (*a)[0].is_integer() && (*a)[1].is_integer();
            int64_t w = ok ? *(*a)[0].value<int64_t>() : 0, h = ok ? *(*a)[1].value<int64_t>() : 0;
            ok = ok && ((w == 0 && h == 0) || (w >= 1 && w <= 16384 && h >= 1 && h <= 16384));
            if (ok) {
                s.window_width = static_cast<int>(w);
                s.window_height = static_cast<int>(h);
            } else {
                problem(node, "window_size wants [width, height] in pixels, or [0, 0]");
            }
        } else if (name == "aspect") {
            auto v = node.value<std::string>();
            if (node.is_string() && v && (*v == "square" || *v == "4:3"))
                s.aspect = *v == "4:3" ? Aspect::FourThree : Aspect::Square;
            else
                problem(node, "aspect wants \"square\" or \"4:3\"");
        } else if (name == "volume") {
            auto v = node.value<int64_t>();
            if (node.is_integer() && v && *v >= 0 && *v <= 100)
                s.volume = static_cast<int>(*v);
            else
                problem(node, "volume wants a whole number from 0 to 100");
        } else if (name == "language") {
            auto v = node.value<std::string>();
            if (node.is_string() && v && (*v == "ja" || *v == "en"))
                s.language = *v == "en" ? Language::English : Language::Japanese;
            else
                problem(node, "language wants \"ja\" or \"en\"");
        } else if ((name == "keys" || name == "pad") && node.is_table()) {
            read_bindings(*node.as_table(), name == "pad", known_key, s, problems);
        } else {
            problems.push_back({key_line, "unknown setting " + std::string(name)});
        }
    }
    out = std::move(s);
    return true;
}

std::string default_settings_text() {
    const Settings d;
    std::ostringstream out;
    out << "# KV-R settings. The first start wrote every setting at its default;\n"
           "# change what you like. Options on the command line win for one run.\n"
           "\n";
    for (const SettingInfo& info : setting_infos()) {
        const std::string key = info.key;
        out << "# " << info.comment << "\n" << key << " = ";
        if (key == "scale") out << d.scale;
        if (key == "fullscreen") out << (d.fullscreen ? "true" : "false");
        if (key == "window_size") out << "[" << d.window_width << ", " << d.window_height << "]";
        if (key == "aspect") out << toml_quoted(aspect_name(d.aspect));
        if (key == "volume") out << d.volume;
        if (key == "language") out << toml_quoted(language_name(d.language));
        if (key == "reduce_flashing") out << (d.reduce_flashing ? "true" : "false");
        out << "\n";
    }
    out << "\n# Keys: each game key is held by any of the keys listed, by their names as\n"
           "# SDL gives them (\"X\", \"Left\", \"Keypad 4\", \"Left Shift\"). kvr --setup asks.\n"
           "[keys]\n";
    for (int k = 0; k < GAME_KEY_COUNT; ++k) {
        const GameKeyInfo& info = game_key_info(k);
        out << "# " << info.comment << "\n"
            << info.setting << " = " << toml_string_array(d.bindings.keys[k]) << "\n";
    }
    out << "\n# Controllers: buttons by SDL's names (\"a\", \"start\", \"dpup\", \"leftshoulder\"),\n"
           "# stick directions (\"-leftx\", \"+lefty\", ...), \"lefttrigger\", \"righttrigger\".\n"
           "[pad]\n";
    for (int k = 0; k < GAME_KEY_COUNT; ++k) {
        const GameKeyInfo& info = game_key_info(k);
        out << "# " << info.comment << "\n"
            << info.setting << " = " << toml_string_array(d.bindings.pad[k]) << "\n";
    }
    return out.str();
}

std::string toml_string_array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += std::string(i ? ", " : "") + toml_quoted(items[i]);
    return out + "]";
}

bool set_setting_text(std::string& text, std::string_view table, std::string_view key,
                      std::string_view value) {
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error&) {
        return false;
    }
    const std::string line = std::string(key) + " = " + std::string(value) + "\n";
    const toml::node* holder = table.empty() ? &root : root.get(table);
    if (holder && holder->is_table()) {
        if (const toml::node* node = holder->as_table()->get(key)) {
            const size_t begin = offset_of(text, node->source().begin);
            const size_t end = offset_of(text, node->source().end);
            text.replace(begin, end - begin, value);
            return true;
        }
    }
    // Not there yet. A top-level value goes before the first table; a
    // table's value right under its header; a missing table at the end.
    size_t at = text.size();
    if (table.empty()) {
        for (const auto& [k, node] : root) {
            if (!node.is_table() || node.as_table()->is_inline()) continue;
            at = std::min(at, offset_of(text, {node.source().begin.line, 1}));
        }
    } else if (holder && holder->is_table() && !holder->as_table()->is_inline()) {
        // After the table's last value, so that new values come in order.
        uint32_t last = holder->source().begin.line;
        for (const auto& [k, node] : *holder->as_table()) last = std::max(last, node.source().end.line);
        at = offset_of(text, {last + 1, 1});
    } else {
        if (!text.empty() && text.back() != '\n') text += "\n";
        text += "\n[" + std::string(table) + "]\n" + line;
        return true;
    }
    if (at > 0 && at == text.size() && text.back() != '\n') text += "\n", at = text.size();
    text.insert(at, line);
    return true;
}

namespace {
std::string g_settings_path;
bool g_settings_broken = false;
}  // namespace

void set_settings_file(const std::string& path, bool broken) {
    g_settings_path = path;
    g_settings_broken = broken;
}
const std::string& settings_path() { return g_settings_path; }
bool settings_file_broken() { return g_settings_broken; }

bool save_settings(const std::vector<SettingEdit>& edits) {
    if (g_settings_path.empty()) {
        std::fprintf(stderr, "kvr: no place for the settings file (set HOME or use --config=FILE)\n");
        return false;
    }
    if (g_settings_broken) {
        std::fprintf(stderr, "kvr: %s cannot be parsed; it is left as it is\n", g_settings_path.c_str());
        return false;
    }
    std::string text;
    if (!read_text_file(g_settings_path, text)) text = default_settings_text();
    for (const SettingEdit& e : edits) {
        if (!set_setting_text(text, e.table, e.key, e.value)) {
            std::fprintf(stderr, "kvr: %s cannot be parsed; it is left as it is\n", g_settings_path.c_str());
            return false;
        }
    }
    std::string error;
    if (!write_settings_file(g_settings_path, text, error)) {
        std::fprintf(stderr, "kvr: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool read_text_file(const std::string& path, std::string& text) {
    // Only a regular file, and no more than a settings file could hold.
    constexpr std::size_t SETTINGS_MAX_BYTES = 1 << 20;
    return os::read_regular_file(path, SETTINGS_MAX_BYTES, text) == os::ReadResult::Ok;
}

bool write_settings_file(const std::string& path, const std::string& text, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // A settings file that is a link (kept with the player's other
    // dotfiles) is replaced where the link points, and the link stays.
    std::string real = path;
    if (fs::is_symlink(target, ec)) {
        const fs::path to = fs::canonical(target, ec);
        if (ec) {
            error = "cannot write " + path + ": it is a link to nothing";
            return false;
        }
        real = to.string();
    }
    // Saved as the game saves its files: a fresh temporary file renamed
    // over the old one.
    os::AtomicFile out;
    Result<void> saved = out.create(real);
    if (saved) {
        out.write(text.data(), text.size());
        saved = out.commit();
    }
    if (!saved) {
        error = "cannot write " + path + ": " + saved.error().message;
        return false;
    }
    return true;
}

}  // namespace kvr::host
