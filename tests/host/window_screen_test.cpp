// The window backend's presentation: where the picture goes in a window of
// any size and shape, the scaler, numbered shots, the choice of renderer,
// and the presenter's pictures in a real window on a private X server.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/compose.h"
#include "host/machine.h"
#include "host/scaling.h"
#include "host/sdl/screen.h"
#include "host/sdl/screenshot.h"
#include "platform/video.h"
#include "support/e2e.h"
#include "support/wait.h"
#include "support/window.h"

// Last: Xlib defines short macro names (Bool, Status, None).
#include <SDL_syswm.h>

namespace kh = kvr::host;
using kvr::test::grab_window;
using kvr::test::Image;
using kvr::test::load_png;
using kvr::test::TempDir;
using kvr::test::wait_until;
using namespace std::chrono_literals;

// Both the size and the offsets come from whole-number division: the multiple is the smaller of
// out_w / 640 and out_h / 400, and what is left over is halved, an odd pixel going to the right or
// the bottom.
TEST(WindowScreen, PictureIsScaledByWholeMultiplesWithBorders) {
    struct Case {
        int out_w, out_h;
        kh::ViewRect want;
    };
    // For 1919 x 1200 the width allows 2 and the height 3, so the view is 1280 x 800 at x = (1919
    // - 1280) / 2 = 319. Below 640 x 400 no whole multiple fits and the picture shrinks in its own
    // shape: 639 wide gives 639 * 400 / 640 = 399 lines. An empty window gives an empty view
    // instead of a division by zero.
    const std::vector<Case> cases = {
        {1280, 800, {0, 0, 1280, 800}},   {640, 400, {0, 0, 640, 400}},
        {1300, 900, {10, 50, 1280, 800}}, {1920, 1080, {320, 140, 1280, 800}},
        {2560, 1600, {0, 0, 2560, 1600}}, {1919, 1200, {319, 200, 1280, 800}},
        {639, 400, {0, 0, 639, 399}},     {320, 400, {0, 100, 320, 200}},
        {1000, 200, {340, 0, 320, 200}},  {0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h));
        kh::ViewRect v = kh::fit_view(c.out_w, c.out_h);
        EXPECT_EQ(v.x, c.want.x);
        EXPECT_EQ(v.y, c.want.y);
        EXPECT_EQ(v.w, c.want.w);
        EXPECT_EQ(v.h, c.want.h);
    }
    // The wanted scale is an upper limit: 4 in 1920 x 1080 becomes 2, because 1080 / 400 is 2
    // although 1920 / 640 is 3. The result does not go below 1, even where 640 x 400 itself does
    // not fit.
    EXPECT_EQ(kh::fitting_scale(2, 1920, 1050), 2);
    EXPECT_EQ(kh::fitting_scale(2, 1366, 740), 1);
    EXPECT_EQ(kh::fitting_scale(4, 1920, 1080), 2);
    EXPECT_EQ(kh::fitting_scale(3, 100, 100), 1);
}

