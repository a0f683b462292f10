#!/usr/bin/env bash
# Builds the project in build/ (or $HX1_BUILD_DIR): the given targets (cmake --build arguments,
# e.g. --target halvora-hx1), or everything. The folder is configured only the first time (or
# when HX1_BUILD_TYPE asks for a build type); after that the build system configures itself
# again when a CMakeLists.txt changes. A new folder uses Ninja, which finds nothing to do in a
# fraction of a second where make needs seconds.
set -euo pipefail
# Paths relative to the checkout let clones and worktrees share ccache's cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "$0")/.." && pwd)}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HX1_BUILD_DIR:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ] || [ -n "${HX1_BUILD_TYPE:-}" ]; then
  generator=()
  if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$build" "${generator[@]}" "${launcher[@]}" \
        -DCMAKE_BUILD_TYPE="${HX1_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$build" -j "${HX1_JOBS:-$(nproc)}" "$@"
