// The course's runs, from the selection screen: the list to watch one, and
// the picker of the rivals. Both drawn in the game's text styles, with
// English texts under --lang=en and Japanese by default.
#pragma once

namespace kvr {

// The stored runs and the kept runs of the chosen course; RETURN watches
// the highlighted one, ESC goes back. Nothing without a course.
void show_run_list();

// For each rival slot: the stored run (the default), none, or a kept run;
// UP and DOWN choose the slot, LEFT and RIGHT its run, RETURN or ESC go
// back. The picks last until another course is chosen.
void pick_rivals();

// Watches the run just ridden (the recording), as the results offer it.
// False when there is no run to watch.
bool watch_recording();

}  // namespace kvr
