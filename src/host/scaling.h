// Where the 640 x 400 screen goes in a window and how it gets there: the
// place of the picture, nearest-neighbour scaling by whole multiples (the
// widening done by vector code where the compiler has it), and the one
// pass that composes screen lines straight into a window's pixels, with an
// overlay drawn over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/compose.h"

namespace kvr::host {

struct ViewRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The place of the picture in an output of out_w x out_h pixels: the
// largest whole multiple of 640 x 400 that fits, centred, with black
// borders around it; an output smaller than 640 x 400 gets the largest
// picture of the same shape that fits.
ViewRect fit_view(int out_w, int out_h);

// How the picture fills the window: by whole multiples with borders (the
// original pixels, as before); as large as the window's shape allows,
// nearest neighbour, each screen pixel ⌊s⌋ or ⌈s⌉ window pixels wide and
// high ("fit"); or as large, with the edges between screen pixels blended
// over at most one window pixel ("smooth", sharp-bilinear).
enum class Scaling { Integer, Fit, Smooth };

// The picture's place for a scaling: in the square shape, fit_view for
// Integer, the largest 16:10 rectangle that fits, centred, for the others;
// in the 4:3 shape the largest 4:3 rectangle for all three.
ViewRect place_view(int out_w, int out_h, bool four_three, Scaling scaling);

// The largest whole scale, at most `wanted`, at which a 640 x 400 window
// fits into a usable area of area_w x area_h (at least 1).
int fitting_scale(int wanted, int area_w, int area_h);

// Window rows [first, end).
struct RowBand {
    int first = 0, end = 0;
};
// The window rows that show source rows first_row .. first_row + rows - 1.
RowBand scaled_rows(const ViewRect& view, int first_row, int rows);

// Each of the n pixels of src `scale` times side by side into dst.
void widen_line(const uint32_t* src, int n, uint32_t* dst, int scale);
// The same without vector code: what widen_line must equal.
void widen_line_portable(const uint32_t* src, int n, uint32_t* dst, int scale);

// Scales source rows first_row .. first_row + rows - 1 of a composed
// 640 x 400 picture into view (nearest neighbour) in a 32-bit destination
// of `pitch` bytes per row; pixels outside view are untouched.
void scale_picture(const uint32_t* src, uint8_t* dst, int pitch, const ViewRect& view, int first_row = 0,
                   int rows = SCREEN_HEIGHT);

// Something drawn over the composed picture in the window only: never into
// the pages, never into shots (a "PAUSE" sign, a message).
class Overlay {
public:
    virtual ~Overlay() = default;
    // The screen lines [first, end) it may draw on.
    virtual RowBand lines() const = 0;
    // Draws over composed screen line y: 640 pixels 0x00RRGGBB.
    virtual void draw_line(int y, uint32_t* line) const = 0;
};

// The one pass from the screen's source to a window: composes each screen
// line whose flag in `lines` (400 of them) is set and writes it scaled into
// view in a 32-bit destination of `pitch` bytes per row, with `overlay`
// (may be null) drawn over it first. Pixels outside view and window rows of
// unflagged lines are untouched.
void compose_into_view(const ScreenSource& screen, const bool* lines, uint8_t* dst, int pitch,
                       const ViewRect& view, const Overlay* overlay);

// One axis of sharp-bilinear scaling: window pixel i shows source pixel
// `index` blended with index + 1 by weight/256. The source is first
// widened by the smallest whole factor k >= s (nearest neighbour), then
// scaled down to the window bilinearly, so that only the one window pixel
// across each source edge is blended; at a whole scale every weight is 0.
struct Tap {
    int index = 0;
    int weight = 0;  // 0..255
};
std::vector<Tap> sharp_bilinear_taps(int source, int window);

// The "smooth" scaling's painter: keeps the composed screen, so that the
// window rows of changed lines can be blended from their neighbours.
class SmoothPainter {
public:
    // As compose_into_view: composes the flagged screen lines (with the
    // overlay) and writes every window row that shows one of them.
    void paint(const ScreenSource& screen, const bool* lines, uint8_t* dst, int pitch, const ViewRect& view,
               const Overlay* overlay);
    // The picture must be composed anew (another screen, a new window).
    void forget() { composed_ = false; }

private:
    std::vector<uint32_t> picture_ = std::vector<uint32_t>(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    // Each source row scaled across to the view's width.
    std::vector<uint32_t> across_;
    std::vector<Tap> columns_, rows_;
    ViewRect view_{};
    bool composed_ = false;
};

}  // namespace kvr::host
