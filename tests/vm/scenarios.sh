# shellcheck shell=bash
# The scenarios run in the test guest (tests/vm/guest.sh): each puts writers of
# a fresh simulated bench on the guest's USB buses through burnwright-gadget
# and runs the real program against the kernel's /dev/sg*, /dev/hidraw* and
# sysfs (BURNWRIGHT_SIM unset), then checks the program's lines, its exit
# status and the writers' memories (read from the bench afterwards). A
# scenario is a function scenario_NAME that returns 0 when every check held;
# tests/vm/groups.sh puts them into groups, one boot each.

# shellcheck source=tests/vm/groups.sh
source "$VM_REPO/tests/vm/groups.sh"

# The ICP dongle's chip board: U812J213 (CID 0x8944, PDID 0x00C2130F, 64 KiB
# of flash), small enough for HID reports of 64 bytes under emulation.
CHIP=U812J213
CHIP_CID=8944
CHIP_PDID=00C2130F
CHIP_SIZE=65536

# icp_dongle TRANSPORT: attaches an ICP dongle with that chip board.
icp_dongle() {
    attach icp-dongle --transport "$1" --cid "$CHIP_CID" --pdid "$CHIP_PDID"
}

# two_dongles: an ICP dongle on mass storage (gadget "drive" on bus 0) and
# one on HID ("dongle" on bus 1), plugged, with their nodes made; their bench
# names in DRIVE and DONGLE.
two_dongles() {
    DRIVE=$(icp_dongle mass)
    DONGLE=$(icp_dongle hid)
    plug drive "$DRIVE" 0 && plug dongle "$DONGLE" 1 "$HID_VID" "$HID_PID" &&
        wait_node scsi_generic 0 >/dev/null && wait_node hidraw 1 >/dev/null
}

# The flash of a dongle's chip holds the job's image (and is erased after it).
expect_flash() { # DEVICE JOB
    dump "$1" flash "$WORK/$1.flash" || fail "dump of $1"
    head -c "$(stat -c %s "$WORK/$2.bin")" "$WORK/$1.flash" >"$WORK/$1.head"
    expect_same "$WORK/$2.bin" "$WORK/$1.head" "$1's flash against $2"
}
expect_erased() { # DEVICE
    dump "$1" flash "$WORK/$1.flash" || fail "dump of $1"
    [ -z "$(tr -d '\377' <"$WORK/$1.flash" | head -c 1)" ] || fail "$1's flash is not erased"
}

# ---------------------------------------------------------------------------------

# /ListWriters names every writer on its own bus by its USB port, with its kind,
# transport and firmware; an identifier no writer has is refused at once.
scenario_list_writers() {
    bench_init
    station
    two_dongles || return 1
    local bank
    bank=$(attach bank-writer m4 --firmware 01020304)
    plug bank "$bank" 2 && wait_node scsi_generic 2 >/dev/null || return 1

    burn "$WORK/list.log" /Console /ListWriters
    expect_status 0 $? "/ListWriters"
    show "$WORK/list.log"
    expect_line "$WORK/list.log" "Information: Writer \"$(port_of 0)\" ICP dongle, mass storage, korVane USB-ICE V1.1 /B5 revision"
    expect_line "$WORK/list.log" "Information: Writer \"$(port_of 1)\" ICP dongle, HID, HID 0x7A16:0x5025, firmware 01.00.00.00"
    expect_line "$WORK/list.log" "Information: Writer \"$(port_of 2)\" Bank writer, mass storage, Korvane M4 BankWriter1.0"
    expect_line "$WORK/list.log" "firmware 01.02.03.04"

    job image 6000 "$CHIP"
    burn "$WORK/unknown.log" /Console /Writer:"usb 9-9" /Operation:epv /FlashFile:"$WORK/image.obj"
    expect_status 1 $? "/Writer: of no writer"
    show "$WORK/unknown.log"
    expect_line "$WORK/unknown.log" "Error: "
    [ "$FAILS" = 0 ]
}

