// Build-time generator of the character generator's font tables.
//
//   fontgen OUT.cpp KANJI16.pcf[.gz] ANK8X16.pcf[.gz] ANK8X8.psf[.gz]
//
// KANJI16: a 16x16 bitmap font encoded by JIS X 0208 (X11 jiskan16).
// ANK8X16: an 8x16 bitmap font encoded by JIS X 0201 (X11 8x16rk), which is
//          the PC-9801's ANK code: ASCII with the yen sign at 0x5C and the
//          half-width katakana at 0xA1..0xDF.
// ANK8X8:  an 8x8 PC console font in PSF1 form with a Unicode table
//          (console-setup's VGA8 fonts); its glyphs are looked up by the
//          Unicode character that each ANK code stands for.
//
// The output defines the tables declared in src/host/font_tables.h.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int KANJI_ROWS = 94;  // JIS X 0208 rows and cells 0x21..0x7E

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "fontgen: %s\n", message.c_str());
    std::exit(1);
}

// Renders a glyph of a bitmap face into a cell of width x height pixels,
// one row of (width + 7) / 8 bytes each, leftmost pixel in bit 7. The cell's
// top is the face's ascent. Returns false when the face has no glyph.
bool render_cell(FT_Face face, FT_ULong code, int width, int height, uint8_t* out) {
    const int pitch = (width + 7) / 8;
    std::memset(out, 0, static_cast<size_t>(pitch * height));
    FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO) fail("glyph is not a monochrome bitmap");
    const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    for (unsigned r = 0; r < bm.rows; ++r) {
        int y = ascent - slot->bitmap_top + static_cast<int>(r);
        if (y < 0 || y >= height) continue;
        for (unsigned c = 0; c < bm.width; ++c) {
            int x = slot->bitmap_left + static_cast<int>(c);
            if (x < 0 || x >= width) continue;
            if ((bm.buffer[r * bm.pitch + c / 8] >> (7 - c % 8)) & 1)
                out[y * pitch + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return true;
}

FT_Face open_bitmap_face(FT_Library library, const char* path, int width, int height) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, 0, &face) != 0) fail(std::string("cannot read font ") + path);
    // The X11 fonts carry their own encoding (JIS X 0208, JIS X 0201); the
    // PCF driver offers it as the one charmap, with the raw codes.
    if (face->num_charmaps < 1) fail(std::string("font has no charmap: ") + path);
    FT_Set_Charmap(face, face->charmaps[0]);
    int size = -1;
    for (int i = 0; i < face->num_fixed_sizes; ++i)
        if (face->available_sizes[i].width == width && face->available_sizes[i].height == height) size = i;
    if (size < 0 || FT_Select_Size(face, size) != 0)
        fail(std::string("font has no ") + std::to_string(width) + "x" + std::to_string(height) +
             " strike: " + path);
    return face;
}

std::vector<uint8_t> read_gzip_or_plain(const char* path) {
    gzFile file = gzopen(path, "rb");  // reads plain files unchanged
    if (!file) fail(std::string("cannot open ") + path);
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
    gzclose(file);
    if (n < 0) fail(std::string("cannot decompress ") + path);
    return data;
}

// A PSF1 console font: 256 or 512 glyphs of 8 x charsize, and its Unicode
// table mapping characters to glyphs.
struct ConsoleFont {
    int height = 0;
    std::vector<uint8_t> glyphs;
    std::map<uint32_t, int> by_unicode;
};

ConsoleFont read_psf1(const char* path) {
    std::vector<uint8_t> d = read_gzip_or_plain(path);
    if (d.size() < 4 || d[0] != 0x36 || d[1] != 0x04) fail(std::string("not a PSF1 font: ") + path);
    ConsoleFont font;
    const int count = (d[2] & 0x01) ? 512 : 256;
    font.height = d[3];
    const size_t glyph_bytes = static_cast<size_t>(count) * font.height;
    if (d.size() < 4 + glyph_bytes) fail(std::string("truncated PSF1 font: ") + path);
    font.glyphs.assign(d.begin() + 4, d.begin() + 4 + static_cast<long>(glyph_bytes));
    if (!(d[2] & 0x02)) fail(std::string("PSF1 font has no Unicode table: ") + path);
    size_t p = 4 + glyph_bytes;
    for (int g = 0; g < count; ++g) {
        bool sequences = false;  // after 0xFFFE come combining sequences
        for (;;) {
            if (p + 2 > d.size()) fail(std::string("truncated Unicode table: ") + path);
            uint32_t u = d[p] | (d[p + 1] << 8);
            p += 2;
            if (u == 0xFFFF) break;
            if (u == 0xFFFE)
                sequences = true;
            else if (!sequences)
                font.by_unicode.emplace(u, g);
        }
    }
    return font;
}

