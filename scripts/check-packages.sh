#!/usr/bin/env bash
# Builds the Debian packages and checks what they install where nothing else
# is installed. It purges packages and installs others on the system it runs
# on, so it is meant for a brand-new Debian 12 root:
#   ../shared/clean-room.sh scripts/check-packages.sh
# (CHECK_PACKAGES_HERE=1 runs it elsewhere, on a machine you can throw away.)
#
# The build's own dependencies are purged again before the packages go in, so
# each package must bring what it needs: `apt-get install ./*.deb` and
# nothing else. Then, with this source tree moved out of reach, every program
# is run as installed; only after that come the checking tools (Xvfb, man,
# desktop-file-validate, lintian), so none of them can stand in for a
# missing dependency.
set -euo pipefail

if [[ ${CI:-} != true && ${CHECK_PACKAGES_HERE:-} != 1 ]]; then
  echo "check-packages: this purges and installs packages; run it in a clean room:" >&2
  echo "  ../shared/clean-room.sh scripts/check-packages.sh   (or CHECK_PACKAGES_HERE=1)" >&2
  exit 2
fi
[[ $(id -u) -eq 0 ]] || { echo "check-packages: needs root (apt-get, dpkg)" >&2; exit 2; }

top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/check-packages.XXXXXX)
export DEBIAN_FRONTEND=noninteractive
step() { printf '\ncheck-packages: %s\n' "$*"; }
fail() {
  printf 'check-packages: FAILED: %s\n' "$*" >&2
  exit 1
}
# Once the packages are in, every check runs, and the run fails at the end
# naming each that did not pass.
failures=()
failed() {
  printf 'check-packages: FAILED: %s\n' "$*" >&2
  failures+=("$*")
}

# Runs a command in the background, its output to a file; sets $started_pid.
children=()
start_bg() {
  local log=$1
  shift
  "$@" > "$log" 2>&1 &
  started_pid=$!
  children+=("$started_pid")
}
hidden="$top.out-of-reach"
cleanup() {
  local status=$?
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -d $hidden ]] && mv "$hidden" "$top"
  exit "$status"
}
trap cleanup EXIT

dpkg-query -W -f='${Package}\n' | sort -u > "$work/base-packages"

