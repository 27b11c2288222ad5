// The league's watch in the browser: the game's own layers compiled to
// WebAssembly behind a few C functions that the watch page calls. The
// page fetches the course and record files and hands over their bytes;
// they are outside input and pass the same checks as the game's loaders
// before anything uses them.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "game/course_edit.h"
#include "game/course_file.h"
#include "game/record_file.h"
#include "host/compose.h"
#include "host/machine.h"
#include "host/web/web_backend.h"
#include "platform/video.h"

namespace {

struct Loaded {
    std::vector<uint8_t> course;
    kvr::RecordBlocks record{};
    int machine = 0;
};
std::unique_ptr<Loaded> loaded;

// The screen as RGBA, the canvas's ImageData.
std::vector<uint8_t> picture(static_cast<size_t>(kvr::host::SCREEN_WIDTH) * kvr::host::SCREEN_HEIGHT * 4);

}  // namespace

extern "C" {

// What kvr_web_load answers.
enum LoadResult {
    LOAD_OK = 0,
    LOAD_UNFIT_COURSE = 1,     // not a course file the game loads
    LOAD_UNMADE_COURSE = 2,    // one the editor could not have made
    LOAD_NO_RUN = 3,           // the record file has no sound run for the machine
    LOAD_BAD_MACHINE = 4,
};

EMSCRIPTEN_KEEPALIVE void* kvr_web_alloc(int size) { return size > 0 && size <= (1 << 20) ? std::malloc(size) : nullptr; }
EMSCRIPTEN_KEEPALIVE void kvr_web_free(void* p) { std::free(p); }

EMSCRIPTEN_KEEPALIVE int kvr_web_start() {
    kvr::host::install_backend(kvr::host::make_web_backend());
    kvr::load_palette(kvr::NORMAL_PALETTE);
    return 0;
}

// The course file's and the record file's bytes, and the machine whose
// run is watched.
EMSCRIPTEN_KEEPALIVE int kvr_web_load(const uint8_t* course, int course_size, const uint8_t* record,
                                      int record_size, int machine) {
    if (machine < 0 || machine > 2) return LOAD_BAD_MACHINE;
    if (!course || course_size < 0 || !record || record_size < 0) return LOAD_UNFIT_COURSE;
    auto data = std::make_unique<kvr::CourseData>();
    if (!kvr::parse_course(course, static_cast<size_t>(course_size), *data)) return LOAD_UNFIT_COURSE;
    if (kvr::course_fit(*data).fit != kvr::CourseFit::Fits) return LOAD_UNMADE_COURSE;
    const kvr::RecordBlocks blocks = kvr::decode_record(record, static_cast<size_t>(record_size));
    const kvr::RecordBlock& watched = blocks[static_cast<size_t>(machine)];
    if (!watched.sound || watched.frames.empty()) return LOAD_NO_RUN;
    auto l = std::make_unique<Loaded>();
    l->course.assign(course, course + course_size);
    l->record = blocks;
    l->machine = machine;
    loaded = std::move(l);
    return LOAD_OK;
}

// The screen as the display shows it now, 640 x 400 RGBA.
EMSCRIPTEN_KEEPALIVE const uint8_t* kvr_web_picture() {
    kvr::host::compose_rgba(picture.data());
    return picture.data();
}

}  // extern "C"
