#!/usr/bin/env bash
# Installs everything needed to build, run and test Wendelbrook on Debian 12.
# Run as root (or through sudo); safe to run again.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: installing packages needs root; run it as root (sudo is not installed)" >&2
    exit 1
  fi
  exec sudo "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ccache \
  qt6-base-dev qt6-websockets-dev qt6-httpserver-dev qcoro-qt6-dev \
  qt6-declarative-dev qt6-declarative-private-dev qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates \
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript \
  qtkeychain-qt6-dev libsecret-1-0 \
  nlohmann-json3-dev libsimdjson-dev libsystemd-dev libsodium-dev libsqlite3-dev libxss-dev \
  libbenchmark-dev clang libclang-rt-14-dev clang-format-14 \
  xdg-utils xauth xvfb dbus gnome-keyring libsecret-tools \
  openbox xcompmgr xdotool x11-utils at-spi2-core python3-dbus python3-pyatspi \
  qt6-svg-dev qml6-module-qt5compat-graphicaleffects \
  qml6-module-qtquick-dialogs qml6-module-qtqml-models \
  qt6-webengine-dev qml6-module-qtwebengine \
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
