// The player's league tokens, one per server, in
// $XDG_CONFIG_HOME/kvr/league-token (or ~/.config/kvr/league-token): lines
// of "SERVER-URL TOKEN", readable by the owner only (mode 0600).
#pragma once

#include <optional>
#include <string>

namespace kvr::league {

std::string token_file_path();

std::optional<std::string> load_token(const std::string& server_url);
// Replaces the token kept for the server; false when the file cannot be
// written (the old one then stays).
bool save_token(const std::string& server_url, const std::string& token);

}  // namespace kvr::league
