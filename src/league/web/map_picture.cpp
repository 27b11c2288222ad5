/*
 * Draws a course's outline with the game's own routines onto the process's video page, copies the
 * panel's rectangle out as RGB and compresses that into a PNG held in memory. course_map_png
 * parses the bytes, then takes its turn on the game tables, saves them, draws and reads the pixels
 * back. Leaving that block restores the tables before the turn is given up, and encode_png_rgb
 * works on the private copy afterwards. Both functions report failure as an empty vector.
 */
#include "league/web/map_picture.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "game/course_file.h"
#include "game/track.h"
#include "host/machine.h"
#include "league/judge.h"
#include "platform/draw.h"
#include "platform/video.h"
#include "scene/cockpit.h"

namespace kvr::league::web {

namespace {

// The selection screen's course panel: its frame and fill, and the map's
// scale and origin inside it.
constexpr int PANEL_X0 = 439, PANEL_Y0 = 249, PANEL_X1 = 540, PANEL_Y1 = 350;
constexpr uint8_t FRAME_COLOUR = 7, PANEL_COLOUR = 9;
// The origin is the panel's middle: (439 + 540) / 2 and (249 + 350) / 2 are 489.5 and 299.5,
// rounded up to 490 and 300.
constexpr int16_t MAP_SCALE = 320, MAP_X = 490, MAP_Y = 300;
// 540 - 439 + 1 = 102, and the rows give the same. course_map_png sizes its buffer by
// MAP_PICTURE_SIZE but fills it by the panel's bounds, so a larger panel would write past the end.
static_assert(PANEL_X1 - PANEL_X0 + 1 == MAP_PICTURE_SIZE && PANEL_Y1 - PANEL_Y0 + 1 == MAP_PICTURE_SIZE);

// Everything the drawing changes, put back afterwards: the league's
// verifier shares the track arrays, and the machine's page is the
// process's one page.
struct SavedTables {
    int16_t x[TRACK_CAPACITY], y[TRACK_CAPACITY], z[TRACK_CAPACITY];
    int16_t px[POINT_CAPACITY], py[POINT_CAPACITY];
    StartPoseData start;
    ClipWindow clip;
    HalftoneState halftone;
    int draw_page;
    uint8_t palette[16][3];
    std::unique_ptr<host::Page> page = std::make_unique<host::Page>();

    SavedTables() {
        std::memcpy(x, edge_x, sizeof x);
        std::memcpy(y, edge_y, sizeof y);
        std::memcpy(z, edge_z, sizeof z);
        std::memcpy(px, point_x, sizeof px);
        std::memcpy(py, point_y, sizeof py);
        start = StartPose;
        clip = clip_window;
        halftone = halftone_state;
        draw_page = host::video().draw_page;
        std::memcpy(palette, host::video().palette, sizeof palette);
        *page = host::video().pages[draw_page];
    }
    ~SavedTables() {
        // Goes to the page number saved at construction, whichever page is current by now, since
        // the copy was taken from that one.
        host::video().pages[draw_page] = *page;
        std::memcpy(host::video().palette, palette, sizeof palette);
        host::video().draw_page = draw_page;
        halftone_state = halftone;
        clip_window = clip;
        StartPose = start;
        std::memcpy(point_y, py, sizeof py);
        std::memcpy(point_x, px, sizeof px);
        std::memcpy(edge_z, z, sizeof z);
        std::memcpy(edge_y, y, sizeof y);
        std::memcpy(edge_x, x, sizeof x);
    }
};

}  // namespace

std::vector<uint8_t> encode_png_rgb(const uint8_t* rgb, int width, int height) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this setjmp from the calls below; the partial
    // output is then dropped and an empty vector returned.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png,
                      const_cast<png_bytep>(rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> course_map_png(const std::vector<uint8_t>& course_bytes) {
    auto course = std::make_unique<CourseData>();
    if (!parse_course(course_bytes.data(), course_bytes.size(), *course)) return {};
    std::vector<uint8_t> rgb(static_cast<size_t>(MAP_PICTURE_SIZE) * MAP_PICTURE_SIZE * 3);
    {
        const auto turn = game_tables_turn();
        // Declared after the turn and so destroyed before it: the tables are back in place before
        // the turn passes on.
        const SavedTables saved;
        install_course(*course);
        load_palette(NORMAL_PALETTE);
        set_clip_window(0, 0, 639, 399);
        apply_colour_code(0);
        draw_framed_box(PANEL_X0, PANEL_Y0, PANEL_X1, PANEL_Y1, FRAME_COLOUR, PANEL_COLOUR);
        build_course_map(MAP_SCALE, MAP_SCALE);
        draw_map_outline(MAP_X, MAP_Y);
        // Through the palette as the display shows it: level L is 17 L.
        const host::VideoState& v = host::video();
        const host::Page& page = v.pages[v.draw_page];
        size_t at = 0;
        for (int y = PANEL_Y0; y <= PANEL_Y1; ++y) {
            for (int x = PANEL_X0; x <= PANEL_X1; ++x) {
                // The low four bits keep the index within the palette's 16 entries; a level of 15
                // then becomes 17 * 15 = 255.
                const uint8_t index = page.row(y)[x] & 0x0F;
                for (int c = 0; c < 3; ++c) rgb[at++] = static_cast<uint8_t>(17 * v.palette[index][c]);
            }
        }
    }
    return encode_png_rgb(rgb.data(), MAP_PICTURE_SIZE, MAP_PICTURE_SIZE);
}

}  // namespace kvr::league::web
