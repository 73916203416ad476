# shellcheck shell=bash disable=SC2034
# Helpers of the scenarios in the test guest (tests/vm/scenarios.sh): the
# gadgets that put the bench's writers on the guest's USB buses, the nodes the
# kernel makes for them, waits that give up, running the program, and checks.
# Sourced by tests/vm/guest.sh; VM_REPO, VM_BUILD, VM_OUT, VM_UDEV and
# VM_BREAK come from there.

BW_BIN=$VM_BUILD/bin
BW_SIM=$BW_BIN/burnwright-sim
BW_GADGET=${BW_GADGET:-$BW_BIN/burnwright-gadget}
# The program as installed (cmake --install, by the host).
BW_PREFIX=$VM_BUILD/vm-test/prefix
GADGETS=/sys/kernel/config/usb_gadget
# The running scenario's scratch folder (fresh for each), its bench and its
# copy of the station.
WORK=/tmp/scenario
BENCH=$WORK/bench
STATION=$WORK/station
# The USB ids of the gadgets: the HID dongle must have its own (the program
# and the udev rules look for them); the writer drives are found by their
# SCSI texts, whatever their ids.
HID_VID=0x7a16
HID_PID=0x5025
DRIVE_VID=0x7a16
DRIVE_PID=0x0001

FAILS=0

note() { echo "-- $*"; }
fail() {
    echo "FAIL: $*"
    FAILS=$((FAILS + 1))
}

# now: seconds since boot, with hundredths.
now() {
    local up _
    read -r up _ </proc/uptime
    echo "$up"
}
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# wait_until TENTHS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# false when it never did within TENTHS tenths of a second.
wait_until() {
    local left=$1
    shift
    while ! "$@" 2>/dev/null; do
        left=$((left - 1))
        [ "$left" -gt 0 ] || return 1
        sleep 0.1
    done
}

# --- the bench and the station ---------------------------------------------------

sim() { "$BW_SIM" "$@"; }

# A fresh bench; prints nothing.
bench_init() { sim "$BENCH" init >/dev/null; }

# attach ARGS...: attaches a device, prints its name (icp0, bank0, ...).
attach() { sim "$BENCH" attach "$@" | tail -1; }

# dump DEVICE MEMORY FILE [BYTES]: the memory's bytes (the first BYTES).
dump() {
    sim "$BENCH" dump "$1" "$2" "$3" >/dev/null || return 1
    if [ -n "${4:-}" ]; then truncate -s "$4" "$3"; fi
}

# station [MODE]: a copy of the staged station; MODE picks plain settings of
# that writer mode instead of the station's own.
station() {
    cp -r "$VM_BUILD/station" "$STATION"
    if [ -n "${1:-}" ]; then
        cp "$VM_REPO/data/settings/mode$1.ini" "$STATION/burnwright.ini"
    fi
}

# job NAME BYTES CHIP: a random image of BYTES bytes packed as the object file
# WORK/NAME.obj for CHIP (configuration word left unlocked), the image in
# WORK/NAME.bin.
job() {
    head -c "$2" /dev/urandom >"$WORK/$1.bin"
    sim mkobj --body "$3" --image "$WORK/$1.bin" --out "$WORK/$1.obj" --config FFFFFFFF >/dev/null
}

# burn LOG ARGS...: the program of the station copy, as the scenario's user
# (BURN_AS: a command that changes it), with BURNWRIGHT_SIM unset and its
# temporary folder in BURN_TMP (default WORK/tmp), its output (both streams) in
# LOG and its exit status returned. BURN_LIMIT (seconds, default 180) ends a
# run that hangs: status 124.
BURN_AS=()
burn() {
    local log=$1
    shift
    (cd "$STATION" && program_env timeout -k 5 "${BURN_LIMIT:-180}" "${BURN_AS[@]}" \
        ./burnwright "$@") >"$log" 2>&1
}

# program_env COMMAND...: COMMAND in the environment of the program's runs:
# BURNWRIGHT_SIM unset, TMPDIR, HOME (BURN_HOME: the home of a user the run
# is made as, where the user's production records are kept), and the
# deliberate fault when one was asked for.
program_env() {
    local preload=()
    [ -z "$VM_BREAK" ] || preload=(LD_PRELOAD="$VM_BREAK")
    env -u BURNWRIGHT_SIM TMPDIR="${BURN_TMP:-$WORK/tmp}" HOME="${BURN_HOME:-$HOME}" \
        "${preload[@]}" "$@"
}

# wait_for_line LOG PATTERN PID: until the log of the run PID has a line
# matching PATTERN (true), or the run ended or 90 s passed (false).
wait_for_line() {
    wait_until 900 eval "grep -q '$2' '$1' || ! kill -0 $3" && grep -q "$2" "$1"
}

# --- gadgets ---------------------------------------------------------------------

# bus_of UDC: the guest's USB bus number behind dummy_udc.UDC.
bus_of() {
    local d
    for d in /sys/devices/platform/dummy_hcd."$1"/usb*; do
        [ -e "$d/busnum" ] && cat "$d/busnum" && return 0
    done
    return 1
}
# port_of UDC: the writer identifier of the device plugged there.
port_of() { echo "usb $(bus_of "$1")-1"; }

