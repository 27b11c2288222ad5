/*
 * Reads the settings file over the defaults and later writes single edits back into its text.
 * load_settings keeps the path and a broken flag beside the values, and save_settings takes that
 * same record and refuses to write when the flag is set. Saving reads the file again and edits
 * that text instead of writing out the loaded values, so changes made to it by hand in the
 * meantime survive.
 */
#include "config/settings_file.h"

#include <filesystem>

#include "config/settings.h"
#include "config/settings_text.h"
#include "os/atomic_file.h"
#include "os/read_file.h"
#include "os/xdg.h"

namespace kvr::config {

std::string default_settings_path() {
    const std::string dir = os::kvr_directory(os::BaseDirectory::Config);
    return dir.empty() ? "" : dir + "/kvr.conf";
}

LoadedSettings load_settings(const std::string& path, KeyNameCheck known_key) {
    LoadedSettings out;
    out.file.path = path;
    // No HOME: the defaults, and nowhere to keep them.
    if (path.empty()) return out;
    Result<std::string> text = read_text_file(path);
    if (!text) {
        std::error_code ec;
        // read_text_file fails alike for a missing and an unreadable file, so existence is asked
        // separately. Only a file found there is reported and marked broken.
        out.file.missing = !std::filesystem::exists(path, ec);
        if (!out.file.missing) {
            out.faults.push_back("kvr: cannot read " + path + "; the settings file is not used");
            out.notices.push_back("Cannot read " + os::tilde_path(path) + "; the settings file is not used");
            out.file.broken = true;
        }
        return out;
    }
    std::vector<SettingsProblem> problems;
    // A bad value or unknown name is reported but leaves broken false, so later saves may still
    // edit the file. Only text that is no TOML sets it.
    out.file.broken = !parse_settings(*text, out.settings, problems, known_key);
    for (const SettingsProblem& p : problems) {
        const std::string what =
            ":" + std::to_string(p.line) + ": " + p.what +
            (out.file.broken ? "; the settings file is not used (and left as it is)" : "");
        out.faults.push_back("kvr: " + path + what);
        out.notices.push_back(os::tilde_path(path) + what);
    }
    return out;
}

// The array replaces the key's whole list, so names must include the bindings to keep: X and Up
// become ["X", "Up"].
SettingEdit binding_edit(int game_key, bool pad, const std::vector<std::string>& names) {
    return {pad ? "pad" : "keys", host::game_key_info(game_key).setting, toml_string_array(names)};
}

Result<void> save_settings(const SettingsFile& file, const std::vector<SettingEdit>& edits) {
    if (file.path.empty()) return fail("no place for the settings file (set HOME or use --config=FILE)");
    const Error unparsed = fail(file.path + " cannot be parsed; it is left as it is");
    if (file.broken) return unparsed;
    Result<std::string> read = read_text_file(file.path);
    std::string text = read ? std::move(*read) : default_settings_text();
    // The edits are applied in memory and one that fails returns before the write, so they reach
    // the file together or not at all.
    for (const SettingEdit& e : edits)
        if (!set_setting_text(text, e.table, e.key, e.value)) return unparsed;
    return write_settings_file(file.path, text);
}

Result<std::string> read_text_file(const std::string& path) {
    // Only a regular file, and no more than a settings file could hold.
    constexpr std::size_t SETTINGS_MAX_BYTES = 1 << 20;
    std::string text;
    if (os::read_regular_file(path, SETTINGS_MAX_BYTES, text) != os::ReadResult::Ok)
        return fail("cannot read " + path);
    return text;
}

Result<void> write_settings_file(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // A settings file that is a link (kept with the player's other
    // dotfiles) is replaced where the link points, and the link stays.
    std::string real = path;
    if (fs::is_symlink(target, ec)) {
        // canonical follows a chain of links to its end and fails when nothing is there, so a
        // dangling link is reported, not replaced.
        const fs::path to = fs::canonical(target, ec);
        if (ec) return fail("cannot write " + path + ": it is a link to nothing", ec.value());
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
    if (!saved)
        return fail("cannot write " + path + ": " + saved.error().message, saved.error().error_number);
    return success();
}

}  // namespace kvr::config