# Erase, program and verify through mass storage with the dongle chosen by
# /Writer: beside a second one; the chip then holds the image, the other
# dongle's chip stays erased, and a read-back gives the chip's bytes.
scenario_icp_mass() {
    bench_init
    station
    local chosen other
    chosen=$(icp_dongle mass)
    other=$(icp_dongle mass)
    plug chosen "$chosen" 0 || return 1
    plug other "$other" 1 || return 1
    wait_node scsi_generic 0 >/dev/null && wait_node scsi_generic 1 >/dev/null || return 1
    job image 40000 "$CHIP"

    burn "$WORK/epv.log" /Console /Writer:"$(port_of 0)" /Operation:epv /FlashFile:"$WORK/image.obj"
    expect_status 0 $? "epv"
    show "$WORK/epv.log"
    expect_line "$WORK/epv.log" "Information: Flash Verifying Success!!!"
    expect_line "$WORK/epv.log" "Information: All Process Success..."
    expect_flash "$chosen" image
    expect_erased "$other"

    burn "$WORK/upload.log" /Console /Writer:"$(port_of 0)" /Upload:"$WORK/readback.bin"
    expect_status 0 $? "read-back"
    show "$WORK/upload.log"
    dump "$chosen" flash "$WORK/chip.bin"
    expect_same "$WORK/chip.bin" "$WORK/readback.bin" "read-back against the chip"
    [ "$(stat -c %s "$WORK/readback.bin" 2>/dev/null)" = "$CHIP_SIZE" ] ||
        fail "read-back is not the whole chip"
    [ "$FAILS" = 0 ]
}

# The same over HID (feature, output and input reports through hidraw).
scenario_icp_hid() {
    bench_init
    station
    local dongle
    dongle=$(icp_dongle hid)
    plug dongle "$dongle" 0 "$HID_VID" "$HID_PID" || return 1
    wait_node hidraw 0 >/dev/null || return 1
    job image 6000 "$CHIP"

    burn "$WORK/epv.log" /Console /Writer:"$(port_of 0)" /Operation:epv /FlashFile:"$WORK/image.obj"
    expect_status 0 $? "epv over HID"
    show "$WORK/epv.log"
    expect_line "$WORK/epv.log" "Information: All Process Success..."
    expect_flash "$dongle" image

    burn "$WORK/upload.log" /Console /Upload:"$WORK/readback.bin" /UploadSize:2000
    expect_status 0 $? "read-back over HID"
    show "$WORK/upload.log"
    dump "$dongle" flash "$WORK/chip.bin" 8192
    expect_same "$WORK/chip.bin" "$WORK/readback.bin" "read-back against the chip"
    [ "$FAILS" = 0 ]
}

# A Bank writer download (writer mode 0, the M4 board): the package the run
# leaves in its store folder is what the writer's storage holds.
scenario_bank_download() {
    bench_init
    station 0
    local bank
    bank=$(attach bank-writer m4)
    plug bank "$bank" 0 || return 1
    wait_node scsi_generic 0 >/dev/null || return 1
    head -c 20000 /dev/urandom >"$WORK/aprom.bin"
    head -c 9000 /dev/urandom >"$WORK/spi.bin"

    burn "$WORK/download.log" /Console /Device:P27333SD /Operation:pv \
        /APROMFile:"$WORK/aprom.bin" /SPIFlashFile:"$WORK/spi.bin"
    expect_status 0 $? "Bank download"
    show "$WORK/download.log"
    expect_line "$WORK/download.log" "Information: SPIFlash File Verify Success!!!"
    expect_line "$WORK/download.log" "Information: All Process Success!!!"
    local package=$WORK/tmp/StoreData/Temp_PrepareSendBuffer.bin
    [ -s "$package" ] || { fail "no package in the store folder"; return 1; }
    dump "$bank" spi1 "$WORK/storage.bin" "$(stat -c %s "$package")"
    expect_same "$package" "$WORK/storage.bin" "the writer's storage against the package"
    [ "$FAILS" = 0 ]
}

