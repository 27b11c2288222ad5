// The recorded sessions of tests/regression: each folder holds `script.txt`,
// `args` (the command line, one line), the course and record files it
// starts with, and `samples` (an empty marker) when the session also starts
// with the built sample courses (`shows-settings`, another marker: its
// pictures show the settings, which --smooth changes). `expected.txt` lists every file the play
// directory holds after the run, with its size and a 64-bit FNV-1a hash.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace kvr::test {

inline const std::filesystem::path REGRESSION_SESSIONS =
    std::filesystem::path(KVR_SOURCE_DIR) / "tests" / "regression";

inline uint64_t fnv1a(const std::string& data) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

inline std::vector<std::string> split_words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// "name size hash" per file of the directory, sorted by name, leaving out
// the files named in `skip`.
inline std::string manifest(const std::filesystem::path& dir, const std::vector<std::string>& skip = {}) {
    std::map<std::string, std::string> rows;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        const std::string data = read_file(e.path().string());
        std::ostringstream row;
        row << name << ' ' << data.size() << ' ' << std::hex << fnv1a(data);
        rows[name] = row.str();
    }
    std::string out;
    for (const auto& [name, row] : rows) out += row + "\n";
    return out;
}

// The same with the manifest's rows of the skipped files taken out.
inline std::string manifest_without(const std::string& manifest_text, const std::vector<std::string>& skip) {
    std::istringstream in(manifest_text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const std::string name = line.substr(0, line.find(' '));
        if (std::find(skip.begin(), skip.end(), name) == skip.end()) out += line + "\n";
    }
    return out;
}

struct Session {
    std::string args_line, script;
    bool samples = false;
    // Its pictures show the settings (the settings screen), so that a
    // setting given on the command line shows in them.
    bool shows_settings = false;
    bool ready = true;  // false: it needs the sample courses, and this build has none
};

// Copies the session's starting files (and the sample courses when it
// asks for them) into dir and reads its script and command line.
inline Session prepare_session(const std::filesystem::path& session, const std::filesystem::path& dir) {
    Session s;
    for (const auto& e : std::filesystem::directory_iterator(session)) {
        const std::string name = e.path().filename().string();
        if (name == "samples")
            s.samples = true;
        else if (name == "shows-settings")
            s.shows_settings = true;
        else if (name == "args")
            s.args_line = read_file(e.path().string());
        else if (name == "script.txt")
            s.script = read_file(e.path().string());
        else if (name != "expected.txt")
            std::filesystem::copy_file(e.path(), dir / name);
    }
    if (s.samples) {
#ifdef KVR_SAMPLES_DIR
        for (const auto& e : std::filesystem::directory_iterator(KVR_SAMPLES_DIR))
            std::filesystem::copy_file(e.path(), dir / e.path().filename());
#else
        s.ready = false;
#endif
    }
    return s;
}

}  // namespace kvr::test
