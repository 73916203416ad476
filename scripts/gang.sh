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
stopped=0
# A stop (Ctrl-C, SIGTERM) goes on to every writer's run as SIGTERM: each run
# ends after the block it is on, with its writer closed, and reports as usual.
# Each run is a process group of its own (job control), so the whole pipeline
# hears the stop, not only the subshell that started it.
stop() {
  local group
  stopped=$1
  for group in "${pids[@]}"; do
    kill -TERM -- "-$group" 2>/dev/null
  done
}
trap 'rm -rf "$results"' EXIT
trap 'stop 130' INT
trap 'stop 143' TERM
set -m

index=0
for writer in "$@"; do
  (
    # The subshell and the prefixing loop outlive a stop so that the run's
    # last lines and its status still arrive; the run itself takes the signal.
    trap '' INT TERM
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

set +m
failed=0
for pid in "${pids[@]}"; do
  # A trapped signal ends wait early; keep waiting for that run to finish.
  while ! wait "$pid" && kill -0 "$pid" 2>/dev/null; do :; done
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
if [ "$stopped" != 0 ]; then
  echo "gang: stopped; the runs above ended early"
  exit "$stopped"
fi
exit "$failed"
