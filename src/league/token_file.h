// The player's league tokens, one per server, in
// $XDG_CONFIG_HOME/kvr/league-token (or ~/.config/kvr/league-token; see
// os::kvr_directory): lines
// of "SERVER-URL TOKEN", readable by the owner only (mode 0600).
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace kvr::league {

std::string token_file_path();

std::optional<std::string> load_token(const std::string& server_url);
// Replaces the token kept for the server; on failure the old file stays.
Result<void> save_token(const std::string& server_url, const std::string& token);

}  // namespace kvr::league
