// Editing a settings text in place: a value is set while every other line
// and comment of the player's file stays as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvr::config {

// Sets one value (written as TOML, e.g. "3", "[\"X\"]") in a settings text,
// keeping every other line and comment. table is "" for the top level, or
// "keys" or "pad". False when the text is no TOML.
bool set_setting_text(std::string& text, std::string_view table, std::string_view key,
                      std::string_view value);

// A TOML basic string, and an array of them.
std::string toml_quoted(std::string_view s);
std::string toml_string_array(const std::vector<std::string>& items);

}  // namespace kvr::config
