// The layering of the source tree: every #include of src/ points to the
// file's own layer or one below it (app -> config -> screens -> scene ->
// game -> platform -> host -> os -> base), only the window backend sees
// SDL and only the start-up that picks a backend sees the window backend,
// and only the host (and the league server) start threads or read clocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace fs = std::filesystem;

namespace {

// From the top down; a layer may include itself and everything after it.
const std::vector<std::string> LAYERS = {"app",      "config", "screens", "scene", "game",
                                         "platform", "host",   "os",      "base"};

// The layer of a path below src/ ("host/sdl/window.cpp" is in host/sdl).
std::string layer_of(const std::string& path) {
    if (path.rfind("host/sdl/", 0) == 0) return "host/sdl";
    if (path.rfind("league/web/", 0) == 0) return "league/web";
    return path.substr(0, path.find('/'));
}

// The layers a file may include from.
std::vector<std::string> allowed_for(const std::string& path) {
    const std::string layer = layer_of(path);
    // The window backend stands on the rest of the host.
    if (layer == "host/sdl") return {"host/sdl", "host", "os", "base"};
    // The league reaches the game only through its rules and files; its
    // web pages also draw course maps with the game's own drawing.
    if (path.rfind("league/web/", 0) == 0)
        return {"league/web", "league", "scene", "game", "platform", "host", "os", "base"};
    if (layer == "league") return {"league", "league/web", "game", "os", "base"};
    const auto at = std::find(LAYERS.begin(), LAYERS.end(), layer);
    std::vector<std::string> allowed(at, LAYERS.end());
    // Of the rest, only the start-up that picks a backend sees it.
    if (path == "app/boot.cpp") allowed.push_back("host/sdl");
    return allowed;
}

bool allowed_system_header(const std::string& path, const std::string& header) {
    const std::string layer = layer_of(path);
    if (header.rfind("SDL", 0) == 0) return layer == "host/sdl";
    static const std::vector<std::string> host_only = {"thread", "chrono", "condition_variable", "mutex",
                                                       "future"};
    if (std::find(host_only.begin(), host_only.end(), header) != host_only.end())
        return layer == "host" || layer == "host/sdl" || layer == "league" || layer == "league/web";
    return true;
}

// "file:line: what" for every include of the tree at `root` that breaks
// the layering.
std::vector<std::string> layering_faults(const fs::path& root) {
    static const std::regex local(R"re(^\s*#\s*include\s*"([^"]+)")re");
    static const std::regex system(R"re(^\s*#\s*include\s*<([^>]+)>)re");
    std::vector<std::string> faults;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const std::string path = fs::relative(e.path(), root).generic_string();
        const std::vector<std::string> allowed = allowed_for(path);
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            const std::string where = path + ":" + std::to_string(n) + ": ";
            if (std::regex_search(line, m, local)) {
                const std::string target = layer_of(m[1].str());
                if (std::find(allowed.begin(), allowed.end(), target) == allowed.end())
                    faults.push_back(where + "includes \"" + m[1].str() + "\" from layer " + target);
            } else if (std::regex_search(line, m, system)) {
                if (!allowed_system_header(path, m[1].str()))
                    faults.push_back(where + "includes <" + m[1].str() + ">, which belongs to the host");
            }
        }
    }
    std::sort(faults.begin(), faults.end());
    return faults;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST(Layers, EveryIncludeOfTheSourceTreePointsDownward) {
    const std::vector<std::string> faults = layering_faults(fs::path(KVR_SOURCE_DIR) / "src");
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

// The check itself: a small tree with one file of each kind of fault.
TEST(Layers, WrongIncludesAreFound) {
    kvr::test::TempDir dir;
    const auto put = [&](const std::string& path, const std::string& text) {
        fs::create_directories((dir.path() / path).parent_path());
        kvr::test::write_file((dir.path() / path).string(), text);
    };
    put("game/ok.cpp",
        "#include \"game/track.h\"\n#include \"platform/video.h\"\n#include \"base/wrap16.h\"\n");
    put("app/boot.cpp", "#include \"host/sdl/window.h\"\n#include \"config/settings.h\"\n");
    put("app/main.cpp",
        "#include \"config/settings.h\"\n#include \"app/boot.h\"\n#include \"host/sdl/window.h\"\n");
    put("config/settings.cpp", "#include \"screens/key_setup.h\"\n#include \"host/key_bindings.h\"\n");
    put("config/up.cpp", "#include \"app/boot.h\"\n");
    put("screens/up.cpp", "#include \"config/settings.h\"\n");
    put("game/up.cpp", "#include \"scene/world.h\"\n");
    put("scene/sideways.h", "  #include \"screens/picture.h\"\n");
    put("base/up.h", "#include \"game/track.h\"\n");
    put("host/machine.cpp", "#include \"host/sdl/window.h\"\n");
    put("host/png_writer.cpp", "#include \"os/atomic_file.h\"\n");
    put("os/up.cpp", "#include \"host/machine.h\"\n");
    put("platform/sdl.cpp", "#include <SDL.h>\n#include <vector>\n");
    put("game/clock.cpp", "#include <chrono>\n");
    put("league/server.cpp",
        "#include \"game/ghost.h\"\n#include <thread>\n#include \"screens/results.h\"\n"
        "#include \"os/atomic_file.h\"\n#include \"host/machine.h\"\n");
    const std::vector<std::string> expected = {
        "app/main.cpp:3: includes \"host/sdl/window.h\" from layer host/sdl",
        "base/up.h:1: includes \"game/track.h\" from layer game",
        "config/up.cpp:1: includes \"app/boot.h\" from layer app",
        "game/clock.cpp:1: includes <chrono>, which belongs to the host",
        "game/up.cpp:1: includes \"scene/world.h\" from layer scene",
        "host/machine.cpp:1: includes \"host/sdl/window.h\" from layer host/sdl",
        "league/server.cpp:3: includes \"screens/results.h\" from layer screens",
        "league/server.cpp:5: includes \"host/machine.h\" from layer host",
        "os/up.cpp:1: includes \"host/machine.h\" from layer host",
        "platform/sdl.cpp:1: includes <SDL.h>, which belongs to the host",
        "scene/sideways.h:1: includes \"screens/picture.h\" from layer screens",
        "screens/up.cpp:1: includes \"config/settings.h\" from layer config",
    };
    EXPECT_EQ(joined(layering_faults(dir.path())), joined(expected));
}

}  // namespace
