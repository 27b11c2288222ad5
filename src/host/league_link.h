// The game's link to a league, only when the player set its address: a
// worker thread fetches a course's league ghosts and submits kept runs, each
// request bounded by a 5 s timeout, so that no answer, a bad one or a slow
// server never holds up the game. Nothing here proves a run: the game
// proves the fetched runs itself before it lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvr::host {

constexpr int LEAGUE_TIMEOUT_SECONDS = 5;

// `url`: the league ("http://host:port", an optional path after it); empty
// turns the link off. `token`: kvr-league register's token for it, empty
// when there is none. `settle`: a request in flight is waited for (at most
// the timeout) before its answer is asked for, so that a headless run on
// its virtual clock sees the same answers every time; a window never waits.
void set_up_league(const std::string& url, const std::string& token, bool submit, bool settle);
bool league_on();
bool league_submits();

enum class LeagueAnswer { Off, Pending, Ready, Failed };
// The league's record file of the course (by the SHA-256 of its bytes),
// fetched on the first call; Ready with empty bytes when the league does
// not know the course.
LeagueAnswer league_ghosts(const std::string& course_id, std::string& record_bytes);

// How many fetches have been answered (or failed) so far: a screen that
// listed a Pending answer draws again when this changes. True while a
// fetch is still waited for, so that a window's wait looks now and then.
uint64_t league_answers();
bool league_fetch_pending();

// Submits a run (frame bytes and terminator) in the background; the
// outcome comes as a notice.
void league_submit(const std::string& course_id, int machine, const std::vector<uint8_t>& run);

// The next line for the player (an outcome, or "league unreachable" the
// first time the league cannot be reached); empty when there is none.
// Every line is also written on standard error.
std::string take_league_notice();

}  // namespace kvr::host
