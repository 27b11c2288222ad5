// The headless harness and the program frame seen from outside: usage,
// screenshots, the virtual clock, quitting and the beep log.
#include <gtest/gtest.h>

#include "support/e2e.h"

using kvr::test::Image;
using kvr::test::load_png;
using kvr::test::run_kvr;
using kvr::test::TempDir;

namespace {

const char* const USAGE_FIRST_LINE = "KV-R  ver 0.50  ";

}  // namespace

TEST(Harness, UsagePathsPrintUsageAndExitZeroWithoutTouchingAnything) {
    const std::vector<std::vector<std::string>> cases = {
        {"-?"}, {"-b4"}, {"-t"}, {"-b"}, {"-h"}, {"/H"}, {"-b2", "-h", "-b9"}, {"-tx"},
    };
    for (const auto& args : cases) {
        TempDir dir;
        // Not headless: the usage path must not open a window either.
        auto r = run_kvr(dir.path(), args, "", /*headless=*/false);
        EXPECT_EQ(r.exit_code, 0) << args[0];
        ASSERT_EQ(r.out.rfind(USAGE_FIRST_LINE, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("  Usage: KVR  [options]\n"), std::string::npos);
        EXPECT_NE(r.out.find("\t  -b? : 他車表示数 (0-3, Def:3)\n"), std::string::npos);
        EXPECT_NE(r.out.find("\t  -c  : ステアリング操作変更\n"), std::string::npos);
        EXPECT_NE(r.out.find("\t  -s  : 効果音なし\n"), std::string::npos);
        EXPECT_NE(r.out.find("\t  -n  : 画面反転\n"), std::string::npos);
        EXPECT_NE(r.out.find("\t  -?  : オプション表示\n"), std::string::npos);
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << "lines end with LF only";
        EXPECT_EQ(r.out.find("-f"), std::string::npos);
        EXPECT_EQ(r.out.find("-t"), std::string::npos);
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

TEST(Harness, VersionPrintsTheProjectVersionAndEndsWithoutStarting) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"--scale=3", "--version", "-b1"}, {"--version", "--script=missing.txt"}}) {
        TempDir dir;
        // Not headless: a window would wait for input and never end.
        auto r = run_kvr(dir.path(), args, "", /*headless=*/false);
        EXPECT_EQ(r.exit_code, 0) << args[0];
        EXPECT_EQ(r.out, std::string("kvr ") + KVR_VERSION + "\n");
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    TempDir dir;
    // A single word like the other host options; -h still wins, as any
    // program option that ends the program does.
    auto r = run_kvr(dir.path(), {"--version=2"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--version=2"), std::string::npos) << r.err;
    auto usage = run_kvr(dir.path(), {"--version", "-h"}, "", /*headless=*/false);
    EXPECT_EQ(usage.exit_code, 0);
    EXPECT_EQ(usage.out.rfind(USAGE_FIRST_LINE, 0), 0u) << usage.out;
}

TEST(Harness, ShotWritesTheScreenAsA640x400Png) {
    TempDir dir;
    auto r = run_kvr(dir.path(), {}, "wait 100\nshot a.png\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Image img;
    ASSERT_TRUE(load_png(dir.file("a.png"), img));
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 400);
}

TEST(Harness, MaxTicksStopsWithStatusThree) {
    TempDir dir;
    // The script waits longer than allowed; the program would idle on.
    auto r = run_kvr(dir.path(), {"--max-ticks=50"}, "wait 1000\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("max-ticks"), std::string::npos) << r.err;
}

TEST(Harness, QuitEndsTheRunAtOnceWithStatusZero) {
    TempDir dir;
    auto r = run_kvr(dir.path(), {"--max-ticks=200"}, "wait 10\nquit\nwait 100000\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(Harness, NoScriptQuitsAtOnce) {
    TempDir dir;
    auto r = run_kvr(dir.path(), {"--max-ticks=1000"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(Harness, BadScriptOrHostOptionIsRefusedBeforeStarting) {
    TempDir dir;
    auto r = run_kvr(dir.path(), {}, "wait 10\njump 3\n");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;

    auto r2 = run_kvr(dir.path(), {"--headlss"});
    EXPECT_EQ(r2.exit_code, 2);
    EXPECT_NE(r2.err.find("--headlss"), std::string::npos) << r2.err;

    auto r3 = run_kvr(dir.path(), {"--script=does-not-exist.txt"});
    EXPECT_EQ(r3.exit_code, 2);
}

TEST(Harness, ProgramOptionsAndHostOptionsMix) {
    TempDir dir;
    // -b4 among host options still prints the usage; host options never
    // change what the option parser decides.
    auto r = run_kvr(dir.path(), {"--max-ticks=10", "-b4"}, "wait 5\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind(USAGE_FIRST_LINE, 0), 0u);
}

TEST(Harness, BeepLogHasItsHeader) {
    TempDir dir;
    auto r = run_kvr(dir.path(), {"--beep-log=beeps.csv"}, "wait 10\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string log = kvr::test::read_file(dir.file("beeps.csv"));
    EXPECT_EQ(log.rfind("ms,event,value\n", 0), 0u) << log;
}

TEST(Harness, TraceFileHasItsHeaderEvenWithoutARace) {
    TempDir dir;
    auto r = run_kvr(dir.path(), {"--trace=trace.csv"}, "wait 100\ntap ESC\nwait 200\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(kvr::test::read_file(dir.file("trace.csv")),
              "frame,tick,phase,slot,control,pos_x,pos_z,heading_fine,heading,lean,speed,rpm,gear,"
              "section,lap,race_clock\n");
}