# Two dongles programmed at once by scripts/gang.sh, one over mass storage and
# one over HID, each named by its port.
scenario_gang() {
    bench_init
    station
    two_dongles || return 1
    job image 6000 "$CHIP"

    (cd "$STATION" && BURNWRIGHT="$STATION/burnwright" program_env timeout -k 5 240 \
        bash "$VM_REPO/scripts/gang.sh" "$WORK/image.obj" "$(port_of 0)" "$(port_of 1)") \
        >"$WORK/gang.log" 2>&1
    expect_status 0 $? "gang.sh"
    show "$WORK/gang.log"
    expect_line "$WORK/gang.log" "gang: $(port_of 0): passed (status 0)"
    expect_line "$WORK/gang.log" "gang: $(port_of 1): passed (status 0)"
    expect_flash "$DRIVE" image
    expect_flash "$DONGLE" image
    [ "$FAILS" = 0 ]
}

# The cable pulled in the middle of a run (the gadget unbound from its bus): an
# Error line and status 1 in bounded time; after the re-plug the next run
# programs the chip. Then the writer goes away by itself.
scenario_unplug() {
    bench_init
    station
    local dongle sg
    dongle=$(icp_dongle mass)
    plug drive "$dongle" 0 || return 1
    sg=$(wait_node scsi_generic 0) || return 1
    job image "$CHIP_SIZE" "$CHIP"

    BURN_LIMIT=120 burn "$WORK/cut.log" /Console /Operation:epv /FlashFile:"$WORK/image.obj" &
    local run=$!
    wait_for_line "$WORK/cut.log" "Flash Programming\.\.\." "$run" || fail "the run never programmed"
    local t0
    t0=$(now)
    unplug drive
    wait "$run"
    local status=$?
    note "the run ended $(since "$t0") s after the unplug"
    expect_status 1 "$status" "run cut by the unplug"
    show "$WORK/cut.log"
    expect_line "$WORK/cut.log" "Error: "
    expect_no_line "$WORK/cut.log" "All Process Success"
    wait_no_node scsi_generic 0 || fail "$sg stayed after the unplug"

    replug drive
    wait_node scsi_generic 0 >/dev/null || return 1
    burn "$WORK/again.log" /Console /Operation:epv /FlashFile:"$WORK/image.obj"
    expect_status 0 $? "run after the re-plug"
    show "$WORK/again.log"
    expect_line "$WORK/again.log" "Information: All Process Success..."
    expect_flash "$dongle" image

    # The writer itself going away (the bench's disconnect fault after five
    # more requests): its gadget program leaves the bus, the run fails at once.
    sim "$BENCH" fault "$dongle" disconnect 5
    burn "$WORK/gone.log" /Console /Operation:epv /FlashFile:"$WORK/image.obj"
    expect_status 1 $? "run on a writer that went away"
    show "$WORK/gone.log"
    expect_line "$WORK/gone.log" "Error: "
    local pid
    pid=$(gadget_pid drive)
    wait_until 50 eval "! kill -0 $pid" || fail "the gadget program stayed"
    wait "$pid"
    expect_status 3 $? "the gadget program of a writer that went away"
    wait_no_node scsi_generic 0 || fail "$sg stayed after the writer went away"
    [ "$FAILS" = 0 ]
}

