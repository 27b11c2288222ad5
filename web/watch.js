// The watch page: loads the game's watch module and hands it the course
// and record bytes. Filled in by the watch module's build.
"use strict";
