// The course editor: control points placed with the mouse, the road and
// barriers drawn as they will be raced, the closing of the loop, the save
// dialog and the file-name entry.
#pragma once

#include <cstdint>

#include "game/course_edit.h"

namespace kvr {

// The drawing window on the screen.
constexpr int16_t EDIT_LEFT = 120;
constexpr int16_t EDIT_RIGHT = 519;
constexpr int16_t EDIT_TOP = 0;
constexpr int16_t EDIT_BOTTOM = 399;
// Control points are screen points less (320, 200), y turned up.
static_assert(EDIT_LEFT - 320 == POINT_X_MIN && EDIT_RIGHT - 320 == POINT_X_MAX);
static_assert(200 - EDIT_BOTTOM == POINT_Y_MIN && 200 - EDIT_TOP == POINT_Y_MAX);
// True only in the frame in which a right click tries to close the course.
extern bool closing;
// Set by the last draw_course when one of its tested segments failed.
extern bool rejected;
// Up to 8 typed characters, then ".kvr" and a zero.
extern char name_buffer[13];

enum class EditResult { Closed, Abandoned };
enum class NameEntryResult { Ok, Cancelled };

void run_course_editor();
EditResult edit_course();
void draw_course();
void wait_buttons_released();
void ask_save();
NameEntryResult enter_file_name();

}  // namespace kvr
