# What the desktop metadata, the man page and the package say about the
# game, in one place. The version is the project's (CMakeLists.txt).
include_guard(GLOBAL)

set(KVR_TITLE "KV-R")
set(KVR_SUMMARY "Motorcycle racing against ghost riders, with a course editor")
# The desktop's name of the application (reverse DNS), which names its
# desktop entry, icons and metadata, and the project's web address, which
# also serves the screenshots the metadata shows.
set(KVR_APP_ID "io.github.kvr_game.kvr" CACHE STRING "Application id of the desktop entry and metadata")
set(KVR_WEB_URL "https://kvr-game.github.io/kvr" CACHE STRING "The project's web address")
set(KVR_SCREENSHOT_URL "${KVR_WEB_URL}/docs" CACHE STRING "Where the screenshots of docs/ are served")
set(KVR_MAINTAINER "KV-R maintainers <maintainers@users.noreply.c-seed-2040f633.example>")

# The release date: the time of the commit built, or the time of the build
# (SOURCE_DATE_EPOCH when that is set) outside a git checkout. Written as
# YYYY-MM-DD (KVR_RELEASE_DATE) and in the form of RFC 5322
# (KVR_RELEASE_TIME_RFC).
find_package(Git QUIET)
set(kvr_epoch "")
if(GIT_FOUND AND EXISTS "${CMAKE_SOURCE_DIR}/.git")
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE kvr_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(kvr_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(kvr_epoch MATCHES "^[0-9]+$")
  set(ENV{SOURCE_DATE_EPOCH} ${kvr_epoch})
endif()
string(TIMESTAMP KVR_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KVR_RELEASE_TIME_RFC "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${kvr_saved_epoch}")
