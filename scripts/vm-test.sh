#!/usr/bin/env bash
# Runs the burnwright program through the real Linux USB stack of a virtual
# machine: Debian's own kernel boots under QEMU, its dummy_hcd gives one
# virtual USB bus per writer, and burnwright-gadget (sim/gadget) serves the
# simulated bench's writers on them as USB devices (FunctionFS). The guest's
# usb-storage, sd, sg, usbhid and hidraw drivers bind to them as to real
# writers, and the scenarios of tests/vm/scenarios.sh run the program with
# BURNWRIGHT_SIM unset against the real /dev/sg*, /dev/hidraw* and sysfs.
#
#   scripts/vm-test.sh               every group of scenarios, one boot per group
#   scripts/vm-test.sh GROUP...      only these groups
#   scripts/vm-test.sh SCENARIO...   only these scenarios, in one boot
#   scripts/vm-test.sh --list        the groups and their scenarios
#   scripts/vm-test.sh --run 'CMD'   one guest that runs the shell command CMD
#                                    instead (tests/vm/lib.sh is loaded)
#
# Only qemu-system-x86 is installed on the host (scripts/setup.sh --vm). The
# guest's kernel, busybox and udev are Debian packages fetched with
# apt-get download and unpacked into a cache outside the work tree.
#
# Environment:
#   BURNWRIGHT_BUILD      the build folder (default: build)
#   BURNWRIGHT_VM_CACHE   the package cache (default: ~/.cache/burnwright-vm;
#                         not below /tmp, which the guest replaces)
#   USBVM_ACCEL           tcg (default: software emulation) or kvm (needs real
#                         hardware virtualisation; nested kvm_pvm hosts hang)
#   BURNWRIGHT_VM_JOBS    guests run at once (default 1)
#   BURNWRIGHT_VM_BREAK   sg-direction: every SG_IO request of the program goes
#                         out with its data direction turned round (a shared
#                         object preloaded into the program), to show that the
#                         scenarios fail when the requests are wrong
#
# Results: build/vm-test/<group>/ holds each scenario's log, the guest's
# transcript and kernel console; build/vm-test/summary.txt the figures. Exit
# status 0 only when every scenario of every group asked for passed.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$(realpath -m "${BURNWRIGHT_BUILD:-build}")
cache=${BURNWRIGHT_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/burnwright-vm}
accel=${USBVM_ACCEL:-tcg}
jobs=${BURNWRIGHT_VM_JOBS:-1}
breakage=${BURNWRIGHT_VM_BREAK:-}

# shellcheck source=tests/vm/groups.sh
source "$repo/tests/vm/groups.sh"

usage() {
    echo "usage: $0 [--list | --run CMD | GROUP... | SCENARIO...]" >&2
    exit 2
}

command=""
groups=()
selected=()
while [ $# -gt 0 ]; do
    case $1 in
        --list)
            for g in "${VM_GROUP_NAMES[@]}"; do echo "$g: ${VM_GROUPS[$g]}"; done
            exit 0
            ;;
        --run)
            [ $# -ge 2 ] || usage
            command=$2
            shift 2
            ;;
        -*) usage ;;
        *)
            if [ -n "${VM_GROUPS[$1]:-}" ]; then
                groups+=("$1")
            elif [ -n "${VM_SCENARIO_LIMITS[$1]:-}" ]; then
                selected+=("$1")
            else
                echo "vm-test: no group or scenario \"$1\" (--list)" >&2
                exit 2
            fi
            shift
            ;;
    esac
