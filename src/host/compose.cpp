#include "host/compose.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "host/font_rom.h"
#include "host/machine.h"

namespace kvr::host {

namespace {

uint32_t text_colour(uint8_t attr) {
    uint32_t r = (attr & 0x40) ? 0xFF : 0;
    uint32_t g = (attr & 0x80) ? 0xFF : 0;
    uint32_t b = (attr & 0x20) ? 0xFF : 0;
    return (r << 16) | (g << 8) | b;
}

// The 16 rows of a text cell's glyph, eight pixel bits each (leftmost in
// bit 7), read once per cell.
void cell_glyph(uint16_t code, uint8_t rows[16]) {
    const auto low = static_cast<uint8_t>(code & 0xFF);
    const auto high = static_cast<uint8_t>(code >> 8);
    if (high == 0) {
        std::memcpy(rows, ank8x16_glyph(low), 16);
        return;
    }
    // Full-width character: the first cell shows the left half, the second
    // (high byte ORed with 0x80) the right half.
    uint8_t glyph[32];
    bool right = (high & 0x80) != 0;
    kanji_glyph(static_cast<uint8_t>(low + 0x20), static_cast<uint8_t>(high & 0x7F), glyph);
    for (int row = 0; row < 16; ++row) rows[row] = glyph[row * 2 + (right ? 1 : 0)];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVR_AVX2_PALETTE 1
[[gnu::target("avx2"), gnu::always_inline]] inline void store(uint32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// 32 page pixels at a time, `count` of them (a multiple of 32): each of
// the three channels looked up for all of them with one byte shuffle, then
// interleaved into 32-bit pixels, and for scale 2 each pixel doubled.
[[gnu::target("avx2")]] void expand_avx2(const uint8_t* src, uint32_t* dst, int count, int scale,
                                         const uint8_t channel[3][16]) {
    const __m256i red =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(channel[0])));
    const __m256i green =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(channel[1])));
    const __m256i blue =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(channel[2])));
    const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    for (int x = 0; x < count; x += 32) {
        const __m256i index =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x)), low_nibbles);
        const __m256i r = _mm256_shuffle_epi8(red, index);
        const __m256i g = _mm256_shuffle_epi8(green, index);
        const __m256i b = _mm256_shuffle_epi8(blue, index);
        // Within each 128-bit lane: pixels 0-7 and 8-15 of the lane's 16.
        const __m256i bg_low = _mm256_unpacklo_epi8(b, g), bg_high = _mm256_unpackhi_epi8(b, g);
        const __m256i r_low = _mm256_unpacklo_epi8(r, zero), r_high = _mm256_unpackhi_epi8(r, zero);
        // Four pixels of each lane per vector: lane 0 holds pixels of
        // 0..15, lane 1 the same of 16..31.
        const __m256i p[4] = {_mm256_unpacklo_epi16(bg_low, r_low), _mm256_unpackhi_epi16(bg_low, r_low),
                              _mm256_unpacklo_epi16(bg_high, r_high), _mm256_unpackhi_epi16(bg_high, r_high)};
        if (scale == 1) {
            uint32_t* d = dst + x;
            store(d, _mm256_permute2x128_si256(p[0], p[1], 0x20));
            store(d + 8, _mm256_permute2x128_si256(p[2], p[3], 0x20));
            store(d + 16, _mm256_permute2x128_si256(p[0], p[1], 0x31));
            store(d + 24, _mm256_permute2x128_si256(p[2], p[3], 0x31));
            continue;
        }
        uint32_t* d = dst + 2 * x;
        for (int k = 0; k < 4; ++k) {
            // Pixels 4k..4k+3 of each lane, each twice.
            const __m256i a = _mm256_unpacklo_epi32(p[k], p[k]), c = _mm256_unpackhi_epi32(p[k], p[k]);
            store(d + 8 * k, _mm256_permute2x128_si256(a, c, 0x20));
            store(d + 32 + 8 * k, _mm256_permute2x128_si256(a, c, 0x31));
        }
    }
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

ScreenSource machine_screen() {
    const VideoState& v = video();
    return {v.pages[v.display_page & 1].pixels,
            v.palette,
            v.text_code,
            v.text_attr,
            v.lines200,
            v.graphics_shown};
}

