#include "platform/layer.h"

#include <cstring>

#include "host/machine.h"
#include "platform/draw_internal.h"

namespace kvr {

namespace draw_detail {
uint8_t* offscreen_pixels = nullptr;
}  // namespace draw_detail

namespace {

// Drawing writes palette indices 0..15 only, so a byte of this value in
// the off-screen page was never written.
constexpr uint8_t UNWRITTEN = 0xFF;
constexpr uint64_t UNWRITTEN_WORD = 0x0101010101010101ull * UNWRITTEN;

host::Page g_offscreen;

// n bytes from s to d. Short runs (most runs of thin lines and glyphs) take
// a few overlapping word copies instead of a call.
[[gnu::always_inline]] inline void copy_bytes(uint8_t* d, const uint8_t* s, size_t n) {
    if (n > 256) {
        std::memcpy(d, s, n);
        return;
    }
    if (n > 32) {
        // 32 at a time, the last 32 overlapping the ones before.
        for (size_t i = 0; i + 32 <= n; i += 32) std::memcpy(d + i, s + i, 32);
        std::memcpy(d + n - 32, s + n - 32, 32);
        return;
    }
    if (n >= 16) {
        uint64_t a[2], b[2];
        std::memcpy(a, s, 16);
        std::memcpy(b, s + n - 16, 16);
        std::memcpy(d, a, 16);
        std::memcpy(d + n - 16, b, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else {
        for (size_t i = 0; i < n; ++i) d[i] = s[i];
    }
}

// d = (d & ~m) | s over n bytes, where s is 0 wherever m is: eight bytes at
// a time, the rest one by one (an overlapping last word would read back
// bytes just stored, which stalls the processor).
[[gnu::always_inline]] inline void blend_bytes(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t dv, sv, mv;
        std::memcpy(&dv, d + i, 8);
        std::memcpy(&sv, s + i, 8);
        std::memcpy(&mv, m + i, 8);
        dv = (dv & ~mv) | sv;
        std::memcpy(d + i, &dv, 8);
    }
    for (; i < n; ++i)
        if (m[i]) d[i] = s[i];
}

// Runs of written pixels closer than this are put as one blended piece.
constexpr int MAX_GAP = 24;

}  // namespace

void PreparedLayer::begin_capture() {
    std::memset(g_offscreen.pixels, UNWRITTEN, host::PAGE_PIXELS);
    draw_detail::offscreen_pixels = g_offscreen.pixels;
}

void PreparedLayer::end_capture() {
    draw_detail::offscreen_pixels = nullptr;
    pieces_.clear();
    pixels_.clear();
    for (int y = 0; y < host::PAGE_HEIGHT; ++y) {
        const uint8_t* row = g_offscreen.row(y);
        int x = 0;
        while (x < host::PAGE_WIDTH) {
            // Unwritten stretches eight pixels at a time.
            uint64_t w;
            if (x % 8 == 0 && x + 8 <= host::PAGE_WIDTH) {
                std::memcpy(&w, row + x, 8);
                if (w == UNWRITTEN_WORD) {
                    x += 8;
                    continue;
                }
            }
            if (row[x] == UNWRITTEN) {
                ++x;
                continue;
            }
            // A piece from x: runs of written pixels with gaps of at most
            // MAX_GAP between them.
            int end = x, gaps = 0;
            for (;;) {
                while (end < host::PAGE_WIDTH && row[end] != UNWRITTEN) ++end;
                int next = end;
                while (next < host::PAGE_WIDTH && next - end <= MAX_GAP && row[next] == UNWRITTEN) ++next;
                if (next >= host::PAGE_WIDTH || row[next] == UNWRITTEN) break;
                gaps += next - end;
                end = next;
            }
            const auto offset = static_cast<uint32_t>(y * host::PAGE_WIDTH + x);
            pieces_.push_back({offset, static_cast<uint16_t>(end - x), gaps != 0});
            for (int i = x; i < end; ++i) pixels_.push_back(row[i] == UNWRITTEN ? 0 : row[i]);
            if (gaps != 0)
                for (int i = x; i < end; ++i) pixels_.push_back(row[i] == UNWRITTEN ? 0 : 0xFF);
            x = end;
        }
    }
    prepared_ = true;
}

void PreparedLayer::put() const {
    uint8_t* page = draw_page_pixels();
    const uint8_t* s = pixels_.data();
    for (const Piece& p : pieces_) {
        uint8_t* d = page + p.offset;
        const size_t n = p.length;
        if (!p.blended) {
            copy_bytes(d, s, n);
            s += n;
            continue;
        }
        blend_bytes(d, s, s + n, n);
        s += 2 * n;
    }
}

void PreparedLayer::discard() {
    pieces_.clear();
    pixels_.clear();
    prepared_ = false;
}

}  // namespace kvr