done
if [ ${#selected[@]} -gt 0 ]; then
    VM_GROUPS[selected]="${selected[*]}"
    groups+=(selected)
fi
[ ${#groups[@]} -gt 0 ] || groups=("${VM_GROUP_NAMES[@]}")
case $breakage in "" | sg-direction) ;; *) echo "vm-test: unknown BURNWRIGHT_VM_BREAK" >&2; exit 2 ;; esac

# The kernel command line carries the paths to the guest: no blanks in them.
for p in "$repo" "$build" "$cache"; do
    case $p in *[[:space:]]*) echo "vm-test: no blanks allowed in $p" >&2; exit 2 ;; esac
done
case $cache/ in /tmp/*) echo "vm-test: the cache must not be below /tmp: $cache" >&2; exit 2 ;; esac

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
t_all=$(now)

bash scripts/setup.sh --vm

# --- the guest's packages -------------------------------------------------
# The kernel package that linux-image-amd64 names (lists fetched once when
# the machine has none yet).
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}
t_fetch=$(now)
kpkg=$(kernel_package)
if [ -z "$kpkg" ]; then
    apt-get update -qq
    kpkg=$(kernel_package)
fi
[ -n "$kpkg" ] || { echo "vm-test: no Debian kernel package found" >&2; exit 1; }
kver=${kpkg#linux-image-}
guest=$cache/$kver
if [ ! -f "$guest/complete" ]; then
    echo "vm-test: fetching $kpkg, busybox-static and udev into $guest"
    rm -rf "$guest"
    mkdir -p "$guest/debs" "$guest/root"
    (cd "$guest/debs" && apt-get download -q -o APT::Sandbox::User=root "$kpkg" busybox-static udev libkmod2 >/dev/null)
    for deb in "$guest"/debs/*.deb; do dpkg -x "$deb" "$guest/root"; done
    rm -rf "$guest/debs"
    # The package has no modules.dep (depmod runs when it is installed).
    "$guest/root/bin/busybox" depmod -b "$guest/root" "$kver"
    touch "$guest/complete"
fi
fetch_s=$(elapsed "$t_fetch")

# --- the programs -------------------------------------------------------------
t_build=$(now)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The whole tree: the scenarios run the station, burnwright-sim and
# burnwright-gadget, and the installation needs every program it installs
# (nothing to do after scripts/test.sh).
cmake --build "$build" -j"$(nproc)" >/dev/null
results=$build/vm-test
rm -rf "$results"
mkdir -p "$results"
# The installed program, for the scenarios that run it as an operator would.
cmake --install "$build" --prefix "$results/prefix" >/dev/null
if [ "$breakage" = sg-direction ]; then
    cc -shared -fPIC -O2 -Wall -Wextra -o "$results/break-sg-direction.so" \
        "$repo/tests/vm/break_sg_direction.c" -ldl
fi
build_s=$(elapsed "$t_build")

# --- the initramfs: busybox, tests/vm/init and the drivers --------------------
root=$guest/root
busybox=$root/bin/busybox
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage"/{bin,sbin,dev,proc,sys,host,lib/modules/"$kver"}
cp "$busybox" "$stage/bin/busybox"
ln -s ../bin/busybox "$stage/sbin/modprobe"
cp "$repo/tests/vm/init" "$stage/init"
chmod 755 "$stage/init"
modules="configfs dummy_hcd libcomposite usb_f_fs usb-storage sd_mod sg usbhid hid-generic
         crct10dif_generic virtio_pci 9pnet_virtio 9p"
deps=$root/lib/modules/$kver/modules.dep
wanted=""
for m in $modules; do
    line=$(awk -v n="${m//-/_}" -F: '{ b = $1; sub(/.*\//, "", b); sub(/\.ko.*/, "", b);
                                       gsub(/-/, "_", b); if (b == n) { print; exit } }' "$deps")
    [ -n "$line" ] || { echo "vm-test: module $m not in $kver" >&2; exit 1; }
    wanted="$wanted ${line%%:*} ${line#*:}"
done
for f in $(tr ' ' '\n' <<<"$wanted" | sort -u); do
    mkdir -p "$stage/lib/modules/$kver/$(dirname "$f")"
    cp "$root/lib/modules/$kver/$f" "$stage/lib/modules/$kver/$f"
done
cp "$root/lib/modules/$kver"/modules.{order,builtin,builtin.modinfo} "$stage/lib/modules/$kver/"
"$busybox" depmod -b "$stage" "$kver"
(cd "$stage" && find . -mindepth 1 | LC_ALL=C sort | "$busybox" cpio -o -H newc 2>/dev/null) \
    >"$results/initrd.cpio"

# shellcheck disable=SC2054 # one -cpu value with its feature list
case $accel in
    kvm) accel_args=(-enable-kvm -cpu host,-arch-capabilities) ;;
    *) accel_args=(-accel tcg -cpu max) ;;
