#!/bin/bash
# Second stage of the test guest: PID 1 after the switch to the host's root
# (tests/vm/init). Runs one group of scenarios (tests/vm/scenarios.sh), or
# the command file a developer gave (scripts/vm-test.sh --run), writes the
# results into the group's folder of the build tree and powers the machine
# off. Its own output goes to the second serial port, which the host keeps as
# the group's transcript.
exec </dev/null >/dev/ttyS1 2>&1
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/tmp/root LC_ALL=C
mkdir -p "$HOME"
stty -F /dev/ttyS1 raw -echo 2>/dev/null

arg() { sed -n "s/.*[[:space:]]bw\.$1=\([^[:space:]]*\).*/\1/p" /proc/cmdline; }

# The machine stops at once; nothing after this line runs for long.
power_off() {
    sync
    echo o >/proc/sysrq-trigger
    while :; do :; done
}
trap power_off EXIT

VM_REPO=$(arg repo)
VM_BUILD=$(arg build)
VM_OUT=$(arg out)
VM_GROUP=$(arg group)
VM_UDEV=$(arg udev)
VM_BREAK=$(arg break)
export VM_REPO VM_BUILD VM_OUT VM_GROUP VM_UDEV VM_BREAK
read -r up _ </proc/uptime
echo "$up" >"$VM_OUT/boot-seconds"
echo "guest: up after ${up}s ($(uname -r)), group ${VM_GROUP:-command}"

# shellcheck source=tests/vm/lib.sh
source "$VM_REPO/tests/vm/lib.sh"
if [ -f "$VM_OUT/command" ]; then
    bash -c 'source "$VM_REPO/tests/vm/lib.sh"; source "$1"' command "$VM_OUT/command"
    echo "$?" >"$VM_OUT/command-status"
    exit
fi
# shellcheck source=tests/vm/scenarios.sh
source "$VM_REPO/tests/vm/scenarios.sh"
scenarios=$(arg scenarios)
[ -z "$scenarios" ] || VM_GROUPS[$VM_GROUP]=${scenarios//,/ }
run_group "$VM_GROUP"