# plug NAME DEVICE UDC [VID PID]: serves the bench device DEVICE through a
# gadget NAME with a FunctionFS function, on dummy_udc.UDC.
plug() {
    local name=$1 device=$2 udc=$3 vid=${4:-$DRIVE_VID} pid=${5:-$DRIVE_PID}
    local g=$GADGETS/$name ffs=/run/ffs/$name
    mkdir -p "$g/strings/0x409" "$g/configs/c.1/strings/0x409" "$g/functions/ffs.$name" || return 1
    echo "$vid" >"$g/idVendor"
    echo "$pid" >"$g/idProduct"
    echo 0x0200 >"$g/bcdUSB"
    echo 0x0100 >"$g/bcdDevice"
    echo "Burnwright bench" >"$g/strings/0x409/manufacturer"
    echo "$device" >"$g/strings/0x409/product"
    echo "BENCH-$device" >"$g/strings/0x409/serialnumber"
    echo "bench" >"$g/configs/c.1/strings/0x409/configuration"
    echo 100 >"$g/configs/c.1/MaxPower"
    ln -s "$g/functions/ffs.$name" "$g/configs/c.1/" || return 1
    mkdir -p "$ffs"
    mount -t functionfs "$name" "$ffs" || return 1
    "$BW_GADGET" "$BENCH" "$device" "$ffs" >>"$WORK/gadget-$name.log" 2>&1 &
    echo $! >"$WORK/gadget-$name.pid"
    echo "$udc" >"$WORK/gadget-$name.udc"
    if ! wait_until 100 test -e "$ffs/ep1"; then
        echo "plug $name: the gadget program did not start:"
        cat "$WORK/gadget-$name.log"
        return 1
    fi
    echo "dummy_udc.$udc" >"$g/UDC"
}

# unplug NAME / replug NAME: the cable out and in again (the gadget program
# goes on serving).
unplug() { echo "" >"$GADGETS/$1/UDC"; }
replug() { echo "dummy_udc.$(cat "$WORK/gadget-$1.udc")" >"$GADGETS/$1/UDC"; }
gadget_pid() { cat "$WORK/gadget-$1.pid"; }

# node_of CLASS UDC: the /dev node of class CLASS (scsi_generic, hidraw) of the
# device on that bus; false when there is none.
node_of() {
    local bus c
    bus=$(bus_of "$2") || return 1
    for c in /sys/class/"$1"/*; do
        [ -e "$c" ] || continue
        case $(readlink -f "$c/device") in
            */usb"$bus"/*) echo "/dev/${c##*/}" && return 0 ;;
        esac
    done
    return 1
}
# wait_node CLASS UDC: node_of, waiting up to 10 s for the kernel to make it.
wait_node() {
    wait_until 100 node_of "$1" "$2" >/dev/null || {
        echo "no $1 node on dummy_udc.$2"
        return 1
    }
    node_of "$1" "$2"
}
# wait_no_node CLASS UDC: until the node is gone (10 s).
wait_no_node() { wait_until 100 eval "! node_of $1 $2 >/dev/null"; }

# remove_gadgets: every gadget unplugged and taken apart, its program stopped.
remove_gadgets() {
    local g name pid
    for g in "$GADGETS"/*; do
        [ -d "$g" ] || continue
        name=${g##*/}
        echo "" >"$g/UDC" 2>/dev/null
        if [ -f "$WORK/gadget-$name.pid" ]; then
            pid=$(cat "$WORK/gadget-$name.pid")
            kill -CONT "$pid" 2>/dev/null
            kill -TERM "$pid" 2>/dev/null
            wait_until 50 eval "! kill -0 $pid" || kill -KILL "$pid" 2>/dev/null
        fi
        umount "/run/ffs/$name" 2>/dev/null
        rm -f "$g"/configs/c.1/ffs.*
        rmdir "$g/configs/c.1/strings/0x409" "$g/configs/c.1" "$g"/functions/* \
            "$g/strings/0x409" "$g" 2>/dev/null
    done
}

# --- checks ------------------------------------------------------------------------

# expect_status WANTED GOT WHAT
expect_status() {
    [ "$2" = "$1" ] || fail "$3: exit status $2, wanted $1"
}
# expect_line LOG TEXT: the log has a line starting with TEXT.
expect_line() {
    grep -q -F -- "$2" "$1" || fail "no \"$2\" in $(basename "$1")"
}
expect_no_line() {
    ! grep -q -F -- "$2" "$1" || fail "\"$2\" in $(basename "$1")"
}
# expect_same FILE1 FILE2 WHAT
expect_same() {
    cmp -s "$1" "$2" || fail "$3: $(cmp "$1" "$2" 2>&1 | head -1)"
}
# show LOG: a run's output, in the scenario's log.
show() {
    echo "---- $(basename "$1")"
    tr -d '\r' <"$1"
    echo "----"
}
