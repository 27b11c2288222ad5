/*
 * Turns RGB triples, packed pixels, the composed screen or the native painter's picture into PNG
 * files. Every route ends in write_png_rgb, which takes tightly packed rows of three bytes per
 * pixel. There libpng hands its encoded bytes to a callback that appends them to an atomic file,
 * and only the commit after the last chunk puts the picture under its name.
 */
#include "host/png_writer.h"

#include <png.h>

#include <cerrno>
#include <vector>

#include "host/compose.h"
#include "host/machine.h"
#include "os/atomic_file.h"

namespace kvr::host {

namespace {

// Called by libpng with the AtomicFile given to png_set_write_fn. png_error does not return: it
// jumps back to the setjmp in write_png_rgb.
void write_to_file(png_structp png, png_bytep data, png_size_t size) {
    auto* file = static_cast<os::AtomicFile*>(png_get_io_ptr(png));
    if (!file->write(data, size)) png_error(png, "write failed");
}

// Given a null flush function, libpng would fall back on its own, which treats the io pointer as a
// FILE*; here that pointer is an AtomicFile.
void flush_nothing(png_structp) {}

}  // namespace

Result<void> write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height) {
    // Like a saved course: a fresh file renamed over the old one, never
    // written through a link or into a device; a picture is not worth
    // waiting for the disk.
    os::AtomicFile file;
    if (Result<void> made = file.create(path, {.durable = false}); !made)
        return fail("cannot write " + path + ": " + made.error().message, made.error().error_number);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return fail("cannot write " + path + ": out of memory", ENOMEM);
    }
    // Built before setjmp because a longjmp runs no destructors. At width 640, row 2 starts at
    // byte 2 * 640 * 3 = 3840.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3);
    if (setjmp(png_jmpbuf(png))) {
        // A write failed (or libpng refused): nothing is put in the
        // picture's place.
        png_destroy_write_struct(&png, &info);
        file.discard();
        return fail("cannot write " + path);
    }
    png_set_write_fn(png, &file, write_to_file, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (Result<void> done = file.commit(); !done)
        return fail("cannot write " + path + ": " + done.error().message, done.error().error_number);
    return success();
}

Result<void> write_png_pixels(const std::string& path, const uint32_t* pixels, int width, int height) {
    // Widened to size_t before multiplying, so that the product is not computed in int.
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    pixels_to_rgb(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), rgb.data());
    return write_png_rgb(path, rgb.data(), width, height);
}

Result<void> write_screenshot(const std::string& path) {
    std::vector<uint8_t> rgb(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3);
    compose_screen_rgb(rgb.data());
    return write_png_rgb(path, rgb.data(), SCREEN_WIDTH, SCREEN_HEIGHT);
}

Result<void> write_native_shot(const std::string& path, int width, int height) {
    const NativePainter paint = native_painter();
    if (!paint) return fail("no native picture to write as " + path);
    // Checked before the buffers are sized from these numbers.
    if (width < 1 || height < 1 || width > NATIVE_MAX_WIDTH || height > NATIVE_MAX_HEIGHT)
        return fail("cannot write " + path + ": no picture of that size");
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> indices(n);
    paint(1.0, width, height, indices.data());
    const VideoState& v = video();
    std::vector<uint8_t> rgb(n * 3);
    // The low four bits of an index choose the colour. Its 4-bit channels times 17 span the full
    // byte: 0 stays 0, 10 becomes 170, 15 becomes 255.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + static_cast<size_t>(c)] =
                static_cast<uint8_t>(17 * (v.palette[indices[i] & 15][c] & 15));
    return write_png_rgb(path, rgb.data(), width, height);
}

}  // namespace kvr::host
