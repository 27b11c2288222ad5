// The screens before a race: the main selection screen with its three
// items, the machine chooser and the course chooser with the course files
// of the current directory.
#pragma once

#include <cstdint>
#include <string>

namespace kvr {

constexpr int COURSE_LIST_MAX = 40;    // names the course chooser can list
constexpr int COURSE_ENTRY_BYTES = 9;  // 8 characters filled with spaces, then a zero
constexpr int COURSE_NAME_CHARS = 8;
constexpr int COURSE_ROWS = 5;  // names visible at once in the course chooser

// The base names of the listed course files, as Shift-JIS text.
extern char course_list[COURSE_LIST_MAX][COURSE_ENTRY_BYTES];

// select_machine_and_course results.
constexpr uint8_t SELECT_RACE = 0;
constexpr uint8_t SELECT_BACK = 0xFF;

// The whole selection screen. SELECT_RACE with the player's model chosen
// and a course loaded, or SELECT_BACK after ESC; the curtain is closed in
// both cases.
[[nodiscard]] uint8_t select_machine_and_course();

// The main screen's picture with the item cursor at `item` (0 " Machine ",
// 1 "  Course  ", 2 "Race Start") on the DrawPage. Also rebuilds the
// course map from the track arrays, which tells whether a course is loaded.
void draw_selection_screen(int item);

// The bike-model chooser: RETURN sets the player's model, ESC leaves it.
void choose_machine();

// The course chooser: RETURN on a listed name sets course_file_name and
// record_file_name from it and loads the course and its record file; ESC,
// RETURN with no course file found, or RETURN on a course that cannot be
// loaded changes nothing (the course chosen before stays, with its names
// and ghosts).
void choose_course();

// What RETURN on a listed course does: sets course_file_name and
// record_file_name from the list entry and loads the course and its record
// file. False, with nothing changed, when the course cannot be loaded.
[[nodiscard]] bool load_listed_course(const char* entry);
// Loads the listed course whose file is `base`.kvr (the host's name, case
// aside), as if it had been chosen; false when none is listed or it cannot
// be loaded.
bool load_course_named(const std::string& base);

// Fills `list` with up to `max` base names of the entries of the current
// directory that match the MS-DOS style `mask` ("*" and "?", letters
// without regard to case), directories included, in the byte order of the
// names. Each entry holds the base name (up to the ".") in Shift-JIS,
// filled with spaces to 8 characters and ended by a zero. Only names that
// an entry can name again and shows as they are are listed
// (list_entry_for); names that differ in the case of their base name are
// courses of their own, each listed, and of names that differ only in the
// case of the extension one entry is listed (the name built from it opens
// one of them). Returns the count.
int list_course_files(const char* mask, char (*list)[COURSE_ENTRY_BYTES], int max);

}  // namespace kvr
