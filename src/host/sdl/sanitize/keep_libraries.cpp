// Built into sanitizer builds only. Libraries that SDL loads at run time
// may be unloaded before the leak check at exit: a graphics driver that
// keeps a buffer from one of its globals (Mesa's swrast_dri.so behind an
// OpenGL renderer does), and once the driver is gone that buffer looks
// leaked, with an unnamed frame that no suppression can match. So in these
// builds dlclose keeps every library loaded: their globals stay visible to
// the checker and a real leak is reported with the library's name.
// libdbus, which SDL starts for the desktop's services, and libpulse, behind
// SDL's PulseAudio driver, keep buffers to the end that no shutdown call
// frees; they are the only libraries the checker is told about.
extern "C" int dlclose(void*) noexcept { return 0; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libpulse.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
