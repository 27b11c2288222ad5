// Stand-in until the course editor exists: returns at once.
#include "course/editor.h"

namespace kvr {

void run_course_editor() {}

}  // namespace kvr