# A writer that stops answering in the middle of a run (its gadget program
# stopped): over mass storage the SCSI generic request's time limit (30 s)
# ends the run with an Error line and status 1, and once the writer answers
# again (after the kernel's reset) the next run programs it; over HID the USB
# control request's time limit (5 s) ends the run the same way.
scenario_frozen() {
    bench_init
    station
    two_dongles || return 1
    job image "$CHIP_SIZE" "$CHIP"

    freeze_during drive 0 "Flash Programming\.\.\." 150
    expect_line "$WORK/frozen-drive.log" "Error: "
    wait_node scsi_generic 0 >/dev/null || return 1
    burn "$WORK/thawed.log" /Console /Writer:"$(port_of 0)" /Operation:epv /FlashFile:"$WORK/image.obj"
    expect_status 0 $? "run after the writer answers again"
    show "$WORK/thawed.log"
    expect_flash "$DRIVE" image

    freeze_during dongle 1 "Blank Check\.\.\." 60
    expect_line "$WORK/frozen-dongle.log" "Error: "
    dmesg | grep -i -E "reset|abort|timed out|timeout" | tail -5
    [ "$FAILS" = 0 ]
}

# freeze_during GADGET UDC PATTERN LIMIT: runs epv on the writer, stops its
# gadget program once the run's output matches PATTERN, and expects the run to
# fail (status 1, no success line) within LIMIT seconds; the program then goes
# on. The run's output is WORK/frozen-GADGET.log.
freeze_during() {
    local name=$1 udc=$2 pattern=$3 limit=$4 log=$WORK/frozen-$1.log
    BURN_LIMIT=$limit burn "$log" /Console /Writer:"$(port_of "$udc")" /Operation:epv \
        /FlashFile:"$WORK/image.obj" &
    local run=$!
    wait_for_line "$log" "$pattern" "$run" || fail "$name: the run never got to $pattern"
    local t0 status
    t0=$(now)
    kill -STOP "$(gadget_pid "$name")"
    wait "$run"
    status=$?
    note "$name: the run ended $(since "$t0") s after the writer froze"
    kill -CONT "$(gadget_pid "$name")"
    expect_status 1 "$status" "run on the frozen $name"
    show "$log"
    expect_no_line "$log" "All Process Success"
}

# An ordinary user (uid 1000, in the plugdev group) runs the installed program
# (cmake --install by the host, copied to where every user reaches it: the
# build folder may lie below a private home): refused without the udev rules, with a
# line that names the installed rules file; allowed on both dongles once that
# file is in force (the real systemd-udevd of Debian's udev package applies
# it); a user outside the group stays refused.
scenario_non_root() {
    bench_init
    two_dongles || return 1
    local sg hidraw
    sg=$(node_of scsi_generic 0) && hidraw=$(node_of hidraw 1) || return 1
    job image 6000 "$CHIP"
    chown 1000:1000 "$WORK/tmp"
    ls -l "$sg" "$hidraw"
    local prefix=$WORK/prefix
    cp -a "$BW_PREFIX" "$prefix"
    local STATION=$prefix/lib/burnwright
    local BURN_AS=(setpriv --reuid=1000 --regid=1000 --groups=46)
    # Each user has a home of its own: the production records of its runs
    # are kept there.
    local BURN_HOME=$WORK/home-1000
    mkdir -m 700 "$BURN_HOME" "$WORK/home-1001"
    chown 1000:1000 "$BURN_HOME"
    chown 1001:1001 "$WORK/home-1001"

    burn "$WORK/refused.log" /Console /Operation:epv /FlashFile:"$WORK/image.obj"
    expect_status 1 $? "a user without the rules"
    show "$WORK/refused.log"
    local rules=$prefix/lib/udev/rules.d/70-burnwright.rules
    expect_line "$WORK/refused.log" "No permission to open $sg, $hidraw: install the udev rules $rules (sudo cp $rules /etc/udev/rules.d/"
    expect_same "$VM_REPO/data/udev/70-burnwright.rules" "$rules" "the installed rules file"
    expect_erased "$DRIVE"
    expect_erased "$DONGLE"

    # Installed as the line says, in the guest's udev rules folder (its /etc
    # is the host's, read-only), and read by a real udevd.
    mkdir -p /run/udev/rules.d
    cp "$rules" /run/udev/rules.d/
    udevd --daemon || { fail "systemd-udevd did not start"; return 1; }
    udevadm trigger --action=add --subsystem-match=scsi_generic --subsystem-match=hidraw
    udevadm settle --timeout=20 || fail "udevadm settle"
    ls -l "$sg" "$hidraw"
    [ "$(stat -c %G:%a "$sg")" = plugdev:660 ] || fail "$sg is $(stat -c %U:%G:%a "$sg")"
    [ "$(stat -c %G:%a "$hidraw")" = plugdev:660 ] || fail "$hidraw is $(stat -c %U:%G:%a "$hidraw")"

    burn "$WORK/allowed.log" /Console /Writer:"$(port_of 0)" /Operation:epv /FlashFile:"$WORK/image.obj"
    expect_status 0 $? "a user with the rules"
    show "$WORK/allowed.log"
    expect_line "$WORK/allowed.log" "Information: All Process Success..."
    expect_flash "$DRIVE" image
    burn "$WORK/hid.log" /Console /Writer:"$(port_of 1)" /Operation:epv /FlashFile:"$WORK/image.obj"
    expect_status 0 $? "a user with the rules, over HID"
    show "$WORK/hid.log"
    expect_flash "$DONGLE" image

    # shellcheck disable=SC2034 # read by burn
    BURN_AS=(setpriv --reuid=1001 --regid=1001 --clear-groups)
    mkdir -m 700 "$WORK/tmp-1001"
    chown 1001:1001 "$WORK/tmp-1001"
    BURN_TMP=$WORK/tmp-1001 BURN_HOME=$WORK/home-1001 burn "$WORK/stranger.log" /Console /Operation:epv /FlashFile:"$WORK/image.obj"
    expect_status 1 $? "a user outside plugdev"
    show "$WORK/stranger.log"
    expect_line "$WORK/stranger.log" "No permission to open $sg, $hidraw"
    [ "$FAILS" = 0 ]
}

