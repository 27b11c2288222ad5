/*
 * Maps space-padded DOS names, which ignore case, onto the host's current directory, and saves
 * files under the names found. A name is cleaned, tried as it stands, then compared with the
 * directory's entries; when none fits, the cleaned name is returned for a new file. A save runs
 * through create, write and commit of ReplacingFile, where a failure on the way stays in failed_
 * and makes commit() return -1.
 */
#include "platform/dos_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/ascii_case.h"
#include "os/file_state.h"

namespace kvr {

namespace {

void trim_trailing_spaces(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Spaces go from the end and from before the last dot, so "RUN     .DAT  " becomes "RUN.DAT";
// those inside the base stay.
std::string drop_filler_spaces(const std::string& name) {
    std::string full = name;
    trim_trailing_spaces(full);
    const std::size_t dot = full.rfind('.');
    if (dot == std::string::npos) return full;
    std::string base = full.substr(0, dot);
    trim_trailing_spaces(base);
    return base + full.substr(dot);
}

// The cleaned name, or the empty string for one that names nothing here.
std::string clean_name(const char* dos_name) {
    if (dos_name == nullptr) return {};
    std::string name = drop_filler_spaces(dos_name);
    // A slash is refused, so that only an entry of the current directory can be meant.
    if (name.empty() || name.find('/') != std::string::npos) return {};
    return name;
}

// The names in the current directory that equal `name` without regard to
// the case of ASCII letters, in byte order.
std::vector<std::string> folded_matches(const std::string& name) {
    namespace fs = std::filesystem;
    const std::string wanted = ascii_upper(name);
    std::vector<std::string> found;
    // With an error code nothing is thrown: a directory that cannot be read ends the loop, and
    // what was found so far counts.
    std::error_code ec;
    fs::directory_iterator it(".", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (ascii_upper(entry) == wanted) found.push_back(std::move(entry));
    }
    // A directory lists its entries in no fixed order; sorting makes the choice among several
    // matches repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// Of the matches, the first whose base name is exactly `base`.
const std::string* same_base(const std::vector<std::string>& matches, const std::string& base) {
    for (const std::string& m : matches)
        if (base_of(m) == base) return &m;
    return nullptr;
}

}  // namespace

std::string base_of(const std::string& name) { return name.substr(0, name.rfind('.')); }

// For "Run.DAT" with "RUN.DAT" and "Run.dat" on disk, "Run.dat" wins because its base is spelled
// alike; without it the first in byte order is taken.
std::string resolve_dos_name(const char* dos_name) {
    const std::string name = clean_name(dos_name);
    if (name.empty() || os::name_taken(name)) return name;
    const std::vector<std::string> matches = folded_matches(name);
    if (const std::string* exact_base = same_base(matches, base_of(name))) return *exact_base;
    return matches.empty() ? name : matches.front();
}

// Finds the file that goes with an owner of the same base name, without taking one that goes with
// another owner. owner_extension must include the dot, which base_of() drops. With "run.rec"
// wanted, the extension ".trk", and "RUN.REC" and "RUN.TRK" on disk, the match is left to
// "RUN.TRK" and "run.rec" is returned as a new name.
std::string resolve_companion_name(const char* dos_name, const char* owner_extension) {
    const std::string name = clean_name(dos_name);
    if (name.empty() || os::name_taken(name)) return name;
    const std::vector<std::string> matches = folded_matches(name);
    if (const std::string* exact_base = same_base(matches, base_of(name))) return *exact_base;
    for (const std::string& m : matches) {
        // Another owner, named exactly like this file, has it.
        const std::vector<std::string> owners = folded_matches(base_of(m) + owner_extension);
        if (same_base(owners, base_of(m)) == nullptr) return m;
    }
    return name;
}

ReadResult read_host_file(const std::string& host_name, std::size_t max_bytes, std::string& out) {
    return os::read_regular_file(host_name, max_bytes, out);
}

bool host_name_taken(const std::string& host_name) { return os::name_taken(host_name); }

bool rename_host_file(const std::string& from, const std::string& to) {
    return os::rename_no_replace(from, to);
}

std::size_t default_file_write(std::size_t size) { return size; }

// Decides how many bytes of each write go through; a result other than the full size makes
// ReplacingFile::write() fail, as a short write would.
FileWriteFn file_write_fn = default_file_write;

bool ReplacingFile::create(const char* dos_name) { return create_resolved(resolve_dos_name(dos_name)); }

bool ReplacingFile::create_resolved(const std::string& host_name) {
    // Needed for an empty name, where the test below never reaches file_.create() and an earlier
    // save would stay pending.
    file_.discard();
    target_ = host_name;
    failed_ = target_.empty() || !file_.create(target_).ok();
    return !failed_;
}

void ReplacingFile::write(const void* data, std::size_t size) {
    if (failed_) return;
    const std::size_t put = std::min(file_write_fn(size), size);
    if (!file_.write(data, put) || put != size) failed_ = true;
}

int ReplacingFile::commit() {
    if (failed_) {
        file_.discard();
        return -1;
    }
    failed_ = true;  // once only
    return file_.commit().ok() ? 0 : -1;
}

int replace_file(const char* dos_name, const void* data, std::size_t size) {
    // Declared before out and so destroyed after it: the turn lasts from resolving the name until
    // out has been cleaned up.
    SaveTurn turn;
    if (!turn.taken()) return -1;
    ReplacingFile out;
    if (!out.create(dos_name)) return -1;
    out.write(data, size);
    return out.commit();
}

}  // namespace kvr