TEST(WindowScreen, ScalerCopiesEachScreenPixelIntoItsBlock) {
    std::vector<uint32_t> src(kh::SCREEN_WIDTH * kh::SCREEN_HEIGHT);
    // Row and column are packed into one value (x stays below 4096), so no two source pixels are
    // equal and a pixel taken from a neighbouring row or column is noticed.
    for (int y = 0; y < kh::SCREEN_HEIGHT; ++y)
        for (int x = 0; x < kh::SCREEN_WIDTH; ++x)
            src[y * kh::SCREEN_WIDTH + x] = static_cast<uint32_t>(y << 12 | x);
    // Larger than the greatest source value, 399 << 12 | 639, so a border pixel cannot be mistaken
    // for a copied one.
    const uint32_t BORDER = 0xDEADBEEF;
    // Scale 2 with borders, exact fits at 3 and 1, and a window smaller than the picture, where
    // the view is 330 x 206 and some source pixels are left out.
    for (auto [out_w, out_h] :
         std::vector<std::pair<int, int>>{{1300, 810}, {1920, 1200}, {640, 400}, {330, 210}}) {
        SCOPED_TRACE(std::to_string(out_w) + "x" + std::to_string(out_h));
        kh::ViewRect v = kh::fit_view(out_w, out_h);
        int pitch = out_w * 4 + 16;  // rows padded, as window surfaces may be
        std::vector<uint8_t> dst(static_cast<size_t>(pitch) * out_h);
        // The whole buffer starts as border, since the scaler is expected to write inside the view
        // and leave the rest as it was.
        for (size_t i = 0; i + 4 <= dst.size(); i += 4) std::memcpy(&dst[i], &BORDER, 4);
        // The destination is the start of the surface, not of the view: the scaler has to add v.x
        // and v.y itself.
        kh::scale_picture(src.data(), dst.data(), pitch, v);
        int bad = 0;
        for (int y = 0; y < out_h; ++y) {
            for (int x = 0; x < out_w; ++x) {
                uint32_t got;
                std::memcpy(&got, &dst[static_cast<size_t>(y) * pitch + x * 4], 4);
                bool inside = x >= v.x && x < v.x + v.w && y >= v.y && y < v.y + v.h;
                uint32_t want = BORDER;
                if (inside) {
                    // The source pixel is found by rounding down. At 1300 wide, scale 2, the view
                    // starts at 10, so x = 13 gives 3 * 640 / 1280 = 1. At 330 wide, x = 1 gives
                    // column 1 and x = 2 column 3: column 2 is skipped.
                    int sx = static_cast<int>(int64_t{x - v.x} * kh::SCREEN_WIDTH / v.w);
                    int sy = static_cast<int>(int64_t{y - v.y} * kh::SCREEN_HEIGHT / v.h);
                    want = src[sy * kh::SCREEN_WIDTH + sx];
                }
                // The count goes up for each wrong pixel, but just the first four are reported, so
                // that a shifted picture does not flood the log.
                if (got != want && ++bad < 5) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST(WindowScreen, NumberedShotsNeverReplaceAFile) {
    TempDir dir;
    kvr::test::write_file(dir.file("kvr-0001.png"), "keep");
    std::vector<uint32_t> pixels(kh::SCREEN_WIDTH * kh::SCREEN_HEIGHT);
    // The multiplier is odd, so the low 24 bits differ for all of these pixels. The mask drops the
    // top byte, which the colours read back from the file do not have.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    // Number 1 is taken by the file written above, so the first shot gets 2; the second must then
    // step past the first shot as well.
    EXPECT_EQ(kh::save_numbered_shot(dir.path().string(), pixels.data()), "kvr-0002.png");
    EXPECT_EQ(kh::save_numbered_shot(dir.path().string(), pixels.data()), "kvr-0003.png");
    EXPECT_EQ(kvr::test::read_file(dir.file("kvr-0001.png")), "keep");
    Image img;
    ASSERT_TRUE(load_png(dir.file("kvr-0002.png"), img));
    ASSERT_EQ(img.width, kh::SCREEN_WIDTH);
    ASSERT_EQ(img.height, kh::SCREEN_HEIGHT);
    // The first two pixels, one in the middle (column 185 of row 19) and the last one, 639,399:
    // enough to notice a wrong row length or a cut-off end.
    for (int i : {0, 1, 12345, 255999}) EXPECT_EQ(img.at(i % 640, i / 640), pixels[static_cast<size_t>(i)]);
    // An unwritable place reports failure and leaves nothing.
    EXPECT_EQ(kh::save_numbered_shot(dir.file("missing"), pixels.data()), "");
}

TEST(WindowScreen, AHardwareRendererIsChosenOnlyWhereThereIsGraphicsHardware) {
    // The two lists run in parallel, and the expected renderer is an index into them; -1 stands
    // for no renderer, with the picture written to the window's own pixels.
    const std::vector<std::string> drivers = {"opengl", "opengles2", "software"};
    const std::vector<bool> accelerated = {true, true, false};
    struct Case {
        const char* what;
        const char* video;
        bool gpu;
        const char* hint;
        int renderer;
    };
    // The cases fix an order of precedence: missing hardware outweighs a hint, and a hint
    // outweighs the first accelerated entry. Hints match whatever their case (\"OpenGL\" finds
    // entry 0), and an unknown name gives -1 instead of falling back to another renderer.
    const std::vector<Case> cases = {
        {"an X server without direct rendering (Xvfb)", "x11", false, "", -1},
        {"graphics hardware: the first hardware renderer", "x11", true, "", 0},
        {"Wayland with a render node", "wayland", true, "", 0},
        {"the user asked for OpenGL ES", "x11", true, "opengles2", 1},
        {"the user's choice in any case", "x11", true, "OpenGL", 0},
        {"the user asked for software: the window's pixels", "x11", true, "software", -1},
        {"a renderer SDL does not have", "x11", true, "metal", -1},
        {"the user asked for OpenGL without hardware", "x11", false, "opengl", -1},
        {"the dummy video driver", "dummy", true, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kh::DisplayFacts facts;
        facts.video_driver = c.video;
        facts.render_drivers = drivers;
        facts.render_accelerated = accelerated;
        facts.gpu = c.gpu;
        facts.render_driver_hint = c.hint;
        EXPECT_EQ(kh::choose_presentation(facts).renderer, c.renderer);
    }
    // No hardware renderer in SDL at all.
    kh::DisplayFacts soft;
    // Hardware is present here, but the sole entry is not accelerated: the answer must be -1 and
    // not its index 0.
    soft.video_driver = "x11";
    soft.render_drivers = {"software"};
    soft.render_accelerated = {false};
    soft.gpu = true;
    EXPECT_EQ(kh::choose_presentation(soft).renderer, -1);
}

TEST(WindowScreen, TheOriginalMonitorsShapeFillsTheLargest4To3Rectangle) {
    struct Case {
        int w, h;
        kh::ViewRect view;
    };
    // Here the view is not held to whole multiples. In 1280 x 800 the height is the limit: 800 * 4
    // / 3 = 1066 wide, starting at (1280 - 1066) / 2 = 107. In 1000 x 1000 it is the width: 750
    // lines, starting at 125.
    for (const Case& c : {Case{1280, 960, {0, 0, 1280, 960}}, Case{1280, 800, {107, 0, 1066, 800}},
                          Case{1000, 1000, {0, 125, 1000, 750}}, Case{640, 400, {53, 0, 533, 400}}}) {
        const kh::ViewRect v = kh::fit_view(c.w, c.h, kh::Aspect::FourThree);
        EXPECT_EQ(std::tie(v.x, v.y, v.w, v.h), std::tie(c.view.x, c.view.y, c.view.w, c.view.h))
            << c.w << "x" << c.h;
    }
    // A window that is 4:3 itself tells the two shapes apart: FourThree fills its 960 lines,
    // Square keeps to 800.
    const kh::ViewRect square = kh::fit_view(1280, 960, kh::Aspect::Square);
    EXPECT_EQ(square.w, 1280);
    EXPECT_EQ(square.h, 800);
}

// A bar over lines 100..139, in the window only.
class BarOverlay final : public kh::Overlay {
public:
    // The end is exclusive, so the last covered line is 139. Lines count in the 400-line picture,
    // not in window pixels.
    kh::RowBand lines() const override { return {100, 140}; }
    // Columns 40 to 199 are written and the others keep what the caller put there; the tests below
    // rely on this to lay the bar over an expected picture. The colour's top byte is 0.
    void draw_line(int y, uint32_t* line) const override {
        for (int x = 40; x < 200; ++x) line[x] = 0x00FF8800;
        (void)y;
    }
};

namespace {

// A 1280 x 800 window of the presenter tests on the private server at
// `display`, and its X window; null (with the reason reported) if there is
// none.
SDL_Window* open_presenter_window(const std::string& display, unsigned long& xid) {
    // Has to come before SDL's video starts, because that is when SDL connects to the X server
    // named here.
    setenv("DISPLAY", display.c_str(), 1);
    // Keeps SDL from putting a 3D renderer behind the window surface, so the pixels go to the X
    // server directly.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ADD_FAILURE() << SDL_GetError();
        return nullptr;
    }
    // At the corner of the screen, so that the window does not hang over its right or bottom edge
    // more than it must: the pixels are later read back from the server.
    SDL_Window* window = SDL_CreateWindow("presenter test", 0, 0, 1280, 800, 0);
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo reads this version to learn the layout of the struct and fails if it is
    // not filled in.
    SDL_VERSION(&info.version);
    // On failure everything done so far is undone here. After success the caller owns the window
    // and the video subsystem, and gives back both.
    if (!window || !SDL_GetWindowWMInfo(window, &info)) {
        ADD_FAILURE() << SDL_GetError();
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    xid = info.info.x11.window;
    return window;
}

// Until the window is mapped and exposed: what is drawn from then on stays
// in it.
bool wait_exposed() {
    // Kept outside the polling function, so that an expose event found in one round still counts
    // after the queue has been emptied.
    bool exposed = false;
    return wait_until(
        [&] {
            // Takes every waiting event off the queue, so other events that arrive meanwhile are
            // dropped.
            SDL_Event ev;
            while (SDL_PollEvent(&ev))
                if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_EXPOSED) exposed = true;
            return exposed;
        },
        10s, 10ms);
}

}  // namespace

// The presenter on the private server: each picture reaches the window's
// pixels at twice its size, a partly changed one as well, an overlay shows
// over the lines it covers and goes again, and the source of what is on
// show (what a screenshot saves) never has the overlay.
TEST(WindowScreen, ThePresenterShowsEachPictureAndOverlaysInTheWindowOnly) {
    NEED_X(x);
    unsigned long xid = 0;
    SDL_Window* window = open_presenter_window(x.display(), xid);
    ASSERT_NE(window, nullptr);
    auto& v = kh::video();
    // The video state is shared by the whole process; this copy is put back at the end so that
    // later tests do not start from this one's pages, text and palette. It is on the heap because
    // the state holds whole pages of pixels.
    const auto saved = std::make_unique<kh::VideoState>(v);
    {
        // The inner block ends the presenter's life before the window it was opened on is
        // destroyed.
        kh::Presenter presenter;
        const kvr::Result<void> opened = presenter.open(window);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        EXPECT_FALSE(presenter.uses_renderer()) << "no graphics hardware here: the window's own pixels";
        // Must come before the first picture, as what is drawn into a window not yet shown may be
        // lost.
        ASSERT_TRUE(wait_exposed()) << "the window was never shown";
        // A failed ASSERT leaves this lambda and not the test, so the later pictures are still
        // checked; the trace says which one was wrong.
        auto expect_window_shows = [&](const std::vector<uint32_t>& picture, const char* what) {
            SCOPED_TRACE(what);
            Image got;
            ASSERT_TRUE(grab_window(x.display(), xid, got));
            ASSERT_EQ(got.width, 1280);
            ASSERT_EQ(got.height, 800);
            int bad = 0;
            for (int y = 0; y < 800; ++y)
                for (int x2 = 0; x2 < 1280; ++x2)
                    if (got.at(x2, y) != (picture[(y / 2) * 640 + x2 / 2] & 0xFFFFFF) && ++bad <= 3)
                        ADD_FAILURE() << "window pixel " << x2 << "," << y;
            EXPECT_EQ(bad, 0);
        };
        // Composes the expected picture from the machine's state, apart from the presenter, into a
        // buffer of its own that later changes to the state do not touch.
        auto composed = [](const kh::ScreenSource& s) {
            std::vector<uint32_t> p(640 * 400);
            kh::compose_screen(s, p.data());
            return p;
        };
        // A menu picture with text.
        v.display_page = 0;
        v.lines200 = false;
        v.graphics_shown = true;
        kvr::load_palette(kvr::NORMAL_PALETTE);
        // Diagonal steps through the 16 colours: one colour on with each row and with each 16
        // columns, so a picture shifted by a row does not match.
        for (int i = 0; i < kh::PAGE_PIXELS; ++i)
            v.pages[0].pixels[i] = static_cast<uint8_t>((i / 640 + i % 640 / 16) & 15);
        // 80 cells make a text row and 80 % 26 is 2, so each row starts two letters further on
        // than the one above. Row 3 gets another attribute than the rest.
        for (int c = 0; c < kh::TEXT_CELLS; ++c) {
            v.text_code[c] = static_cast<uint16_t>('A' + c % 26);
            v.text_attr[c] = c / 80 == 3 ? 0xE1 : 0xE0;
        }
        presenter.show(kh::machine_screen());
        expect_window_shows(composed(kh::machine_screen()), "first picture");

        // A few rows and one text cell change; the flipped page differs in
        // part from the one shown.
        std::memcpy(v.pages[1].pixels, v.pages[0].pixels, kh::PAGE_PIXELS);
        // Page 1 is otherwise a copy of page 0, so after the flip just these ten rows of pixels
        // differ. An update that misses them, or that relies on the page number alone, shows up in
        // the comparison.
        for (int y = 200; y < 210; ++y) std::memset(v.pages[1].row(y), 2, 640);
        v.display_page = 1;
        // Two cells change in different ways: row 3, column 5 gets another character and row 10,
        // column 7 another attribute. Either change alone must be enough to redraw a cell.
        v.text_code[3 * 80 + 5] = '#';
        v.text_attr[10 * 80 + 7] = 0x45;
        presenter.show(kh::machine_screen());
        const std::vector<uint32_t> second = composed(kh::machine_screen());
        expect_window_shows(second, "second picture, changed in part");

        const BarOverlay bar;
        // No show() follows, here or when the bar is taken away: set_overlay itself has to bring
        // the window up to date before it returns.
        presenter.set_overlay(&bar);
        std::vector<uint32_t> with_bar = second;
        // The expected picture gets its bar from the same draw_line, over a copy of the composed
        // one, so the columns beside the bar must still show the picture.
        for (int y = 100; y < 140; ++y) bar.draw_line(y, with_bar.data() + y * 640);
        expect_window_shows(with_bar, "with the overlay");
        EXPECT_EQ(composed(presenter.shown()), second) << "the picture on show has no overlay";
        presenter.set_overlay(nullptr);
        expect_window_shows(second, "the overlay gone");
    }
    // Restored once the presenter is gone, so it cannot draw from the state while it changes.
    v = *saved;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Native pictures one after another in a window: each reaches the window's
// pixels whole, however little of it changed since the last one (only the
// changed parts are written), and after an overlay came and went, the
// palette changed or a page was shown between them.
TEST(WindowScreen, EachNativePictureShowsWholeAfterTheLastOne) {
    NEED_X(x);
    unsigned long xid = 0;
    SDL_Window* window = open_presenter_window(x.display(), xid);
    ASSERT_NE(window, nullptr);
    auto& v = kh::video();
    const auto saved = std::make_unique<kh::VideoState>(v);
    {
        kh::Presenter presenter;
        ASSERT_TRUE(presenter.open(window).ok());
        ASSERT_TRUE(wait_exposed()) << "the window was never shown";
        v.display_page = 0;
        v.lines200 = true;
        v.graphics_shown = true;
        kvr::load_palette(kvr::NORMAL_PALETTE);
        std::memset(v.pages[0].pixels, 3, kh::PAGE_PIXELS);

        // The native picture of step k: stripes, with a block that moves.
        auto picture = [](int k) {
            // One palette index per window pixel, 1280 to a row. Unlike a page, this picture has
            // detail finer than the doubled screen pixels.
            std::vector<uint8_t> p(1280 * 800);
            for (int y = 0; y < 800; ++y)
                for (int x2 = 0; x2 < 1280; ++x2)
                    p[static_cast<size_t>(y * 1280 + x2)] = static_cast<uint8_t>((y / 50 + x2 / 160) & 15);
            // The block is 65 x 40 and moves 13 right and 7 down per step: rows 300 to 339 at step
            // 0, 307 to 346 at step 1. Successive blocks overlap, so a step has pixels to cover,
            // pixels to uncover and pixels to leave. The odd steps also put edges in the middle of
            // a doubled pixel.
            for (int y = 300 + 7 * k; y < 340 + 7 * k; ++y)
                for (int x2 = 100 + 13 * k; x2 < 165 + 13 * k; ++x2)
                    p[static_cast<size_t>(y * 1280 + x2)] = 15;
            return p;
        };
        auto show = [&](const std::vector<uint8_t>& p) {
            // The presenter asks for the picture through this callback, giving the size it wants
            // and the buffer to fill. The copy fits because that size is checked first and the
            // rows are packed without padding.
            presenter.show_native(kh::machine_screen(), [&](int w, int h, uint8_t* out) {
                ASSERT_EQ(w, 1280);
                ASSERT_EQ(h, 800);
                std::memcpy(out, p.data(), p.size());
            });
        };
        auto expect_window_shows = [&](const std::vector<uint8_t>& p, const std::string& what,
                                       const kh::Overlay* over = nullptr) {
            SCOPED_TRACE(what);
            // 0xFF000000 marks the pixels the overlay leaves alone. It cannot clash with the bar's
            // colour, whose top byte is 0.
            std::vector<uint32_t> bar_line(640, 0xFF000000u);
            Image got;
            ASSERT_TRUE(grab_window(x.display(), xid, got));
            // Read from the machine at the time of the check, so the expected colours follow the
            // palette changes made further down.
            const kh::PaletteRows colours(v.palette);
            int bad = 0;
            for (int y = 0; y < 800; ++y) {
                // Cleared for each window row, or the bar would stay in the line for the rows
                // below it.
                std::fill(bar_line.begin(), bar_line.end(), 0xFF000000u);
                if (over && y / 2 >= over->lines().first && y / 2 < over->lines().end)
                    over->draw_line(y / 2, bar_line.data());
                for (int x2 = 0; x2 < 1280; ++x2) {
                    const uint32_t b = bar_line[static_cast<size_t>(x2 / 2)];
                    const uint32_t want =
                        b != 0xFF000000u ? b : colours.colour(p[static_cast<size_t>(y * 1280 + x2)]);
                    if (got.at(x2, y) != want && ++bad <= 3)
                        ADD_FAILURE() << "window pixel " << x2 << "," << y;
                }
            }
            EXPECT_EQ(bad, 0);
        };
        for (int k = 0; k < 4; ++k) {
            show(picture(k));
            expect_window_shows(picture(k), "step " + std::to_string(k));
        }
        const BarOverlay bar;
        presenter.set_overlay(&bar);
        // The block moves and the bar is on at the same time, so the changed parts must be written
        // without wiping the bar.
        show(picture(4));
        expect_window_shows(picture(4), "with the overlay", &bar);
        presenter.set_overlay(nullptr);
        // The picture is the same as the last one, so comparing the two finds nothing to write;
        // the pixels that were under the bar must come back all the same.
        show(picture(4));
        expect_window_shows(picture(4), "the same picture, the overlay gone");
        // Another palette: the same picture in other colours.
        v.palette[15][0] = 3;
        v.palette[0][2] = 9;
        // The indexes are unchanged and two palette entries differ, 0 in the stripes and 15 in the
        // block and the stripes. Comparing indexes alone would leave the old colours in the
        // window.
        show(picture(4));
        expect_window_shows(picture(4), "another palette");
        // A page between two native pictures.
        presenter.show(kh::machine_screen());
        // The page has overwritten the window, so the last native picture no longer tells what is
        // there: writing just the difference between steps 4 and 5 would leave the page in the
        // rest.
        show(picture(5));
        expect_window_shows(picture(5), "after a page");
    }
    v = *saved;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
