// The course editor.
#pragma once

namespace kvr {

void run_course_editor();

}  // namespace kvr
