# shellcheck shell=bash
# The groups of scenarios of tests/vm/scenarios.sh: each group is one boot of
# the test guest, its scenarios run one after the other in that guest. Read by
# the host (scripts/vm-test.sh) and the guest (tests/vm/guest.sh).
# shellcheck disable=SC2034
declare -A VM_GROUPS=(
    [writers]="list_writers icp_mass icp_hid bank_download gang"
    [faults]="unplug frozen non_root"
)
VM_GROUP_NAMES=(writers faults)

# The longest a scenario may run before the guest stops it (seconds).
declare -A VM_SCENARIO_LIMITS=(
    [list_writers]=120
    [icp_mass]=240
    [icp_hid]=300
    [bank_download]=180
    [gang]=300
    [unplug]=300
    [frozen]=300
    [non_root]=360
)

# The longest a group's machine may live: its scenarios' limits and the boot.
group_limit() {
    local total=60 s
    for s in ${VM_GROUPS[$1]}; do
        total=$((total + ${VM_SCENARIO_LIMITS[$s]:-120} + 10))
    done
    echo "$total"
}