esac

# One guest: runs a group (or the command) and powers off. The machine is
# killed when it outlives the group's limit.
boot() { # name limit-seconds
    local name=$1 limit=$2 out=$results/$1
    mkdir -p "$out"
    local append="console=ttyS0 quiet loglevel=4 panic=-1 bw.repo=$repo bw.build=$build"
    append="$append bw.out=$out bw.udev=$root bw.udcs=4"
    [ -n "$command" ] || append="$append bw.group=$name"
    [ "$name" != selected ] || append="$append bw.scenarios=${VM_GROUPS[selected]// /,}"
    [ -z "$breakage" ] || append="$append bw.break=$results/break-$breakage.so"
    local t0
    t0=$(now)
    local status=0
    timeout -k 10 "$limit" qemu-system-x86_64 "${accel_args[@]}" -M q35 -smp 1 -m 768M \
        -nodefaults -no-user-config -nographic -no-reboot -monitor none \
        -kernel "$root/boot/vmlinuz-$kver" -initrd "$results/initrd.cpio" -append "$append" \
        -serial "file:$out/console.log" -serial "file:$out/transcript.log" \
        -virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap" \
        -virtfs "local,path=$repo,mount_tag=repo,security_model=none,readonly=on,multidevs=remap" \
        -virtfs "local,path=$build,mount_tag=build,security_model=none,multidevs=remap" \
        </dev/null >"$out/qemu.log" 2>&1 || status=$?
    echo "$(elapsed "$t0") $status" >"$out/machine"
}

if [ -n "$command" ]; then
    mkdir -p "$results/command"
    printf '%s\n' "$command" >"$results/command/command"
    boot command 600
    cat "$results/command/transcript.log"
    if [ ! -f "$results/command/command-status" ]; then
        echo "vm-test: the guest gave no status (machine: $(cat "$results/command/machine"))" >&2
        tail -30 "$results/command/console.log" >&2
        exit 125
    fi
    exit "$(cat "$results/command/command-status")"
fi

echo "vm-test: kernel $kver, $accel, groups: ${groups[*]}"
running=0
for g in "${groups[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    boot "$g" "$(group_limit "$g")" &
    running=$((running + 1))
done
wait

# --- the report -------------------------------------------------------------------
failed=0
{
    echo "kernel $kver, accelerator $accel, $jobs guest(s) at once"
    echo "package fetch ${fetch_s} s, build ${build_s} s"
    for g in "${groups[@]}"; do
        out=$results/$g
        read -r machine_s machine_status <"$out/machine"
        boot_s=$(cat "$out/boot-seconds" 2>/dev/null || echo "?")
        echo "group $g: machine ${machine_s} s (status $machine_status), guest up after ${boot_s} s"
        for s in ${VM_GROUPS[$g]}; do
            line=$(awk -v s="$s" '$1 == s' "$out/results" 2>/dev/null || true)
            if [ -z "$line" ]; then
                echo "  $s: NOT RUN"
                failed=1
                continue
            fi
            read -r _ verdict seconds <<<"$line"
            echo "  $s: $verdict in $seconds s"
            [ "$verdict" = PASS ] || failed=1
        done
    done
    echo "whole run $(elapsed "$t_all") s"
} | tee "$results/summary.txt"
if grep -q -E ': (FAIL|NOT RUN)' "$results/summary.txt"; then
    failed=1
fi
if [ "$failed" != 0 ]; then
    for g in "${groups[@]}"; do
        out=$results/$g
        for s in ${VM_GROUPS[$g]}; do
            if ! awk -v s="$s" '$1 == s && $2 == "PASS" { f = 1 } END { exit !f }' \
                "$out/results" 2>/dev/null; then
                echo "=== $g/$s (log $out/$s.log)"
                tail -40 "$out/$s.log" 2>/dev/null || true
            fi
        done
        if [ ! -s "$out/results" ]; then
            echo "=== $g: transcript"
            tail -30 "$out/transcript.log" 2>/dev/null || true
            echo "=== $g: kernel console"
            tail -30 "$out/console.log" 2>/dev/null || true
        fi
    done
    echo "vm-test: FAILED"
    exit 1
fi
echo "vm-test: every scenario passed"
