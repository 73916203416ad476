#!/usr/bin/env bash
# The main job: set-up, build, and a console production run of burnwright
# from a copy of the staged station folder against a fresh simulated writer
# bench (an ICP dongle on USB mass storage with a U812H313 chip board): erase,
# program and verify an object file, then read the chip back and compare.
#   BURNWRIGHT_TIME_SCALE=0 bash scripts/demo.sh   runs without the fixed pauses
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r build/station "$work/station"
sim=build/bin/burnwright-sim
bench="$work/bench"

"$sim" "$bench" init
"$sim" "$bench" attach icp-dongle --transport mass --cid 8941 --pdid 00A3131F >/dev/null
head -c 98304 /dev/urandom > "$work/image.bin"
"$sim" mkobj --body U812H313 --image "$work/image.bin" --out "$work/job.obj" --config FFFFFF7E

echo "== burnwright /Console /Operation:epv /FlashFile:job.obj"
status=0
(cd "$work/station" && BURNWRIGHT_SIM="$bench" ./burnwright /Console /Operation:epv \
    /FlashFile:"$work/job.obj") || status=$?
echo "== exit status $status"

"$sim" "$bench" dump icp0 flash "$work/flash.bin"
if cmp -s -n 98304 "$work/image.bin" "$work/flash.bin"; then
  echo "== the simulated chip holds the image"
else
  echo "== the simulated chip does NOT hold the image"
  status=1
fi
exit "$status"
