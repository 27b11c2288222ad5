// ALSA reports a missing sound card on standard error while SDL looks for
// a device; a game without sound is no error, so its messages are dropped.
#pragma once

namespace kvr::host {

// Installs a silent error handler in the ALSA library, when there is one.
// The library stays loaded, so that the handler stays in place.
void quiet_alsa_messages();

}  // namespace kvr::host
