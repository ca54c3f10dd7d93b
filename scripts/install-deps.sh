#!/usr/bin/env bash
# Installs everything needed to build, run and test vSender on Debian 12.
# Safe to run repeatedly: packages already present are skipped by apt-get.
#   --bench  also installs what the benchmarks under bench/ compare against
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache
  qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5x11extras5-dev qttools5-dev-tools
  qttools5-dev qttranslations5-l10n
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  libx11-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xfixes0-dev libx11-xcb-dev
  xvfb xserver-xephyr xauth xdotool xclip x11-xkb-utils x11-utils x11-xserver-utils dbus-x11 dbus-daemon xcompmgr
  weston qtwayland5 wl-clipboard xdg-desktop-portal-dev libwayland-dev qtbase5-private-dev
  librust-wayland-protocols-dev
  sway xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire grim
  kwin-wayland xdg-desktop-portal-kde dunst
  php-cli php-gd php-sqlite3
  nginx php-fpm php-pgsql postgresql
  libcurl4-openssl-dev openssl
  curl ca-certificates
  libdeflate-dev libspng-dev libxml2-dev
  desktop-file-utils shared-mime-info appstream man-db lintian
  picom trayer qt5ct
  g++-mingw-w64-x86-64-posix
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(bc flameshot inotify-tools libxcb-xtest0-dev wrk)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
