// PNG output through libpng.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace kvr::host {

// Writes width x height RGB triples as an 8-bit RGB PNG, replacing the
// file as a save does (AtomicFile): never through a link, never over
// anything but a regular file the program may write. On failure the file
// is not left half-written under its name.
Result<void> write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height);
// The same for width x height pixels 0x00RRGGBB.
Result<void> write_png_pixels(const std::string& path, const uint32_t* pixels, int width, int height);
// Composes the visible screen and writes it.
Result<void> write_screenshot(const std::string& path);
// Writes the race picture at width x height as the native resolution shows
// it (the native painter's picture through the palette shown); fails, and
// writes nothing, when the screen shows no native picture.
Result<void> write_native_shot(const std::string& path, int width, int height);

}  // namespace kvr::host
