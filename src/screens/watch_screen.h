// Watching a run in the game: the race of a WatchRide drawn as a race is,
// under the watch controls (pause, frame steps, speed, jumps, restart, whose
// cockpit), and the picture of any of its frames.
#pragma once

#include "game/watch.h"

namespace kvr {

// The picture of the ride's current frame, drawn on the next page and
// shown: the race as the cockpit of slot `view` sees it, with the goal
// banner once slot 0 has finished. The same picture a race shows before it
// reads that frame's controls.
void draw_watch_frame(const WatchRide& ride, int view);

// The next slot after `view` whose bike rides, slot 0 included.
int next_watch_view(const WatchRide& ride, int view);

// The whole watch, in the race mode: the start scene and countdown, then
// the frames under the watch controls until the ride is over or the player
// leaves (the abandon key; also confirm and leave after the finish). The
// race trace gets one row per slot for every frame the first time it is
// ridden. Writes no file. The race tables are put back as they were.
void watch_run(WatchRide& ride);

}  // namespace kvr