step "building the packages"
"$top/scripts/package.sh" "$work/debs"
mapfile -t debs < <(ls "$work"/debs/*.deb)
mapfile -t names < <(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done)

step "purging what the build installed: back to the base system"
dpkg-query -W -f='${Package}\n' | sort -u > "$work/built-packages"
comm -13 "$work/base-packages" "$work/built-packages" > "$work/added-packages"
if [[ -s $work/added-packages ]]; then
  xargs -a "$work/added-packages" apt-get purge -y -qq > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "purge"; }
  apt-get autoremove --purge -y -qq > /dev/null
fi
dpkg-query -W -f='${Package}\n' | sort -u | comm -13 "$work/base-packages" - | grep . && fail "packages left after the purge"

step "moving the source tree out of reach"
mv "$top" "$hidden"
cd "$work"

step "apt-get install ./*.deb"
(cd "$work/debs" && apt-get install -y ./*.deb)

step "every installed program and library finds its libraries"
missing=0
for name in "${names[@]}"; do
  while read -r path; do
    [[ -f $path && ! -L $path ]] || continue
    head -c 4 "$path" | grep -q $'\x7fELF' || continue
    if LC_ALL=C ldd "$path" | grep -F "not found"; then
      echo "  in $path ($name)"
      missing=1
    fi
  done < <(dpkg -L "$name")
done
(( missing == 0 )) || failed "a library is missing"

step "korvel --version, qrv-sim --version, korvel-mqtt --version, doviraz --version"
for program in korvel qrv-sim korvel-mqtt doviraz; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || failed "$program is not /usr/bin/$program"
  "$program" --version || failed "$program --version"
done
version=$(dpkg-deb -f "$work/debs/korvel_"*.deb Version)
[[ $(korvel --version 2>&1) == "korvel $version" ]] || failed "korvel --version does not say the package's version $version"

step "qrv-sim started, korvel asks it for its identity"
start_bg "$work/qrv-sim.log" qrv-sim --host 127.0.0.1 --port 5025
sim_pid=$started_pid
for _ in $(seq 100); do
  grep -q READY "$work/qrv-sim.log" && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/qrv-sim.log"; break; }
  sleep 0.1
done
grep -q READY "$work/qrv-sim.log" || failed "qrv-sim did not get ready"
idn=$(korvel -r TCPIP0::127.0.0.1::5025::SOCKET idn) || failed "korvel idn"
echo "$idn"
[[ -n $idn ]] || failed "no identity from korvel idn"

step "python3 -c 'import korvel' from $work, and a query through it"
python3 -c 'import korvel, sys; print(korvel.__file__); sys.exit(0 if korvel.__file__.startswith("/usr/lib/python3/dist-packages/") else 1)' \
  || failed "the korvel module is not the installed one"
python3 - <<'PY' || failed "a query through the Python package"
from korvel import Supply
with Supply("TCPIP0::127.0.0.1::5025::SOCKET") as supply:
    supply.voltage = 3.5
    print(supply.identity, supply.voltage)
    assert abs(supply.voltage - 3.5) < 1e-9
PY

step "the service's account"
getent passwd korvel-mqtt || failed "no korvel-mqtt account"

step "installing the checking tools (not the packages' business)"
apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils man-db desktop-file-utils lintian systemd \
  > "$work/tools.log" 2>&1 || { cat "$work/tools.log"; failed "installing the checking tools"; }

step "doviraz under Xvfb shows its interface panel from /usr/share/doviraz/panels"
usage=$(QT_QPA_PLATFORM=offscreen doviraz --help) || failed "doviraz --help"
grep -qx '  /usr/share/doviraz/panels' <<<"$usage" || { echo "$usage"; failed "doviraz does not search /usr/share/doviraz/panels"; }
[[ -f /usr/share/doviraz/panels/UserIF.uir ]] || failed "no UserIF.uir in /usr/share/doviraz/panels"
title="DOVIRAZ – Connect to the power supply"
cat > "$work/panel-check.sh" <<SH
doviraz > "$work/doviraz.log" 2>&1 &
app=\$!
for _ in \$(seq 150); do
  kill -0 \$app 2>/dev/null || break
  if xwininfo -root -tree 2>/dev/null | grep -qF '"$title"'; then
    kill \$app
    wait \$app 2>/dev/null
    exit 0
  fi
  sleep 0.1
done
kill \$app 2>/dev/null
cat "$work/doviraz.log"
exit 1
SH
xvfb-run -a bash "$work/panel-check.sh" || failed "doviraz showed no window titled \"$title\""
echo "the window \"$title\" is up"

step "systemd-analyze verify on the unit"
systemd-analyze verify /lib/systemd/system/korvel-mqtt.service || failed "systemd-analyze verify"

step "man -w finds each manual page"
for page in korvel korvel-mqtt qrv-sim doviraz; do man -w "$page" || failed "no manual page for $page"; done

step "desktop-file-validate on the menu entry"
desktop-file-validate /usr/share/applications/doviraz.desktop || failed "desktop-file-validate"

step "libkorvel-dev: a C program through pkg-config and through find_package(Korvel)"
apt-get install -y -qq --no-install-recommends gcc libc6-dev pkg-config cmake make > "$work/dev-tools.log" 2>&1 \
  || { cat "$work/dev-tools.log"; failed "installing a compiler"; }
mkdir -p "$work/client"
cat > "$work/client/client.c" <<'C'
#include <korvel.h>
#include <stdio.h>

int main(int argc, char** argv) {
    ViSession vi;
    ViChar identity[256];
    if (argc < 2 || KORVEL_init(argv[1], VI_FALSE, VI_FALSE, &vi) < 0) return 1;
    const ViStatus status = KORVEL_idQuery(vi, identity);
    KORVEL_close(vi);
    if (status < 0) return 1;
    printf("%s\n", identity);
    return 0;
}
C
cat > "$work/client/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(client C)
find_package(Korvel REQUIRED)
add_executable(client client.c)
target_link_libraries(client PRIVATE Korvel::korvel)
CMAKE
[[ $(pkg-config --variable=libdir korvel) -ef /usr/lib/x86_64-linux-gnu ]] || failed "korvel.pc: wrong libdir"
# shellcheck disable=SC2046
cc "$work/client/client.c" $(pkg-config --cflags --libs korvel) -o "$work/client/by-pkg-config" || failed "cc with pkg-config"
"$work/client/by-pkg-config" TCPIP0::127.0.0.1::5025::SOCKET || failed "the pkg-config client"
cmake -S "$work/client" -B "$work/client/build" > "$work/client.log" 2>&1 && cmake --build "$work/client/build" >> "$work/client.log" 2>&1 \
  || { cat "$work/client.log"; failed "find_package(Korvel)"; }
"$work/client/build/client" TCPIP0::127.0.0.1::5025::SOCKET || failed "the find_package client"

step "lintian on the packages (errors fail; warnings are listed)"
lintian --fail-on error --allow-root --display-info "$work"/debs/*.deb || failed "lintian reports errors"

if (( ${#failures[@]} )); then
  printf '\ncheck-packages: FAILED:\n' >&2
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
step "passed: ${names[*]}"
