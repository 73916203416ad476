#!/usr/bin/env bash
# Pictures of the main window as an operator sees it, for a look before a
# release: shown on Xvfb (a real X server) against a simulated bench, each
# writer mode with its own shipped settings (data/settings/modeN.ini), taken
# from the X server into build/screenshots/<screen>/ for the screens
# 1280x800, 1920x1080 and 1366x768 at scale 1, and 1920x1080 at scale 2
# (QT_SCALE_FACTOR=2, "1920x1080-2x"):
#   writer-select.png   the writer selection at a window start
#   main-before.png     writer mode 1, ICP writer page, dongle and board found
#   main-during.png     ... a run in progress
#   main-after.png      ... the run finished
#   main-error.png      ... a run the writer failed (status in red)
#   verdict-pass.png, verdict-fail.png
#                       the verdict panel alone after that pass and that fail
#   otp-page.png        the OTP/USB writer page with a USB writer
#   bank-PAGE-idle.png, bank-PAGE-during.png, bank-PAGE-error.png
#                       the Bank writer pages: first and second (writer mode
#                       0), u812 (mode 2), otp (mode 3)
#   config-SERIES.png   each configuration word editor
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target burnwright_station_window burnwright-sim burnwright-window-shots

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sim=build/bin/burnwright-sim
"$sim" "$work/bench" init
"$sim" "$work/bench" attach icp-dongle --transport mass --cid 8941 --pdid 00A3131F
"$sim" "$work/bench" attach usb-writer
for model in m0 m4 u812 otp; do
  "$sim" "$work/bench" attach bank-writer "$model"
done
# A slow dongle, so that the run can be seen while it moves.
"$sim" "$work/bench" latency icp0 150
head -c 100000 /dev/urandom >"$work/image.bin"
"$sim" mkobj --body U812H313 --image "$work/image.bin" --out "$work/job.obj"

# One station per writer mode, each with its mode's shipped settings.
for mode in 0 1 2 3; do
  cp -a build/station "$work/station$mode"
  cp "data/settings/mode$mode.ini" "$work/station$mode/burnwright.ini"
done

export BURNWRIGHT_SIM="$work/bench"
export BURNWRIGHT_TIME_SCALE=0.1
export XDG_CONFIG_HOME="$work/config"
# The window records its runs: in this folder, not in the user's records.
export XDG_DATA_HOME="$work/data"
unset BURNWRIGHT_RECORDS
for screen in 1280x800 1920x1080 1366x768 1920x1080-2x; do
  size=${screen%-2x}
  scale=1
  [ "$screen" != "$size" ] && scale=2
  out="build/screenshots/$screen"
  rm -rf "$out"
  mkdir -p "$out"
  QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 ${size}x24" \
    build/bin/burnwright-window-shots "$work/station" "$work/bench" "$work/job.obj" "$out"
done
echo "Pictures in build/screenshots/"