// The Unicode character of a PC-9801 ANK code, or 0 where the code has no
// character that a common font would hold.
uint32_t ank_unicode(int code) {
    if (code == 0x5C) return 0xA5;  // yen sign
    if (code >= 0x20 && code <= 0x7E) return static_cast<uint32_t>(code);
    if (code >= 0xA1 && code <= 0xDF) return static_cast<uint32_t>(0xFF61 + code - 0xA1);
    return 0;
}

// The ANK codes that the PC-9801's ANK set and JIS X 0201 agree on.
bool ank_printable(int code) { return (code >= 0x20 && code <= 0x7E) || (code >= 0xA1 && code <= 0xDF); }

// The X11 fonts draw most glyphs in columns 0..6 with the gap at the right.
// Bold text widens strokes to the left and wraps a glyph's leftmost pixel
// round to its right edge, which would leave stray pixels beside such
// glyphs; so a glyph that leaves column 7 empty moves right by one and
// bold widens it into the free column 0.
void keep_left_column_free(uint8_t rows[16]) {
    uint8_t used = 0;
    for (int r = 0; r < 16; ++r) used |= rows[r];
    if (used & 0x01) return;
    for (int r = 0; r < 16; ++r) rows[r] = static_cast<uint8_t>(rows[r] >> 1);
}

// A glyph whose ink spans rows 1..13 becomes rows 1..14 by repeating the
// straight row (equal to the row below it) nearest the middle, so that no
// stroke changes shape.
void stretch_digit(uint8_t rows[16]) {
    int top = -1, bottom = -1;
    for (int r = 0; r < 16; ++r)
        if (rows[r]) {
            if (top < 0) top = r;
            bottom = r;
        }
    if (top != 1 || bottom != 13) return;
    int repeat = 7;
    int best_distance = 100;
    for (int r = 2; r <= 11; ++r) {
        int distance = 2 * r + 1 - 14;  // twice the distance from the middle, 6.5
        if (distance < 0) distance = -distance;
        if (rows[r] == rows[r + 1] && distance < best_distance) {
            repeat = r;
            best_distance = distance;
        }
    }
    for (int r = 14; r > repeat; --r) rows[r] = rows[r - 1];
}

