#!/bin/sh
# The house style and the static checks: every C++ file as .clang-format
# lays it out, and the checks of .clang-tidy on the sources. Uses the build
# directory's compile commands (configures build-lint when none is given).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh lint
dir=${1:-build-lint}
JOBS=$(nproc 2>/dev/null || echo 2)
files=$(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror $files
cmake -S . -B "$dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The generated font tables are compiled into the host library.
ninja -C "$dir" kvr_font_tables >/dev/null
# Only the sources this build compiles (the watch module's are built by
# Emscripten, against its own headers). clang-tidy counts on standard error
# the compiler warnings it hides; only its findings are shown, each batch's
# at once.
git ls-files 'src/*.cpp' | while read -r f; do
    grep -q "\"file\": \"$(pwd)/$f\"" "$dir/compile_commands.json" && echo "$f"
done | xargs -P "$JOBS" -n 4 sh -c '
    out=$(clang-tidy -p "$0" --quiet "$@" 2>&1); status=$?
    printf "%s" "$out" | grep -v "warnings\{0,1\} generated\.$" || true
    exit $status' "$dir"
echo "lint: format and static checks pass"
