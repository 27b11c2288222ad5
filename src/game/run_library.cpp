/*
 * Stores finished runs as single-run record files in a folder named after the hash of the course
 * bytes, and lists them again. keep_run proves a run, writes it under a name built from course,
 * date, machine and time, then has trim cut the folder down. Listing trusts neither name nor
 * contents: read_kept decodes each file and rides its run on the course again, and only the date
 * is taken from the file name. trim works from that same listing, so a file that fails these
 * checks is never a candidate for removal.
 */
#include "game/run_library.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "game/ghost.h"
#include "game/machines.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/run_verifier.h"
#include "os/atomic_file.h"
#include "os/read_file.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

constexpr char MACHINE_LETTERS[] = "ABC";

// "2027-01-02 19:05:12" <-> "2027-01-02_190512" in a file name.
std::string date_in_name(const std::string& date) {
    // A date of any other length gets a placeholder that still has the shape date_of_name looks
    // for.
    if (date.size() != 19) return "0000-00-00_000000";
    return date.substr(0, 10) + "_" + date.substr(11, 2) + date.substr(14, 2) + date.substr(17, 2);
}

bool digits(const std::string& s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The date a kept run's name holds, or "" when it holds none. The name
// ends "_YYYY-MM-DD_HHMMSS_M_TIME.rec"; the course's name before it may
// hold anything.
std::string date_of_name(const std::string& name) {
    // Scans from the end, so a date inside the course's own name loses to the one keep_run
    // appended. Counting down with at-- > 0 also copes with an empty name.
    for (std::size_t at = name.size(); at-- > 0;) {
        // The length tests come first because the fixed offsets below rely on them: the six time
        // digits end at at + 17, and at least one more character must follow.
        if (name[at] != '_' || !digits(name, at + 1, 4) || at + 18 >= name.size()) continue;
        if (name[at + 5] != '-' || name[at + 8] != '-' || name[at + 11] != '_') continue;
        if (!digits(name, at + 6, 2) || !digits(name, at + 9, 2) || !digits(name, at + 12, 6)) continue;
        return name.substr(at + 1, 10) + " " + name.substr(at + 12, 2) + ":" + name.substr(at + 14, 2) + ":" +
               name.substr(at + 16, 2);
    }
    return "";
}

std::string time_in_name(uint16_t ticks) {
    // 6235 ticks give 6235 / 6000 = 1 minute, 235 / 100 = 2 seconds and 35 hundredths: "1m02s35".
    // The largest uint16_t, 65535, gives "10m55s35", which fits the buffer.
    char text[16];
    std::snprintf(text, sizeof text, "%um%02us%02u", ticks / 6000u, ticks % 6000u / 100u, ticks % 100u);
    return text;
}

// The one run of a kept file, or why the file is not one.
Result<KeptRun> read_kept(const fs::path& path, const std::string& course_bytes) {
    std::string bytes;
    const os::ReadResult read = os::read_regular_file(path.string(), RECORD_FILE_READ_LIMIT + 1, bytes);
    if (read != os::ReadResult::Ok) return fail("cannot be read as a record file");
    const RecordBlocks blocks = decode_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    int found = -1;
    for (int k = 0; k < 3; ++k) {
        const RecordBlock& b = blocks[static_cast<std::size_t>(k)];
        if (!b.sound) return fail("is not a record file the game can read");
        if (b.frames.empty()) continue;
        if (found >= 0) return fail("holds more than one run");
        found = k;
    }
    if (found < 0) return fail("holds no run");
    // Decoding ignores what follows the third block, so the sound blocks are encoded again and the
    // sizes compared to find extra bytes.
    if (encode_record(blocks).size() != bytes.size()) return fail("has bytes after its third block");
    const RecordBlock& b = blocks[static_cast<std::size_t>(found)];
    KeptRun kept;
    kept.run = b.frames;
    kept.run.push_back(RUN_END);
    // The ride uses the model stored in the block, which may differ from the block's position;
    // machine and model are therefore kept apart below. The time comes from this proof, not from
    // the file name.
    const RunProof proof = verify_run(reinterpret_cast<const uint8_t*>(course_bytes.data()),
                                      course_bytes.size(), b.model, kept.run.data(), kept.run.size());
    if (proof.verdict != RunVerdict::Finished) return fail("does not complete three laps on this course");
    kept.path = path.string();
    kept.file = path.filename().string();
    kept.date = date_of_name(kept.file);
    kept.machine = found;
    kept.model = b.model;
    kept.ticks = proof.total_ticks;
    kept.frames = static_cast<int>(b.frames.size());
    return kept;
}

// Equal times go to the earlier date, then to the file name, so the order is the same on every
// listing. Dates compare correctly as text because they are fixed in width with the year first.
bool faster(const KeptRun& a, const KeptRun& b) {
    if (a.ticks != b.ticks) return a.ticks < b.ticks;
    if (a.date != b.date) return a.date < b.date;
    return a.file < b.file;
}

bool newer(const KeptRun& a, const KeptRun& b) {
    if (a.date != b.date) return a.date > b.date;
    return a.file > b.file;
}

// Removes the kept runs beyond the bound; files that are not kept runs are
// never touched.
void trim(const std::string& runs_root, const std::string& course_bytes) {
    // This reads and rides every file in the folder again, so its cost grows with the number of
    // kept runs.
    RunListing listing = list_kept_runs(runs_root, course_bytes);
    std::set<std::string> keep;
    std::vector<KeptRun> runs = listing.runs;
    std::sort(runs.begin(), runs.end(), faster);
    int per_machine[3] = {};
    // A run stays if it passes either test, so at most 3 x 10 + 50 = 80 are chosen. One that is
    // 11th fastest on its machine and 51st newest goes.
    for (const KeptRun& r : runs)
        if (is_model(r.machine) && per_machine[r.machine]++ < KEPT_FASTEST_PER_MACHINE) keep.insert(r.path);
    std::sort(runs.begin(), runs.end(), newer);
    for (std::size_t i = 0; i < runs.size() && i < static_cast<std::size_t>(KEPT_NEWEST); ++i)
        keep.insert(runs[i].path);
    for (const KeptRun& r : runs) {
        std::error_code ec;
        // A failed removal is ignored; the file is listed again and retried when the next run is
        // kept.
        if (!keep.count(r.path)) fs::remove(r.path, ec);
    }
}

}  // namespace

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "";
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xAF becomes "af", and the 32 bytes of a digest become 64
        // characters.
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

