// What `cmake --install` puts on a desktop: the desktop entry, the AppStream
// metadata and the icons, each accepted by the desktop's own checkers; the
// man page and the copyright file; and icons that show the title's emblem.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace fs = std::filesystem;
using kvr::test::shell_quote;
using kvr::test::TempDir;

namespace {

struct CommandResult {
    // Stays -1 when the command can't be started or doesn't exit normally, so a check for status 0
    // fails in those cases too.
    int status = -1;
    std::string output;  // standard output and error
};

CommandResult run(const std::string& cmd) {
    CommandResult r;
    // The redirection is added at the end of the text, so cmd should be one simple command; in a
    // pipeline it would cover only the last part.
    if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) r.output += buf;
        // pclose waits for the child and returns an encoded wait status; WEXITSTATUS has a meaning
        // only if WIFEXITED holds.
        const int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> px;  // width * height * 4
    // Bounds are the caller's duty: x below width, y below height. With width 199, (99, 50) starts
    // at byte (50 * 199 + 99) * 4 = 40196; index 3 of the result is alpha.
    const uint8_t* at(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Returns false if the file can't be opened or decoded; out may already be resized by then.
// had_alpha describes the file itself, not the converted pixels.
bool load_rgba(const fs::path& path, Rgba& out, bool& had_alpha) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // Must be read before the format is overwritten below: asking for RGBA gives every picture an
    // alpha channel, even one stored without it.
    had_alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    img.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    // The size macro depends on the format chosen above; a 199 x 199 picture needs 199 * 199 * 4 =
    // 158404 bytes.
    out.px.resize(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means rows packed without padding, which at() relies on.
    const bool ok = png_image_finish_read(&img, nullptr, out.px.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

// Splits the comma-separated list, so "16,32" gives {16, 32}. An empty list gives no sizes, and an
// item that doesn't start with a number makes stoi throw.
std::vector<int> icon_sizes() {
    std::vector<int> sizes;
    std::istringstream in(KVR_ICON_SIZES);
    std::string item;
    while (std::getline(in, item, ',')) sizes.push_back(std::stoi(item));
    return sizes;
}

// One installation of the build for every test here.
class Installed : public ::testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test. The tests share one tree, so they
    // must only read it.
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        const std::string cmd = shell_quote(KVR_CMAKE_COMMAND) + " --install " + shell_quote(KVR_BUILD_DIR) +
                                " --prefix " + shell_quote(prefix_->path().string());
        // The result is kept, not judged here; SetUp reports it for each test.
        install_ = new CommandResult(run(cmd));
    }
    static void TearDownTestSuite() {
        delete install_;
        delete prefix_;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test inspects a tree whose
    // installation failed.
    void SetUp() override { ASSERT_EQ(install_->status, 0) << install_->output; }
    static fs::path path(const std::string& relative) { return prefix_->path() / relative; }

    // Static because GoogleTest builds a new fixture object for each test, while the installation
    // has to outlive them all.
    static TempDir* prefix_;
    static CommandResult* install_;
};

TempDir* Installed::prefix_ = nullptr;
CommandResult* Installed::install_ = nullptr;

const std::string APP_ID = KVR_APP_ID;

TEST_F(Installed, DesktopEntryStartsTheLauncherAndPassesItsChecker) {
    const fs::path entry = path("share/applications/" + APP_ID + ".desktop");
    ASSERT_TRUE(fs::exists(entry));
    const CommandResult check = run("desktop-file-validate " + shell_quote(entry.string()));
    EXPECT_EQ(check.status, 0) << check.output;
    // The checker can print warnings and still exit with 0, so the status alone isn't enough.
    EXPECT_EQ(check.output, "") << "no warnings or hints either";

    const std::string text = kvr::test::read_file(entry.string());
    // The newlines on both sides pin the whole line: an Exec with further arguments wouldn't
    // match. Categories below has no closing newline, so more may follow Game.
    EXPECT_NE(text.find("\nExec=kvr-play\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=" + APP_ID + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCategories=Game;"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(path("bin/kvr-play"))) << "the entry's program is installed";
}

TEST_F(Installed, MetadataPassesItsCheckerAndCarriesTheProgramsVersion) {
    const fs::path metainfo = path("share/metainfo/" + APP_ID + ".metainfo.xml");
    ASSERT_TRUE(fs::exists(metainfo));
    // Without network access, the result doesn't depend on whether the linked addresses can be
    // reached.
    const CommandResult check = run("appstreamcli validate --no-net " + shell_quote(metainfo.string()));
    EXPECT_EQ(check.status, 0) << check.output;

    const std::string text = kvr::test::read_file(metainfo.string());
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">" + APP_ID + ".desktop</launchable>"),
              std::string::npos);
    // The closing quote is part of the search, so a version 1.2 wouldn't be satisfied by 1.20.
    EXPECT_NE(text.find("<release version=\"" KVR_VERSION "\""), std::string::npos) << text;
    EXPECT_NE(text.find("<screenshot type=\"default\">"), std::string::npos);

    // The installed program says the same version.
    const CommandResult version = run(shell_quote(path("bin/kvr").string()) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "kvr " KVR_VERSION "\n");
}

TEST_F(Installed, IconsAtEverySizeAreTheEmblemOnATransparentSquare) {
    const std::vector<int> sizes = icon_sizes();
    ASSERT_FALSE(sizes.empty());
    for (int size : sizes) {
        SCOPED_TRACE(size);
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        Rgba icon;
        bool alpha = false;
        ASSERT_TRUE(load_rgba(path("share/icons/hicolor/" + dim + "/apps/" + APP_ID + ".png"), icon, alpha));
        EXPECT_TRUE(alpha);
        ASSERT_EQ(icon.width, size);
        ASSERT_EQ(icon.height, size);
        // Transparent corners and top and bottom rows (the emblem is twice as
        // wide as high), opaque in the middle.
        for (int x : {0, size - 1}) {
            for (int y : {0, size - 1}) EXPECT_EQ(icon.at(x, y)[3], 0) << x << "," << y;
        }
        EXPECT_EQ(icon.at(size / 2, 0)[3], 0);
        EXPECT_EQ(icon.at(size / 2, size / 2)[3], 255);
        // Halfway between the left edge and the centre, at size 48 the pixel (12, 24): the emblem
        // must be wide, not just a dot in the middle.
        EXPECT_EQ(icon.at(size / 4, size / 2)[3], 255);
    }
}

// Drawn at the emblem's own size, the icon is the title picture's square of
// side 199 centred on the emblem, pixel for pixel inside the outer disc and
// transparent outside it.
TEST(Icons, AtTheEmblemsOwnSizeTheyShowTheTitlesPixels) {
    TempDir dir;
    const CommandResult made =
        run(shell_quote(KVR_ICONMAKER) + " " + shell_quote(dir.path().string()) + " emblem 199");
    ASSERT_EQ(made.status, 0) << made.output;
    Rgba icon;
    bool alpha = false;
    ASSERT_TRUE(load_rgba(dir.path() / "199x199" / "apps" / "emblem.png", icon, alpha));
    ASSERT_EQ(icon.width, 199);

    auto shown = kvr::test::run_kvr(dir.path(), {}, "wait 200\nshot title.png\n");
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    kvr::test::Image title;
    ASSERT_TRUE(kvr::test::load_png(dir.file("title.png"), title));

    // Counted over the whole picture and checked once at the end, so a shifted icon gives one
    // failure instead of thousands.
    int opaque = 0, wrong = 0, half = 0;
    for (int y = 0; y < 199; ++y) {
        for (int x = 0; x < 199; ++x) {
            const uint8_t* p = icon.at(x, y);
            // Outside the disc the title shows its own background, which the icon leaves out, so
            // these pixels aren't compared.
            if (p[3] == 0) continue;
            if (p[3] != 255) ++half;
            ++opaque;
            const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            // The icon's centre (99, 99) falls on (320, 124) of the title, so the square runs from
            // (221, 25) to (419, 223).
            if (rgb != title.at(320 - 99 + x, 124 - 99 + y)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(half, 0) << "at its own size nothing is blended";
    // The outer disc: 199 pixels wide and 99 rows high, about pi/4 of that.
    EXPECT_NEAR(opaque, 3.14159 / 4 * 199 * 99, 300);
    // Rows 50..148 hold it, centred between the transparent rows.
    for (int y : {0, 49, 149, 198}) EXPECT_EQ(icon.at(99, y)[3], 0) << y;
    // Column 99 is the middle one, where the disc is highest: 50 clear rows, 99 filled, 50 clear,
    // together 199.
    for (int y : {50, 148}) EXPECT_EQ(icon.at(99, y)[3], 255) << y;
}

TEST_F(Installed, ManPageAndCopyrightComeWithTheGame) {
    for (const char* page : {"kvr.6.gz", "kvr-play.6.gz"}) {
        const fs::path man = path(std::string("share/man/man6/") + page);
        ASSERT_TRUE(fs::exists(man)) << page;
        const CommandResult text = run("gzip -dc " + shell_quote(man.string()));
        ASSERT_EQ(text.status, 0) << text.output;
        // rfind with position 0 tests only the start of the text, so the heading must come first.
        // Both pages must carry the same one.
        EXPECT_EQ(text.output.rfind(".TH KVR 6 ", 0), 0u) << page;
        EXPECT_NE(text.output.find("\"kvr " KVR_VERSION "\""), std::string::npos);
        // Every host option has its entry.
        for (const char* option : {"headless", "script=", "trace=", "beep\\-log=", "max\\-ticks=", "scale=",
                                   "fullscreen", "version"}) {
            // The search is in the page's roff source, where a literal hyphen is written as \-, so
            // --trace= appears as \-\-trace=.
            EXPECT_NE(text.output.find(std::string("\\-\\-") + option), std::string::npos) << option;
        }
    }
    EXPECT_TRUE(fs::exists(path("share/doc/kvr/copyright")));
}

}  // namespace
