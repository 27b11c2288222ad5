// Headless scripts from arbitrary text: parse_script either refuses the
// script with a line number or gives a timeline in time order whose every
// action is one the headless backend can deliver.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/script.h"

namespace {

// Aborting makes libFuzzer report the input as a crash and keep it; a plain return would count as
// a pass.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_script: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input has no terminating zero, so the view carries its length, and zero bytes inside it
    // reach the parser too.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kvr::Result<kvr::host::Script> parsed = kvr::host::parse_script(text);
    if (!parsed) {
        // A search limited to position 0 can match only at the start, so this tests for a prefix.
        check(parsed.error().message.rfind("line ", 0) == 0, "a refusal without its line");
        return 0;
    }
    const kvr::host::Script& script = *parsed;
    uint64_t last = 0;
    for (const kvr::host::ScriptAction& a : script.actions) {
        // Equal ticks pass, so several actions may share one: 5, 5, 9 is in order, 5, 4 is not.
        check(a.tick >= last, "actions out of time order");
        last = a.tick;
        check(a.line >= 1, "an action without its line");
        using Kind = kvr::host::ScriptAction::Kind;
        switch (a.kind) {
            case Kind::KeyDown:
                check(a.typed >= -1 && a.typed <= 255, "a typed character outside a byte");
                // A key press owes the same key code check as a release.
                [[fallthrough]];
            case Kind::KeyUp:
                check(a.key < 0x80, "a key code outside the key matrix");
                break;
            case Kind::MouseMove:
                check(a.dx >= -127 && a.dx <= 127 && a.dy >= -127 && a.dy <= 127,
                      "a mouse step beyond one interrupt's count");
                check(a.dx != 0 || a.dy != 0, "an empty mouse step");
                break;
            case Kind::MouseButton:
                check(a.button == 0 || a.button == 1, "a mouse button that does not exist");
                break;
            case Kind::Shot:
                check(!a.file.empty(), "a shot without a file");
                break;
            case Kind::HostKeyDown:
            case Kind::HostKeyUp:
                // Host key actions carry the key's name in the file field.
                check(!a.file.empty(), "a host key without its name");
                break;
            case Kind::Quit:
                break;
        }
    }
    // Without actions last is still 0; an end on the last action's own tick passes.
    check(script.end_tick >= last, "the script ends before its last action");
    return 0;
}
