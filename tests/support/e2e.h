// Helpers for end-to-end tests that run the real kvr binary headless.
#pragma once

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kvr::test {

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// A fresh directory under the system's temporary directory, removed at
// the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvr-test-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        char* made = mkdtemp(buf.data());
        path_ = made ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs kvr in `dir` with the given arguments. When `script` is not empty it
// is written to dir/script.txt and passed with --headless --script=...
inline RunResult run_kvr(const std::filesystem::path& dir, const std::vector<std::string>& args,
                         const std::string& script = "", bool headless = true) {
    std::string cmd = "cd " + shell_quote(dir.string()) + " && " + shell_quote(KVR_BINARY);
    if (headless) cmd += " --headless";
    if (!script.empty()) {
        write_file((dir / "script.txt").string(), script);
        cmd += " --script=script.txt";
    }
    for (const auto& a : args) cmd += " " + shell_quote(a);
    cmd += " >" + shell_quote((dir / "stdout.txt").string());
    cmd += " 2>" + shell_quote((dir / "stderr.txt").string());
    cmd += " </dev/null";
    int status = std::system(cmd.c_str());
    RunResult r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file((dir / "stdout.txt").string());
    r.err = read_file((dir / "stderr.txt").string());
    return r;
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
    uint32_t at(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
    }
};

// Reads an 8-bit RGB PNG. Returns false when the file is not one.
inline bool load_png(const std::string& path, Image& image) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(img.width);
    image.height = static_cast<int>(img.height);
    image.rgb.resize(PNG_IMAGE_SIZE(img));
    bool ok = png_image_finish_read(&img, nullptr, image.rgb.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

// Writes an image as an 8-bit RGB PNG.
inline bool save_png(const std::string& path, const Image& image) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(image.width);
    img.height = static_cast<png_uint_32>(image.height);
    img.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&img, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

}  // namespace kvr::test
