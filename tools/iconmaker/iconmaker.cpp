// Build-time maker of the desktop icons: draws the title's emblem with the
// game's own drawing code on a page of the stand-in machine, composes it
// as the screen shows it, cuts out the outer disc and scales it to each
// size asked for, transparent outside the disc.
//
//   kvr_iconmaker OUTDIR NAME SIZE...
//   kvr_iconmaker --source FILE SIZE
//
// writes OUTDIR/SIZExSIZE/apps/NAME.png (8-bit RGBA) for every SIZE, the
// layout of an icon theme; with --source, a C++ source file that holds the
// icon of that size as RGBA bytes, the window's own icon.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/title.h"
#include "host/compose.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"

namespace {

using namespace kvr;

// Premultiplied RGBA, one float per channel.
struct Pixel {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Picture {
    int side = 0;
    std::vector<Pixel> pixels;
    Pixel& at(int x, int y) { return pixels[static_cast<size_t>(y) * side + x]; }
    const Pixel& at(int x, int y) const { return pixels[static_cast<size_t>(y) * side + x]; }
};

// The emblem as the title shows it, cut out along its outer disc (twice as
// wide as high on the 640 x 400 screen) and centred on a square,
// transparent outside the disc.
Picture draw_emblem_picture() {
    graphics_start();
    set_draw_page(1);
    clear_draw_page(0);
    // The outer disc alone, in one colour: the shape to cut out.
    draw_circle(TITLE_EMBLEM_X, TITLE_EMBLEM_Y, TITLE_EMBLEM_RADIUS, CIRCLE_FILLED | 15);
    const uint8_t* disc = host::video().pages[1].pixels;
    int left = host::PAGE_WIDTH, right = -1, top = host::PAGE_HEIGHT, bottom = -1;
    for (int y = 0; y < host::PAGE_HEIGHT; ++y) {
        for (int x = 0; x < host::PAGE_WIDTH; ++x) {
            if (!disc[y * host::PAGE_WIDTH + x]) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    const std::vector<uint8_t> inside(disc, disc + host::PAGE_PIXELS);

    set_draw_page(0);
    clear_draw_page(0);
    draw_title_emblem();
    set_display_page(0);
    std::vector<uint8_t> rgb(static_cast<size_t>(host::SCREEN_WIDTH) * host::SCREEN_HEIGHT * 3);
    host::compose_screen_rgb(rgb.data());

    Picture out;
    out.side = std::max(right - left, bottom - top) + 1;
    out.pixels.resize(static_cast<size_t>(out.side) * out.side);
    const int x0 = left - (out.side - (right - left + 1)) / 2;
    const int y0 = top - (out.side - (bottom - top + 1)) / 2;
    for (int y = 0; y < out.side; ++y) {
        for (int x = 0; x < out.side; ++x) {
            const int px = x0 + x, py = y0 + y;
            if (px < 0 || py < 0 || px >= host::PAGE_WIDTH || py >= host::PAGE_HEIGHT) continue;
            const size_t i = static_cast<size_t>(py) * host::SCREEN_WIDTH + px;
            if (!inside[i]) continue;
            out.at(x, y) = {rgb[i * 3] / 255.0f, rgb[i * 3 + 1] / 255.0f, rgb[i * 3 + 2] / 255.0f, 1.0f};
        }
    }
    return out;
}

// Scales by averaging: every target pixel is the mean of the source area it
// covers, partly covered source pixels weighted by their share.
Picture scale_to(const Picture& src, int side) {
    Picture out;
    out.side = side;
    out.pixels.resize(static_cast<size_t>(side) * side);
    const double step = static_cast<double>(src.side) / side;
    for (int ty = 0; ty < side; ++ty) {
        const double sy0 = ty * step, sy1 = (ty + 1) * step;
        for (int tx = 0; tx < side; ++tx) {
            const double sx0 = tx * step, sx1 = (tx + 1) * step;
            double r = 0, g = 0, b = 0, a = 0, area = 0;
            for (int sy = static_cast<int>(sy0); sy < sy1 && sy < src.side; ++sy) {
                const double wy = std::min<double>(sy + 1, sy1) - std::max<double>(sy, sy0);
                for (int sx = static_cast<int>(sx0); sx < sx1 && sx < src.side; ++sx) {
                    const double w = wy * (std::min<double>(sx + 1, sx1) - std::max<double>(sx, sx0));
                    const Pixel& p = src.at(sx, sy);
                    r += w * p.r;
                    g += w * p.g;
                    b += w * p.b;
                    a += w * p.a;
                    area += w;
                }
            }
            out.at(tx, ty) = {static_cast<float>(r / area), static_cast<float>(g / area),
                              static_cast<float>(b / area), static_cast<float>(a / area)};
        }
    }
    return out;
}

uint8_t to_byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

std::vector<uint8_t> rgba_bytes(const Picture& pic) {
    std::vector<uint8_t> rgba(static_cast<size_t>(pic.side) * pic.side * 4);
    for (size_t i = 0; i < pic.pixels.size(); ++i) {
        const Pixel& p = pic.pixels[i];
        const uint8_t alpha = to_byte(p.a);
        rgba[i * 4 + 3] = alpha;
        if (alpha == 0) continue;  // transparent pixels stay black
        rgba[i * 4] = to_byte(p.r / p.a);
        rgba[i * 4 + 1] = to_byte(p.g / p.a);
        rgba[i * 4 + 2] = to_byte(p.b / p.a);
    }
    return rgba;
}

bool write_png(const std::filesystem::path& path, const Picture& pic) {
    const std::vector<uint8_t> rgba = rgba_bytes(pic);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pic.side);
    image.height = static_cast<png_uint_32>(pic.side);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

}  // namespace

bool write_source(const std::filesystem::path& path, const Picture& pic) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "// Drawn by kvr_iconmaker from the title emblem: the window's icon.\n");
    std::fprintf(f, "namespace kvr {\nextern const int WINDOW_ICON_SIDE = %d;\n", pic.side);
    std::fprintf(f, "extern const unsigned char WINDOW_ICON_RGBA[] = {");
    const std::vector<uint8_t> rgba = rgba_bytes(pic);
    for (size_t i = 0; i < rgba.size(); ++i) std::fprintf(f, "%s%u,", i % 16 ? "" : "\n", rgba[i]);
    std::fprintf(f, "\n};\n}  // namespace kvr\n");
    return std::fclose(f) == 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--source") {
        const int side = std::atoi(argv[3]);
        if (side < 1 || side > 256 || !write_source(argv[2], scale_to(draw_emblem_picture(), side))) {
            std::fprintf(stderr, "kvr_iconmaker: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: kvr_iconmaker OUTDIR NAME SIZE...\n");
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    const std::string name = argv[2];
    const Picture emblem = draw_emblem_picture();
    for (int i = 3; i < argc; ++i) {
        const int side = std::atoi(argv[i]);
        if (side < 1 || side > 1024) {
            std::fprintf(stderr, "kvr_iconmaker: bad size %s\n", argv[i]);
            return 2;
        }
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        const std::filesystem::path dir = out_dir / size / "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (!write_png(dir / (name + ".png"), scale_to(emblem, side))) {
            std::fprintf(stderr, "kvr_iconmaker: cannot write %s\n", (dir / (name + ".png")).c_str());
            return 1;
        }
    }
    return 0;
}
