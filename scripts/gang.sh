#!/usr/bin/env bash
# Programs one job on several writers at once: one console run per writer
# (/Writer:<identifier>, see "burnwright /Console /ListWriters"), every output
# line prefixed with the writer's identifier, then one summary line per
# writer with its exit status and time. Exit status 0 only when every writer
# succeeded, 1 when any failed, 2 for a wrong command line.
#
#   scripts/gang.sh JOB WRITER...
#
# JOB is the object file of the chip (given as /FlashFile). Environment:
#   BURNWRIGHT       the executable (default: burnwright on the PATH)
#   GANG_OPERATION   the /Operation letters (default: epv)
# Two gangs naming the same writer cannot both use it: the second run waits
# for it a short while and is then refused ("Already other process access").
set -u

usage() {
  echo "usage: $0 JOB WRITER..." >&2
  echo "  (the writer identifiers: burnwright /Console /ListWriters)" >&2
  exit 2
}

[ $# -ge 2 ] || usage
job=$1
shift
exe=${BURNWRIGHT:-burnwright}
operation=${GANG_OPERATION:-epv}
if [ ! -f "$job" ]; then
  echo "gang: the job file \"$job\" does not exist" >&2
  exit 2
fi

results=$(mktemp -d) || exit 1
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  rm -rf "$results"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

index=0
for writer in "$@"; do
  (
    start=$(date +%s%N)
    "$exe" /Console "/Writer:$writer" "/Operation:$operation" "/FlashFile:$job" 2>&1 |
      while IFS= read -r line || [ -n "$line" ]; do
        printf '[%s] %s\n' "$writer" "${line%$'\r'}"
      done
    status=${PIPESTATUS[0]}
    end=$(date +%s%N)
    echo "$status $(((end - start) / 1000000))" >"$results/$index"
  ) &
  pids+=("$!")
  index=$((index + 1))
done

failed=0
for pid in "${pids[@]}"; do
  wait "$pid"
done
pids=()

index=0
for writer in "$@"; do
  status=1
  ms=0
  if [ -s "$results/$index" ]; then
    read -r status ms <"$results/$index"
  fi
  time=$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))
  if [ "$status" = 0 ]; then
    echo "gang: $writer: passed (status 0) in $time s"
  else
    echo "gang: $writer: FAILED (status $status) in $time s"
    failed=1
  fi
  index=$((index + 1))
done
exit "$failed"