PaletteRows::PaletteRows(const uint8_t (*palette)[3]) {
    for (int i = 0; i < 16; ++i) {
        const uint32_t r = palette[i][0] & 15, g = palette[i][1] & 15, b = palette[i][2] & 15;
        lut_[i] = ((r * 17) << 16) | ((g * 17) << 8) | (b * 17);
        channel_[0][i] = static_cast<uint8_t>(r * 17);
        channel_[1][i] = static_cast<uint8_t>(g * 17);
        channel_[2][i] = static_cast<uint8_t>(b * 17);
    }
    for (int i = 0; i < 256; ++i) pairs_[i] = lut_[i & 15] | (uint64_t{lut_[i >> 4]} << 32);
}

void PaletteRows::expand(const uint8_t* src, uint32_t* dst, int scale) const {
#ifdef KVR_AVX2_PALETTE
    if (has_avx2()) {
        expand_avx2(src, dst, SCREEN_WIDTH, scale, channel_);
        return;
    }
#endif
    expand_portable(src, dst, scale);
}

void PaletteRows::expand_run(const uint8_t* src, uint32_t* dst, int count) const {
    int x = 0;
#ifdef KVR_AVX2_PALETTE
    if (has_avx2()) {
        x = count & ~31;
        expand_avx2(src, dst, x, 1, channel_);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 2 <= count; x += 2) {
            const unsigned two = (src[x] & 15u) | (src[x + 1] & 15u) << 4;
            std::memcpy(dst + x, &pairs_[two], 8);
        }
    }
    for (; x < count; ++x) dst[x] = lut_[src[x] & 15];
}

void PaletteRows::expand_portable(const uint8_t* src, uint32_t* dst, int scale) const {
    if constexpr (std::endian::native == std::endian::little) {
        // Two pixels at a time through the table of pixel pairs.
        for (int x = 0; x < SCREEN_WIDTH; x += 8) {
            uint64_t v;
            std::memcpy(&v, src + x, 8);
            v &= 0x0F0F0F0F0F0F0F0Full;
            // Byte 2k now holds pixel 2k in its low and pixel 2k + 1 in
            // its high nibble.
            const uint64_t p = v | (v >> 4);
            for (int k = 0; k < 4; ++k) {
                const uint8_t two = static_cast<uint8_t>(p >> (16 * k));
                if (scale == 1) {
                    std::memcpy(dst + x + 2 * k, &pairs_[two], 8);
                } else {
                    const uint64_t first = pairs_[(two & 15) | (two & 15) << 4];
                    const uint64_t second = pairs_[(two >> 4) | (two & 0xF0)];
                    std::memcpy(dst + 2 * (x + 2 * k), &first, 8);
                    std::memcpy(dst + 2 * (x + 2 * k) + 2, &second, 8);
                }
            }
        }
        return;
    }
    for (int x = 0; x < SCREEN_WIDTH; ++x)
        for (int k = 0; k < scale; ++k) dst[x * scale + k] = lut_[src[x] & 15];
}

LineComposer::LineComposer(const ScreenSource& screen) : screen_(screen), palette_(screen.palette) {}

const LineComposer::CellLook& LineComposer::look_up(uint16_t code, uint8_t attr) {
    const uint32_t key = code | (uint32_t{attr} << 16) | (1u << 24);
    CellLook& look = looks_[(code * 7u + attr * 13u) & 63];
    if (look.key == key) return look;
    look.key = key;
    cell_glyph(code, look.coloured);
    look.full = look.any = 0;
    for (int r = 0; r < 16; ++r) {
        uint8_t bits = look.coloured[r];
        if (attr & 0x08 && r == 15) bits = 0xFF;  // underline
        if (attr & 0x10) bits |= 0x80;            // vertical line at the cell's left
        if (attr & 0x04) bits = static_cast<uint8_t>(~bits);
        look.coloured[r] = bits;
        if (bits == 0xFF) look.full = static_cast<uint16_t>(look.full | 1u << r);
        if (bits != 0) look.any = static_cast<uint16_t>(look.any | 1u << r);
    }
    return look;
}