// A table of `size` bytes, `per_line` to a line; with `rows` set each line
// is one row of a two-dimensional table, in braces of its own.
void write_table(FILE* out, const char* declaration, const uint8_t* data, size_t size, size_t per_line,
                 bool rows = true) {
    std::fprintf(out, "%s = {\n", declaration);
    for (size_t i = 0; i < size; i += per_line) {
        if (rows) std::fputc('{', out);
        for (size_t j = i; j < i + per_line && j < size; ++j) std::fprintf(out, "%u,", data[j]);
        std::fputs(rows ? "},\n" : "\n", out);
    }
    std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) fail("usage: fontgen OUT.cpp KANJI16.pcf ANK8X16.pcf ANK8X8.psf");

    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) fail("cannot start FreeType");

    // Kanji 16x16 by JIS X 0208 code.
    static uint8_t kanji[KANJI_ROWS * KANJI_ROWS][32];
    static uint8_t kanji_present[(KANJI_ROWS * KANJI_ROWS + 7) / 8];
    FT_Face kanji_face = open_bitmap_face(library, argv[2], 16, 16);
    int kanji_count = 0;
    for (int j1 = 0; j1 < KANJI_ROWS; ++j1)
        for (int j2 = 0; j2 < KANJI_ROWS; ++j2) {
            int i = j1 * KANJI_ROWS + j2;
            FT_ULong code = static_cast<FT_ULong>(((0x21 + j1) << 8) | (0x21 + j2));
            if (render_cell(kanji_face, code, 16, 16, kanji[i])) {
                kanji_present[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
                ++kanji_count;
            }
        }
    if (kanji_count < 6000) fail(std::string("too few JIS X 0208 glyphs in ") + argv[2]);
    FT_Done_Face(kanji_face);

    // ANK 8x16 by code.
    static uint8_t ank16[256][16];
    static uint8_t ank16_present[256];
    FT_Face ank_face = open_bitmap_face(library, argv[3], 8, 16);
    int ank_count = 0;
    for (int c = 0; c < 256; ++c)
        if (ank_printable(c) && render_cell(ank_face, static_cast<FT_ULong>(c), 8, 16, ank16[c])) {
            ank16_present[c] = 1;
            ++ank_count;
        }
    if (ank_count < 150) fail(std::string("too few JIS X 0201 glyphs in ") + argv[3]);
    for (auto& glyph : ank16) keep_left_column_free(glyph);
    FT_Done_Face(ank_face);
    FT_Done_FreeType(library);

    // The half-width rows of the kanji font: the same characters, except
    // that digits stand one row taller than capitals, rows 1..14, as in the
    // PC-9801's kanji ROM; half-height text takes a digit's bottom from its
    // 15th row. Digits of rows 1..13 get one straight row repeated.
    static uint8_t half[256][16];
    std::memcpy(half, ank16, sizeof half);
    for (int c = '0'; c <= '9'; ++c) stretch_digit(half[c]);
    // Half-height text keeps only the odd rows of a letter, so a one-row
    // stroke on an even row (the bar of "e", the crossbar of "H") would
    // vanish: in the kanji font's letters every even row is also inked into
    // the odd row below it.
    for (int c = 0; c < 256; ++c)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            for (int r = 0; r + 1 < 16; r += 2) half[c][r + 1] |= half[c][r];

    // ANK 8x8 by the Unicode character of each code.
    static uint8_t ank8[256][8];
    ConsoleFont console = read_psf1(argv[4]);
    if (console.height != 8) fail(std::string("not an 8x8 console font: ") + argv[4]);
    for (int c = 0; c < 256; ++c) {
        auto it = console.by_unicode.find(ank_unicode(c));
        if (ank_unicode(c) != 0 && it != console.by_unicode.end())
            std::memcpy(ank8[c], &console.glyphs[static_cast<size_t>(it->second) * 8], 8);
    }

    const std::string out_path = argv[1];
    const std::string temp_path = out_path + ".tmp";
    FILE* out = std::fopen(temp_path.c_str(), "w");
    if (!out) fail("cannot create " + temp_path);
    std::fprintf(out,
                 "// Generated by tools/fontgen from %s, %s and %s. Do not edit.\n"
                 "#include \"host/font_tables.h\"\n\nnamespace kvr::host {\n\n",
                 argv[2], argv[3], argv[4]);
    write_table(out, "const uint8_t ANK8X16_TABLE[256][16]", &ank16[0][0], sizeof ank16, 16);
    write_table(out, "const uint8_t ANK8X16_PRESENT[256]", ank16_present, sizeof ank16_present, 32, false);
    write_table(out, "const uint8_t KANJI_HALF_TABLE[256][16]", &half[0][0], sizeof half, 16);
    write_table(out, "const uint8_t ANK8X8_TABLE[256][8]", &ank8[0][0], sizeof ank8, 8);
    write_table(out, "const uint8_t KANJI_TABLE[KANJI_CODES][32]", &kanji[0][0], sizeof kanji, 32);
    write_table(out, "const uint8_t KANJI_PRESENT[(KANJI_CODES + 7) / 8]", kanji_present,
                sizeof kanji_present, 32, false);
    std::fprintf(out, "\n}  // namespace kvr::host\n");
    if (std::fclose(out) != 0 || std::rename(temp_path.c_str(), out_path.c_str()) != 0)
        fail("cannot write " + out_path);
    return 0;
}
