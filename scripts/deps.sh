#!/usr/bin/env bash
# Installs what building, testing, running, benchmarking and taking
# screenshots need on Debian 12, and only what is missing. Runs as root, or
# through sudo when available. Recommended packages are left out, so every
# package a build step needs is named here, even where a desktop system would
# have brought it along.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  # the front panel: Qt 6 widgets and the form loader; the loader's CMake
  # package needs Qt's OpenGL modules, which live in libqt6opengl6-dev
  qt6-base-dev qt6-tools-dev libqt6opengl6-dev libgl-dev
  # a display for the front panel's checks and screenshots, and a window
  # manager so titles and placement are real
  xvfb xauth x11-utils openbox imagemagick
  # reading the window from outside (scripts/window-check.sh): the
  # accessibility bus and its Python binding, a session bus, input and frames
  at-spi2-core gir1.2-atspi-2.0 python3-gi dbus-x11 xdotool
  # the fuzz targets
  clang libclang-rt-14-dev
  # the house style's checks (scripts/format.sh, scripts/names.sh)
  clang-format clang-tidy
  # the command-line tool and the MQTT bridge
  libcli11-dev nlohmann-json3-dev libtomlplusplus-dev
  libmosquitto-dev mosquitto mosquitto-clients
  # the Python package's tests, and the benchmark's peers (Debian's own
  # Python with pyvisa-py and pyserial)
  python3 python3-pyvisa-py python3-serial
  # the Debian packages (scripts/package.sh): manual pages from --help, and
  # what CPack's DEB generator runs (file, dpkg-shlibdeps)
  help2man file dpkg-dev
  # VXI-11 clients nobody here wrote, checking qrv-sim's VXI-11 face (lxi
  # scpi) and standing as the benchmark's C floor (liblxi)
  lxi-tools liblxi-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "deps: need root to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq < /dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" < /dev/null
