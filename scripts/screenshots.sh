#!/usr/bin/env bash
# Pictures of the main window as an operator sees it, for a look before a
# release: shown on Xvfb (a real X server) against a simulated bench, taken
# from the X server at 1280x800 and 1920x1080 into build/screenshots/<size>/:
#   writer-select.png   the writer selection at a window start
#   main-before.png     writer mode 1, ICP writer page, dongle and board found
#   main-during.png     ... a run in progress
#   main-after.png      ... the run finished
#   main-error.png      ... a run the writer failed (status in red)
#   otp-page.png        the OTP/USB writer page with a USB writer
#   bank-PAGE-idle.png, bank-PAGE-during.png, bank-PAGE-error.png
#                       the Bank writer pages: first and second (writer mode
#                       0), u812 (mode 2), otp (mode 3)
#   config-SERIES.png   each configuration word editor
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target burnwright_station burnwright-sim burnwright-window-shots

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

export BURNWRIGHT_SIM="$work/bench"
export BURNWRIGHT_TIME_SCALE=0.1
export XDG_CONFIG_HOME="$work/config"
for size in 1280x800 1920x1080; do
  out="build/screenshots/$size"
  rm -rf "$out"
  mkdir -p "$out"
  xvfb-run -a -s "-screen 0 ${size}x24" \
    build/bin/burnwright-window-shots build/station "$work/bench" "$work/job.obj" "$out"
done
echo "Pictures in build/screenshots/"
