#include "screens/editor.h"

#include <cstring>
#include <string>

#include "game/course_edit.h"
#include "game/course_file.h"
#include "game/course_name.h"
#include "game/edge_geometry.h"
#include "game/race_state.h"
#include "game/track.h"
#include "host/help.h"
#include "platform/draw.h"
#include "platform/file_name.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/text.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "screens/control_input.h"
#include "screens/curtain.h"
#include "screens/picture.h"
#include "screens/ui_text.h"

namespace kvr {

bool closing = false;
bool rejected = false;
char name_buffer[13] = "________";

namespace {

// The values of the last mouse_poll.
int16_t poll_x = 0;
int16_t poll_y = 0;
uint16_t poll_left = 0;
uint16_t poll_right = 0;

// "【          】"
constexpr char TEXT_NAME_BRACKETS[] = "\x81\x79          \x81\x7a";

constexpr int NAME_LENGTH_MAX = 8;

void poll_mouse() { mouse_poll(poll_x, poll_y, poll_left, poll_right); }

void click_beep() {
    beeper_on();
    wait_frames(3);
    beeper_off();
}

// An edge entry as a point on the screen (x right, y down).
Point screen_point(int entry) {
    return Point{static_cast<int16_t>(edge_x[entry] + 320), static_cast<int16_t>(200 - edge_z[entry])};
}

// A left click. A full course takes no point and makes no sound; the
// picture the user clicked on may have shown a segment that cannot be
// raced, which beeps.
void click_point() {
    if (add_point(rejected).rejected) click_beep();
}

// Right click with at least three points: mitre the loop's last corner and
// the corner at point 0, and show the result. True when it can be raced.
bool try_close() {
    closing = true;
    close_course_loop();
    begin_picture();
    draw_course();
    draw_pointer(poll_x, poll_y);
    show_picture();
    if (!rejected) return true;
    click_beep();
    reopen_course_loop();
    return false;
}

// True when the name in name_buffer (typed characters, then ".kvr") names
// a file that the course list shows again under the same name: a course
// saved under it can always be chosen.
bool name_can_be_listed() {
    std::string base(name_buffer, std::strcspn(name_buffer, "."));
    while (!base.empty() && base.back() == ' ') base.pop_back();  // filler, as MS-DOS drops it
    return course_name_entry(host_file_name(base.c_str())) == base;
}

void draw_dialog_frame(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    draw_framed_box(x0, y0, x1, y1, 7, 9);
}

// The keys that answer the save question, as bits of one word: Y, N and
// the ControlWord's RETURN, ESC, LEFT and RIGHT (cursor or keypad).
constexpr uint16_t ANSWER_YES_KEY = 0x0001;  // Y, key code 15h
constexpr uint16_t ANSWER_NO_KEY = 0x0002;   // N, key code 2Eh
constexpr uint16_t ANSWER_CONTROLS = CTL_RETURN | CTL_ESC | CTL_LEFT | CTL_RIGHT;

// The name entry, then the save. A name that the course list could not
// show again (nothing but spaces before ".kvr", say) is not saved; the
// editor closes as after a failed save, which is not reported either.
void name_and_save() {
    if (enter_file_name() == NameEntryResult::Ok && name_can_be_listed())
        (void)save_course(host_file_name(name_buffer).c_str(), edge_count);
}

// The keys behind each bit, for dropping what they typed.
struct AnswerKey {
    uint16_t bit;
    uint8_t code;
};
constexpr AnswerKey ANSWER_KEY_CODES[] = {
    {ANSWER_YES_KEY, 0x15}, {ANSWER_NO_KEY, 0x2E}, {CTL_RETURN, 0x1C}, {CTL_ESC, 0x00},
    {CTL_LEFT, 0x3B},       {CTL_LEFT, 0x46},      {CTL_RIGHT, 0x3C},  {CTL_RIGHT, 0x48},
};

// The characters typed by the keys of these bits are not for the name
// entry.
void drop_typed_by(uint16_t bits) {
    for (const AnswerKey& k : ANSWER_KEY_CODES)
        if (bits & k.bit) dos_drop_input_of_key(k.code);
}

uint16_t answer_keys() {
    uint16_t keys = read_controls() & ANSWER_CONTROLS;
    if (sense_key_group(0x15 / 8) & (1 << (0x15 % 8))) keys |= ANSWER_YES_KEY;
    if (sense_key_group(0x2E / 8) & (1 << (0x2E % 8))) keys |= ANSWER_NO_KEY;
    return keys;
}

}  // namespace

void wait_buttons_released() {
    for (;;) {
        poll_mouse();
        if (poll_left == 0 && poll_right == 0) return;
        wait_vsync();
    }
}

void draw_course() {
    clear_draw_page(0);
    draw_background_pattern();
    draw_framed_box(EDIT_LEFT, EDIT_TOP, EDIT_RIGHT, EDIT_BOTTOM, 7, 12);
    set_clip_window(EDIT_LEFT, EDIT_TOP, EDIT_RIGHT, EDIT_BOTTOM);
    rejected = false;
    for (int i = EDGES_PER_POINT; i <= edge_count; i += EDGES_PER_POINT) {
        int p = i - EDGES_PER_POINT;
        int q = i;
        Point p2 = screen_point(p + EDGE_BARRIER_RIGHT_FOOT);
        Point q2 = screen_point(q + EDGE_BARRIER_RIGHT_FOOT);
        Point p4 = screen_point(p + EDGE_BARRIER_LEFT_FOOT);
        Point q4 = screen_point(q + EDGE_BARRIER_LEFT_FOOT);
        draw_line(p2.x, p2.y, q2.x, q2.y, 8);
        draw_line(p4.x, p4.y, q4.x, q4.y, 8);
        uint8_t colour = 15;
        // Only the segments that the last click or the closing can change
        // are tested.
        if (segment_tested(i, closing)) {
            if (!segment_ok(p, q)) {
                rejected = true;
                colour = 2;
            }
        }
        fill_polygon(colour, {screen_point(p + EDGE_ROAD_RIGHT), screen_point(p + EDGE_ROAD_LEFT),
                              screen_point(q + EDGE_ROAD_LEFT), screen_point(q + EDGE_ROAD_RIGHT)});
    }
    set_clip_window(0, 0, 639, 399);
}

EditResult edit_course() {
    host::set_help_screen(host::HelpScreen::Editor);
    mouse_set_limits(EDIT_LEFT, EDIT_TOP, EDIT_RIGHT, EDIT_BOTTOM);
    draw_course();
    open_curtain();
    for (;;) {
        if (read_controls() & CTL_ESC) {
            flush_keys();
            close_curtain();
            return EditResult::Abandoned;
        }
        closing = false;
        poll_mouse();
        if (poll_left) {
            click_point();
            wait_buttons_released();
        }
        if (poll_right) {
            if (point_count <= 2) {
                close_curtain();
                return EditResult::Abandoned;
            }
            if (try_close()) return EditResult::Closed;
        }
        place_rubber_band_point(static_cast<int16_t>(poll_x - 320), static_cast<int16_t>(200 - poll_y));
        begin_picture();
        draw_course();
        draw_pointer(poll_x, poll_y);
        show_picture();
    }
}

NameEntryResult enter_file_name() {
    host::set_help_screen(host::HelpScreen::NameEntry);
    clear_text_screen();
    int length = 0;
    for (;;) {
        begin_picture();
        draw_course();
        draw_dialog_frame(216, 176, 424, 224);
        draw_text(216, 176, STYLE_WHITE, prompt_text(Prompt::EnterName));
        draw_text(264, 208, STYLE_WHITE, TEXT_NAME_BRACKETS);
        draw_text(288, 208, STYLE_WHITE, name_buffer);
        show_picture();

        uint8_t code = get_key();
        control_word = code;
        if (code == 13) break;
        if (code == 27) {
            name_buffer[0] = 0;
            return NameEntryResult::Cancelled;
        }
        if (code == 8) {
            if (length > 0) {
                --length;
                name_buffer[length] = 0;
            }
            continue;
        }
        // Control codes, the extension dot and the characters that MS-DOS
        // refuses in a file name (among them "/" and the wildcards) are not
        // part of a name.
        if (!dos_name_byte(code)) continue;
        if (length >= NAME_LENGTH_MAX) continue;
        name_buffer[length] = static_cast<char>(code);
        ++length;
        // Zeros after the last character, so that the name always ends
        // inside the buffer.
        std::memset(name_buffer + length, 0, sizeof name_buffer - static_cast<size_t>(length));
    }
    std::memcpy(name_buffer + length, ".kvr", 5);
    return NameEntryResult::Ok;
}

void ask_save() {
    host::set_help_screen(host::HelpScreen::SaveQuestion);
    for (int i = 0; i < 2; ++i) {
        begin_picture();
        draw_course();
        show_picture();
    }
    mouse_set_limits(256, 176, 384, 224);
    wait_buttons_released();
    enum { NONE, YES, NO };
    // The keyboard answers as well: a key counts when it goes down (keys
    // held as the dialog opens count once released and pressed again).
    // The arrows highlight an answer until the pointer moves; RETURN takes
    // the highlighted answer, or yes. Without these keys the dialog is the
    // mouse's alone, as it always was.
    uint16_t keys_before = answer_keys();
    int key_choice = NONE;
    int16_t pointer_x = poll_x, pointer_y = poll_y;
    for (;;) {
        int choice = NONE;
        if (poll_y >= 208 && poll_y < 224) {
            if (poll_x >= 272 && poll_x < 312)
                choice = YES;
            else if (poll_x >= 328 && poll_x < 368)
                choice = NO;
        }
        if (poll_x != pointer_x || poll_y != pointer_y) key_choice = NONE;
        pointer_x = poll_x;
        pointer_y = poll_y;
        const uint16_t keys = answer_keys();
        const uint16_t pressed = keys & ~keys_before;
        keys_before = keys;
        drop_typed_by(pressed);
        if (pressed & CTL_LEFT) key_choice = YES;
        if (pressed & CTL_RIGHT) key_choice = NO;
        if (key_choice != NONE) choice = key_choice;
        int answer = NONE;
        if (pressed & CTL_RETURN) answer = choice == NO ? NO : YES;
        if (pressed & ANSWER_YES_KEY) answer = YES;
        if (pressed & (ANSWER_NO_KEY | CTL_ESC)) answer = NO;
        if (answer != NONE) {
            // Until the answer's key is let go, what it types (repeats
            // too) is dropped, so that none of it reaches the name entry.
            for (;;) {
                drop_typed_by(pressed);
                if (!(answer_keys() & pressed)) break;
                wait_vsync();
            }
            if (answer == YES) name_and_save();
            break;
        }
        begin_picture();
        draw_dialog_frame(256, 176, 384, 224);
        draw_text(256, 176, STYLE_WHITE, prompt_text(Prompt::Save));
        draw_text(272, 208, choice == YES ? STYLE_HIGHLIGHT : STYLE_WHITE, prompt_text(Prompt::Yes));
        draw_text(320, 208, choice == NO ? STYLE_HIGHLIGHT : STYLE_WHITE, prompt_text(Prompt::No));
        draw_pointer(poll_x, poll_y);
        show_picture();

        poll_mouse();
        if (!poll_left) continue;
        if (choice == YES) {
            name_and_save();
            break;
        }
        if (choice == NO) break;
    }
    hide_text_cursor();
    close_curtain();
}

void run_course_editor() {
    mouse_install();
    mouse_set_limits(0, 0, 639, 399);
    point_count = 0;
    edge_count = 0;
    std::memset(name_buffer, 0, sizeof name_buffer);
    std::memset(name_buffer, '_', NAME_LENGTH_MAX);
    if (edit_course() == EditResult::Closed) ask_save();
    // The course was built in the track arrays: none is loaded now.
    unload_course();
    mouse_remove();
}

}  // namespace kvr
