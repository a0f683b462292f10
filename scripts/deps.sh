#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the tests and the package need and the machine
# lacks. One dpkg-query for all of them keeps the check quick when nothing is missing, and a
# stamp in the build folder skips even that until the package database or this list changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stamp=${HX1_BUILD_DIR:-$root/build}/.deps-checked
if [ "$stamp" -nt /var/lib/dpkg/status ] && [ "$stamp" -nt "$0" ]; then
  exit 0
fi
packages=(build-essential cmake pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
          libhidapi-dev libudev-dev qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev clang
          fonts-wqy-microhei # the profile dialog's column headers are Chinese
          ninja-build # a build with nothing to do takes a fraction of a second
          ccache # clones and worktrees of the project share compiled objects
          libtomlplusplus-dev # configuration texts (hx1ctl export, check, diff, apply)
          dpkg-dev fakeroot lintian desktop-file-utils appstream # the Debian package and its checks
          qemu-system-x86 linux-image-amd64 busybox-static udev # scripts/vm-test's guest
          libxcb1-dev xvfb openbox # the X11 focus watcher and its tests
          libwayland-dev sway foot # the wlroots focus watcher and its tests (headless sway)
          libdbus-1-dev # hx1ctl reaches the running program's D-Bus interface
          dbus-daemon) # the D-Bus interface's tests run a private session bus
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null |
            awk '$1 == "ii" {print $2}' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
mkdir -p "$(dirname "$stamp")" && touch "$stamp"
