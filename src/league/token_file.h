// The player's league tokens, one per league, in
// $XDG_CONFIG_HOME/kvr/league-token (or ~/.config/kvr/league-token; see
// os::kvr_directory): lines of "ORIGIN TOKEN NAME", readable by the owner
// only (mode 0600). A league is known by its origin (scheme, host in lower
// case, port), so that "http://LOCALHOST:8637/" and "http://localhost:8637"
// share a token (as do all names of the loopback interface: localhost,
// 127.0.0.1, ::1); lines of older files ("URL TOKEN", no name) are read
// the same way.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "league/http_client.h"

namespace kvr::league {

std::string token_file_path();

struct KeptToken {
    std::string token;
    std::string name;  // the player's name, empty in lines of older files
};

std::optional<KeptToken> load_token(const Origin& league);
// Replaces the token kept for the league; on failure the old file stays.
Result<void> save_token(const Origin& league, const std::string& token, const std::string& name);

}  // namespace kvr::league
