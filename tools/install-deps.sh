#!/usr/bin/env bash
# Installs what building, running and testing the shell needs on Debian 12.
# Usage: tools/install-deps.sh [run|test] [--list]
#   run: build and run the shell; test (the default): run and test, a superset.
#   --list: print the set's packages, one a line, instead of installing them.
set -euo pipefail
mode="${1:-test}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

building=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libsoup-3.0-dev
  nlohmann-json3-dev libicu-dev libglib2.0-dev zlib1g-dev
)
# What the shell starts or shows while it runs: the Secret Service and a
# session bus for the shared sign-in, the installer checks (gpgv; osslsigncode
# for Windows installers, which are then refused), xdg-open for a .deb, spd-say
# with a voice, and a colour emoji font for the offline page's symbol.
# tests/packaging checks that every program the code starts comes from here.
running=(
  gnome-keyring dbus-x11
  gpgv osslsigncode xdg-utils speech-dispatcher speech-dispatcher-espeak-ng
  fonts-noto-color-emoji
)
testing=(
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev openssl
  xvfb xauth openbox xdotool x11-utils imagemagick tesseract-ocr libsecret-tools
  clang-19 libclang-rt-19-dev
  gnupg binutils dpkg-dev file msitools
  nodejs iproute2 util-linux procps python3 curl ca-certificates
  lintian desktop-file-utils man-db weston
)
case "$mode" in
  run) pkgs=("${building[@]}" "${running[@]}") ;;
  test) pkgs=("${building[@]}" "${running[@]}" "${testing[@]}") ;;
  *) echo "usage: $0 [run|test] [--list]" >&2; exit 2 ;;
esac
if [ "${2:-}" = "--list" ]; then printf '%s\n' "${pkgs[@]}"; exit 0; fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${pkgs[@]}"
