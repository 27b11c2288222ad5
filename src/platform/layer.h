// A part of a picture that stays the same from frame to frame (the
// cockpit's fixed shapes, the race map): drawn once into an off-screen page
// and then put onto the DrawPage as often as it is needed. Putting it
// writes exactly the pixels that drawing it wrote, whatever the page held
// before, because every drawing routine writes colours that do not depend
// on the pixels under them.
#pragma once

#include <cstdint>
#include <vector>

namespace kvr {

class PreparedLayer {
public:
    // Runs draw() with every drawing routine writing into a blank
    // off-screen page instead of the DrawPage, under the ClipWindow and
    // HalftoneState in force, and keeps the pixels it wrote. State that
    // draw() changes (the HalftoneState, say) stays changed.
    template <typename Draw>
    void prepare(Draw draw) {
        begin_capture();
        draw();
        end_capture();
    }
    // Writes the kept pixels onto the DrawPage.
    void put() const;
    bool prepared() const { return prepared_; }
    void discard();

private:
    void begin_capture();
    void end_capture();

    // A stretch of one row at `offset` from the page's first pixel, its
    // pixels next in pixels_. A copied piece is written whole; a blended
    // piece (written pixels with small gaps between them, as glyphs and
    // thin lines leave) is followed in pixels_ by a mask that is 0xFF for
    // each written pixel and 0 for each gap.
    struct Piece {
        uint32_t offset;
        uint16_t length;
        bool blended;
    };
    std::vector<Piece> pieces_;
    std::vector<uint8_t> pixels_;
    bool prepared_ = false;
};

}  // namespace kvr
