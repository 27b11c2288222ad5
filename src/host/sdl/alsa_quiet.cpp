/*
 * Loads the ALSA library at run time, so the program needs no link to it, and replaces its error
 * handler with one that does nothing.
 */
#include "host/sdl/alsa_quiet.h"

#include <dlfcn.h>

namespace kvr::host {

namespace {

void silent_alsa_handler(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_alsa_messages() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;  // SDL will not find it either
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    // A null result means the library lacks this function; its handler then stays as it was.
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(&silent_alsa_handler);
}

}  // namespace kvr::host