std::string course_runs_folder(const std::string& runs_root, const std::string& course_bytes) {
    if (runs_root.empty()) return "";
    return (fs::path(runs_root) / sha256_hex(course_bytes)).string();
}

RunListing list_kept_runs(const std::string& runs_root, const std::string& course_bytes) {
    RunListing listing;
    const std::string folder = course_runs_folder(runs_root, course_bytes);
    if (folder.empty()) return listing;
    std::error_code ec;
    std::vector<fs::path> paths;
    // A folder that does not exist yet sets ec and ends the loop at once, which gives an empty
    // listing rather than an error.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // temporary files of a save
        paths.push_back(it->path());
    }
    // Directory order is unspecified; sorting the paths gives the skipped messages a steady order.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
        Result<KeptRun> kept = read_kept(p, course_bytes);
        if (kept)
            listing.runs.push_back(std::move(*kept));
        else
            listing.skipped.push_back(p.string() + " skipped: it " + kept.error().message);
    }
    std::sort(listing.runs.begin(), listing.runs.end(), faster);
    return listing;
}

Result<std::string> keep_run(const std::string& runs_root, const std::string& course_name,
                             const std::string& course_bytes, int model, const uint8_t* run,
                             const std::string& date) {
    if (runs_root.empty()) return fail("no folder for kept runs (HOME is not set)");
    if (!is_model(model)) return fail("no such machine");
    const int n = run_frames(run);
    // Proved before anything touches the disk, so a refused run leaves no folder behind.
    const RunProof proof = verify_run(reinterpret_cast<const uint8_t*>(course_bytes.data()),
                                      course_bytes.size(), model, run, static_cast<std::size_t>(n) + 1);
    if (proof.verdict != RunVerdict::Finished) return fail("the run does not complete three laps");

    const fs::path folder = course_runs_folder(runs_root, course_bytes);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("cannot make " + folder.string() + ": " + ec.message(), ec.value());

    RecordBlocks blocks;
    // Slot k gets model k, so the run's block carries the model it was just proved with, and
    // read_kept will ride it the same way.
    for (int k = 0; k < 3; ++k) blocks[static_cast<std::size_t>(k)].model = static_cast<uint16_t>(k);
    blocks[static_cast<std::size_t>(model)].frames.assign(run, run + n);
    const std::vector<uint8_t> bytes = encode_record(blocks);

    const std::string stem = course_name + "_" + date_in_name(date) + "_" + MACHINE_LETTERS[model] + "_" +
                             time_in_name(proof.total_ticks);
    fs::path target = folder / (stem + ".rec");
    // Two runs with equal date, machine and time get "-2", "-3" and so on. symlink_status does not
    // follow links, so a dangling link also counts as a taken name. The suffix comes after the
    // time, where date_of_name does not mind it.
    for (int i = 2; fs::symlink_status(target, ec).type() != fs::file_type::not_found; ++i)
        target = folder / (stem + "-" + std::to_string(i) + ".rec");
    os::AtomicFile out;
    if (Result<void> made = out.create(target.string()); !made) return made.error();
    out.write(bytes.data(), bytes.size());
    if (Result<void> done = out.commit(); !done) return done.error();
    // Runs only after the commit, so that the new run is counted among the newest and fastest.
    trim(runs_root, course_bytes);
    return target.string();
}

}  // namespace kvr
