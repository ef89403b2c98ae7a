#!/usr/bin/env bash
# Installs what building, running and testing the shell needs on Debian 12.
# Usage: tools/install-deps.sh [run|test]   (default: test, which is a superset)
set -euo pipefail
mode="${1:-test}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

runtime=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libsoup-3.0-dev
  nlohmann-json3-dev libicu-dev libglib2.0-dev zlib1g-dev
  gnome-keyring dbus-x11
)
testing=(
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev openssl
  xvfb xauth openbox xdotool x11-utils imagemagick tesseract-ocr libsecret-tools
  clang-19 libclang-rt-19-dev
  gnupg gpgv osslsigncode binutils dpkg-dev file msitools
  nodejs iproute2 util-linux procps python3 curl ca-certificates
  lintian desktop-file-utils man-db weston
)
pkgs=("${runtime[@]}")
if [ "$mode" = "test" ]; then pkgs+=("${testing[@]}"); fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${pkgs[@]}"