void LineComposer::read_text_row(int text_row) {
    // The shown cells of this text row, each with the pixels of its 16
    // lines that take its colour: the glyph's, or in a reverse cell all the
    // others. A line that its cells cover completely (a closed curtain)
    // needs no graphics under them; cells without a pixel are dropped.
    text_row_ = text_row;
    cell_count_ = 0;
    uint16_t full = 0xFFFF;
    has_text_ = 0;
    one_colour_ = true;
    uint32_t first_colour = 0;
    for (int c = 0; c < TEXT_COLUMNS; ++c) {
        const int cell = text_row * TEXT_COLUMNS + c;
        const uint8_t attr = screen_.text_attr[cell];
        if (!(attr & 0x01)) {  // not shown
            full = 0;
            continue;
        }
        const CellLook& look = look_up(screen_.text_code[cell], attr);
        const uint32_t colour = text_colour(attr);
        if (c == 0) first_colour = colour;
        if (colour != first_colour) one_colour_ = false;
        full &= look.full;
        if (look.any == 0) continue;
        has_text_ |= look.any;
        TextCell& t = cells_[cell_count_++];
        t.column = c;
        t.colour = colour;
        std::memcpy(t.coloured, look.coloured, 16);
    }
    covered_ = full;
}

bool LineComposer::solid_line(int y, uint32_t& colour) {
    if (y / 16 != text_row_) read_text_row(y / 16);
    if (!(covered_ >> (y % 16) & 1) || !one_colour_) return false;
    colour = cells_[0].colour;
    return true;
}

void LineComposer::graphics_line(int y, uint32_t* out) const {
    if (!screen_.graphics_shown) {
        std::memset(out, 0, SCREEN_WIDTH * sizeof(uint32_t));
        return;
    }
    // In 200-line mode both lines of a doubled row show the same graphics.
    const int row = screen_.lines200 ? y / 2 : y;
    palette_.expand(screen_.page + row * SCREEN_WIDTH, out, 1);
}

void LineComposer::plain_line(int y, uint32_t* out, int scale) const {
    if (!screen_.graphics_shown) {
        std::memset(out, 0, static_cast<size_t>(SCREEN_WIDTH) * scale * sizeof(uint32_t));
        return;
    }
    const int row = screen_.lines200 ? y / 2 : y;
    palette_.expand(screen_.page + row * SCREEN_WIDTH, out, scale);
}

bool LineComposer::line(int y, uint32_t* out) {
    const int text_row = y / 16, r = y % 16;
    if (text_row != text_row_) read_text_row(text_row);
    if (!(covered_ >> r & 1)) graphics_line(y, out);
    for (int k = 0; k < cell_count_;) {
        const TextCell& t = cells_[k];
        const uint8_t coloured = t.coloured[r];
        uint32_t* cell = out + t.column * 8;
        if (coloured == 0xFF) {
            // Neighbouring cells wholly in the same colour are filled as
            // one run, two pixels at a time.
            int end = k + 1;
            while (end < cell_count_ && cells_[end].column == cells_[end - 1].column + 1 &&
                   cells_[end].coloured[r] == 0xFF && cells_[end].colour == t.colour)
                ++end;
            const uint64_t two = t.colour | (uint64_t{t.colour} << 32);
            for (int i = 0; i < 8 * (end - k); i += 2) std::memcpy(cell + i, &two, 8);
            k = end;
            continue;
        }
        if (coloured != 0)
            for (int i = 0; i < 8; ++i)
                if ((coloured >> (7 - i)) & 1) cell[i] = t.colour;
        ++k;
    }
    return (has_text_ >> r & 1) != 0;
}

bool LineComposer::has_text(int y) {
    if (y / 16 != text_row_) read_text_row(y / 16);
    return (has_text_ >> (y % 16) & 1) != 0;
}

void compose_screen(const ScreenSource& screen, uint32_t* out) {
    LineComposer composer(screen);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) composer.line(y, out + y * SCREEN_WIDTH);
}

void compose_screen(uint32_t* out) { compose_screen(machine_screen(), out); }

void pixels_to_rgb(const uint32_t* pixels, std::size_t count, uint8_t* rgb) {
    for (std::size_t i = 0; i < count; ++i) {
        rgb[i * 3 + 0] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
}

void compose_screen_rgb(const ScreenSource& screen, uint8_t* out) {
    LineComposer composer(screen);
    uint32_t line[SCREEN_WIDTH];
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        composer.line(y, line);
        pixels_to_rgb(line, SCREEN_WIDTH, out + static_cast<std::size_t>(y) * SCREEN_WIDTH * 3);
    }
}

void compose_screen_rgb(uint8_t* out) { compose_screen_rgb(machine_screen(), out); }

}  // namespace kvr::host
