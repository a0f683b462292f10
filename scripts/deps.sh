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
# Installed without the packages they only recommend: the desktops' tests need the compositor
# and nothing of the rest of the desktop (262 packages instead of about 700).
lean=(kwin-wayland # the KWin script's tests (headless kwin_wayland --virtual)
      gnome-shell # the shell extension's tests (headless gnome-shell with a virtual monitor)
      gjs gir1.2-gtk-3.0) # the client windows of those tests
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" "${lean[@]}" \
            2>/dev/null | awk '$1 == "ii" {print $2}' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
missinglean=()
for p in "${lean[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missinglean+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ ${#missinglean[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]} ${missinglean[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  fi
  if [ ${#missinglean[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
      "${missinglean[@]}"
  fi
fi
mkdir -p "$(dirname "$stamp")" && touch "$stamp"