# udevd ARGS... / udevadm ARGS...: Debian's udev, unpacked beside the guest's
# kernel (one program that is systemd-udevd by that name).
udevd() {
    (
        export LD_LIBRARY_PATH=$VM_UDEV/usr/lib/x86_64-linux-gnu
        exec -a systemd-udevd "$VM_UDEV/bin/udevadm" "$@"
    )
}
udevadm() {
    LD_LIBRARY_PATH=$VM_UDEV/usr/lib/x86_64-linux-gnu "$VM_UDEV/bin/udevadm" "$@"
}

# --- the runner ----------------------------------------------------------------------

# Runs each scenario of the group in a fresh scratch folder under its time
# limit, with every gadget taken apart afterwards, and writes one line per
# scenario into the results: name, PASS or FAIL(status), seconds.
run_group() {
    local group=$1 s
    : >"$VM_OUT/results"
    for s in ${VM_GROUPS[$group]}; do
        rm -rf "$WORK"
        mkdir -p "$WORK"
        mkdir -m 700 "$WORK/tmp"
        local t0 status=0
        t0=$(now)
        echo "== $s"
        timeout -k 5 "${VM_SCENARIO_LIMITS[$s]:-120}" \
            bash -c "source '$VM_REPO/tests/vm/lib.sh'; source '$VM_REPO/tests/vm/scenarios.sh';
                     scenario_$s" >"$VM_OUT/$s.log" 2>&1 || status=$?
        local seconds
        seconds=$(since "$t0")
        for log in "$WORK"/gadget-*.log; do
            [ -e "$log" ] && { echo "---- $(basename "$log")"; cat "$log"; } >>"$VM_OUT/$s.log"
        done
        remove_gadgets >>"$VM_OUT/$s.log" 2>&1
        if [ "$status" = 0 ]; then
            echo "$s PASS $seconds" >>"$VM_OUT/results"
        else
            echo "$s FAIL($status) $seconds" >>"$VM_OUT/results"
        fi
        echo "== $s: status $status in $seconds s"
    done
}
