// save_course with the editor's entry count, kept apart so that code using
// only the explicit form does not need the editor linked in.
#include "course/course_file.h"
#include "course/editor.h"

namespace kvr {

int save_course(const char* name) { return save_course(name, edge_count); }

}  // namespace kvr
