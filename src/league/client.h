// The kvr-league subcommands that work on the current play directory:
// register, submit, top, pull, get and courses.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kvr::league {

// Exit statuses.
constexpr int EXIT_OK = 0;
constexpr int EXIT_REFUSED = 1;  // the league refused, or could not be reached
constexpr int EXIT_USAGE = 2;

// The league's URL: --server=URL, else $KVR_LEAGUE, else the local default.
std::string league_url(const std::string& option);

// Runs one subcommand with its words (the subcommand first, --server and
// --timeout already taken out). Connecting and each answer wait at most
// timeout_seconds.
int run_client(const std::string& server, int timeout_seconds, const std::vector<std::string>& words,
               std::ostream& out, std::ostream& err);

}  // namespace kvr::league
