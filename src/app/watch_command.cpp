/*
 * Turns a NAME:M argument into a ride: the text is split and checked, the name is looked up in a
 * fresh course listing, the course is loaded, and the ride is made from the bytes and records that
 * the load left in memory.
 */
#include "app/watch_command.h"

#include <cstring>
#include <vector>

#include "base/ascii_case.h"
#include "game/course_file.h"
#include "game/record_file.h"
#include "screens/selection.h"

namespace kvr {

namespace {

// The length is bounded because an entry that fills its whole width may have no terminator.
std::string trimmed_entry(const char* entry) {
    std::string s(entry, strnlen(entry, COURSE_NAME_CHARS));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool same_without_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// The list entry (filled to 8 characters) of the course, or -1.
int listed_index(const std::string& name) {
    // Refills the shared course_list, so the index returned holds only until the next listing.
    const int count = list_course_files("*.kvr", course_list, COURSE_LIST_MAX);
    int folded = -1, folded_count = 0;
    for (int i = 0; i < count; ++i) {
        const std::string listed = trimmed_entry(course_list[i]);
        if (listed == name) return i;
        if (same_without_case(listed, name)) {
            folded = i;
            ++folded_count;
        }
    }
    // Two names that differ only in case are ambiguous and count as not found; an exact match has
    // already returned above.
    return folded_count == 1 ? folded : -1;
}

}  // namespace

std::string find_listed_course(const std::string& name) {
    const int i = listed_index(name);
    return i < 0 ? std::string() : trimmed_entry(course_list[i]);
}

Result<WatchRide> prepare_watch(const std::string& what) {
    // The last colon splits, and exactly one character must follow it: OVAL:b has its colon at 4,
    // and 4 + 2 is the length 6.
    const std::size_t colon = what.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 2 != what.size())
        return fail("--watch=NAME:M, with M one of A, B, C: " + what);
    const std::string name = what.substr(0, colon);
    const char m = ascii_upper(what[colon + 1]);
    if (m < 'A' || m > 'C') return fail("--watch=NAME:M, with M one of A, B, C: " + what);
    const int index = listed_index(name);
    if (index < 0) return fail("no course " + name + " in this directory");
    // Must come before the two reads below, which take the loaded course and its records from
    // memory.
    if (!load_listed_course(course_list[index])) return fail("the course " + name + " does not load");
    const std::string& bytes = loaded_course_bytes();
    const std::vector<uint8_t> course(bytes.begin(), bytes.end());
    // The letter becomes a machine number from 0 to 2.
    auto ride = WatchRide::make(course, record_blocks_in_memory(), m - 'A');
    if (!ride) return fail(name + ": " + ride.error().message);
    return ride;
}

}  // namespace kvr
