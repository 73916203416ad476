#!/usr/bin/env bash
# Set-up, build, and a console run of burnwright from a copy of the staged
# station folder against a fresh simulated writer bench.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r build/station "$work/station"
station="$work/station"

echo "== burnwright /Console /h (writer mode 1)"
"$station/burnwright" /Console /h
