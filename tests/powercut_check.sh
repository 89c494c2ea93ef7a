#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Power cuts after a run: what is left under the result names when the
# power goes at some moment after dxdy ended, before the system wrote its
# caches out.
#
#	powercut_check.sh [-f FS] [-k KINDS] [-t TRIALS] [-d DELAYS] [-j JOBS] [-s MS]
#		[-o LOG] DXDY DISK_DAEMON EXAMPLES_DIR
#
# One trial: a file system FS (ext4 or xfs, default options; 128 MB, or
# for xfs 320 MB, the least it takes) on a loop device whose backing file
# is the memory of dxdy-powercut-disk (a FUSE daemon served by one
# thread, tests/powercut_disk.cpp); a directory that holds the
# results of examples/transport.lp, made durable with sync ("earlier"),
# or none ("fresh"); dxdy on examples/production.lp there; then, with no
# sync, a crash copy of the disk at each of DELAYS seconds after it ended.
# Each copy comes in two kinds: every write the disk has had ("all"), and
# only those covered by a cache flush ("flushed"). Each is repaired as
# after a power cut (e2fsck -fy, or xfs's log replay and xfs_repair),
# mounted read-only, and each result name classed as old (transport's),
# new (production's), empty, broken (anything else, such as zeros) or
# missing. A copy fails when a name is empty or broken, or when old and
# new results are mixed, or new and missing ones in a fresh directory.
#
# One line per copy goes to LOG (default: standard output), and a summary
# of each file system and directory kind to standard output. Status 0
# when no copy failed, 1 when one did, 77 (skipped) with a line that says
# why when this machine cannot run it: it needs root, FUSE, loop devices
# and the file system's tools. Defaults: -f ext4 -k "earlier fresh"
# -t 1 -d "1 7 13" -j 2 (trials at once). With -s, each write to the disk
# takes MS milliseconds more from dxdy's run on, so that writes stay in
# flight long after the call that started them; and a crash copy of each
# kind is also taken just before each cache flush from the run on until
# the last delay (each journal commit flushes), which finds a name that a
# commit put on the disk before the data of its file had landed there,
# whenever that commit came.
set -eu

fs=ext4 kinds="earlier fresh" trials=1 delays="1 7 13" jobs=2 slow=0 log=
while getopts f:k:t:d:j:s:o: opt; do
	case $opt in
	f) fs=$OPTARG ;;
	k) kinds=$OPTARG ;;
	t) trials=$OPTARG ;;
	d) delays=$OPTARG ;;
	j) jobs=$OPTARG ;;
	s) slow=$OPTARG ;;
	o) log=$OPTARG ;;
	*) exit 2 ;;
	esac
done
shift $((OPTIND - 1))
[ $# -eq 3 ] || {
	echo "usage: powercut_check.sh [-f FS] [-k KINDS] [-t TRIALS] [-d DELAYS] [-j JOBS] [-s MS] [-o LOG] DXDY DISK_DAEMON EXAMPLES_DIR" >&2
	exit 2
}
dxdy=$(realpath "$1") daemon=$2 examples=$(realpath "$3")

skip() {
	echo "powercut_check: skipped: $*"
	exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root (loop devices and mounts)"
[ -x "$daemon" ] || skip "no FUSE disk daemon (built with libfuse3-dev)"
[ -c /dev/fuse ] || skip "no /dev/fuse"
for tool in losetup fusermount3 mount umount; do
	command -v "$tool" >/dev/null || skip "no $tool"
done
case $fs in
ext4) need="mkfs.ext4 e2fsck" megabytes=128 ;;
xfs) need="mkfs.xfs xfs_repair" megabytes=320 ;; # its least
*)
	echo "powercut_check: no such file system: $fs" >&2
	exit 2
	;;
esac
for tool in $need; do
	command -v "$tool" >/dev/null || skip "no $tool"
done
grep -qw "$fs" /proc/filesystems || modprobe "$fs" 2>/dev/null ||
	grep -qw "$fs" /proc/filesystems || skip "the kernel has no $fs"

tmp=$(mktemp -d /tmp/powercut.XXXXXX)
cleanup() {
	for d in "$tmp"/trial*; do
		[ -d "$d" ] || continue
		for m in "$d"/ro "$d"/mnt; do
			mountpoint -q "$m" && umount "$m" 2>/dev/null
		done
		[ -s "$d/loop" ] && losetup -d "$(cat "$d/loop")" 2>/dev/null
		mountpoint -q "$d/fuse" && unmount_disk "$d/fuse" 2>/dev/null
	done
	rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# What the names hold after runs on each model, on a file system that
# nothing cuts.
for model in transport production; do
	mkdir "$tmp/$model"
	(cd "$tmp/$model" && "$dxdy" <"$examples/$model.lp" >/dev/null) ||
		{ echo "powercut_check: dxdy failed on $model.lp" >&2; exit 1; }
done

# unmount_disk DIR: unmounts the disk daemon's file system. A detached
# loop device lets its file go only once nothing has it open (udev may
# still be looking at it): till then the unmount is busy, for up to 10 s.
unmount_disk() {
	tries=0
	until fusermount3 -u "$1" 2>/dev/null; do
		tries=$((tries + 1))
		[ "$tries" -lt 100 ] || { fusermount3 -u "$1"; return; }
		sleep 0.1
	done
}

# Can this machine run one at all? A loop device on a FUSE file.
mkdir "$tmp/probe"
"$daemon" "$tmp/probe" 1 2>"$tmp/probe.err" &
for _ in $(seq 50); do [ -e "$tmp/probe/disk" ] && break; sleep 0.1; done
[ -e "$tmp/probe/disk" ] || skip "FUSE mount failed: $(head -1 "$tmp/probe.err")"
probe_loop=$(losetup -f --show "$tmp/probe/disk" 2>"$tmp/probe.err") || {
	fusermount3 -u "$tmp/probe"
	skip "no loop device: $(head -1 "$tmp/probe.err")"
}
losetup -d "$probe_loop"
unmount_disk "$tmp/probe"

now() { date +%s.%N; }

# class FILE: what a result name holds
class() {
	if [ ! -e "$1" ]; then
		echo missing
	elif [ ! -s "$1" ]; then
		echo empty
	elif cmp -s "$1" "$tmp/transport/${1##*/}"; then
		echo old
	elif cmp -s "$1" "$tmp/production/${1##*/}"; then
		echo new
	else
		echo broken
	fi
}

# verdict CLASSES...: whether the set is whole and one run's
verdict() {
	case " $* " in
	*" empty "* | *" broken "*) echo FAIL-lost ;;
	*" old "*" new "* | *" new "*" old "*) echo FAIL-mixed ;;
	*" new "*" missing "* | *" missing "*" new "*) echo FAIL-partial ;;
	*) echo ok ;;
	esac
}

# why LOG: the last line of a repair's log, as one word
why() { tail -n 1 "$1" | tr -s ' \t' '__'; }

# look COPY D: repairs the copy as after a power cut, and classes the names
look() {
	copy=$1 d=$2
	loop=$(losetup -f --show "$copy")
	case $fs in
	ext4)
		e2fsck -fy "$loop" >"$copy.fsck" 2>&1 || [ $? -le 1 ] ||
			{ echo "fsck-failed $(why "$copy.fsck")"; losetup -d "$loop"; return; }
		;;
	xfs)
		# Replays the log; then the repair finds what the log left.
		mount -t xfs "$loop" "$d/ro" 2>"$copy.fsck" && umount "$d/ro"
		xfs_repair "$loop" >>"$copy.fsck" 2>&1 ||
			{ echo "repair-failed $(why "$copy.fsck")"; losetup -d "$loop"; return; }
		;;
	esac
	if ! mount -t "$fs" -o ro "$loop" "$d/ro" 2>>"$copy.fsck"; then
		echo "mount-failed $(why "$copy.fsck")"
		losetup -d "$loop"
		return
	fi
	set --
	for name in dxf.txt dyf.txt obj.txt; do
		set -- "$@" "$(class "$d/ro/work/$name")"
	done
	umount "$d/ro"
	losetup -d "$loop"
	echo "$* $(verdict "$@")"
}

# trial N KIND: one run, and its copies; a line for each copy
trial() {
	d=$tmp/trial$1 kind=$2
	mkdir "$d" "$d/fuse" "$d/mnt" "$d/ro"
	"$daemon" "$d/fuse" $megabytes 2>"$d/daemon.err" &
	for _ in $(seq 50); do [ -e "$d/fuse/disk" ] && break; sleep 0.1; done
	losetup -f --show "$d/fuse/disk" >"$d/loop"
	loop=$(cat "$d/loop")
	case $fs in
	ext4) mkfs.ext4 -q "$loop" ;;
	xfs) mkfs.xfs -q "$loop" ;;
	esac
	# On a slow disk, ext4 commits each second, not each 5 s: a commit
	# comes while the data that a run wrote out is still in flight.
	if [ "$slow" -ne 0 ] && [ "$fs" = ext4 ]; then
		mount -t "$fs" -o commit=1 "$loop" "$d/mnt"
	else
		mount -t "$fs" "$loop" "$d/mnt"
	fi
	mkdir "$d/mnt/work"
	if [ "$kind" = earlier ]; then
		(cd "$d/mnt/work" && "$dxdy" <"$examples/transport.lp" >/dev/null)
	fi
	sync -f "$d/mnt" # this file system only: other trials run beside it
	if [ "$slow" -ne 0 ]; then
		echo "$slow" >"$d/fuse/slow"
		echo "$d/flush" >"$d/fuse/flushcut"
	fi
	(cd "$d/mnt/work" && "$dxdy" <"$examples/production.lp" >/dev/null) ||
		echo "powercut_check: dxdy failed in trial $1" >&2
	ended=$(now)
	copies=
	for delay in $delays; do
		wait=$(echo "$ended $delay $(now)" | awk '{ w = $1 + $2 - $3; print (w > 0 ? w : 0) }')
		sleep "$wait"
		echo "$d/copy$delay" >"$d/fuse/cut"
		copies="$copies copy$delay"
	done
	if [ "$slow" -ne 0 ]; then
		echo >"$d/fuse/flushcut"
		echo 0 >"$d/fuse/slow" # for the unmount
		for taken in "$d"/flush.*.taken; do
			[ -e "$taken" ] || continue
			taken=${taken##*/}
			copies="$copies ${taken%.taken}"
		done
	fi
	for copy in $copies; do
		while [ ! -e "$d/$copy.done" ]; do sleep 0.1; done
		[ ! -s "$d/$copy.done" ] || echo "powercut_check: the copy failed" >&2
	done
	echo "$copies" | wc -w >"$tmp/taken.$1"
	umount "$d/mnt"
	losetup -d "$loop"
	rm -f "$d/loop"
	unmount_disk "$d/fuse"
	for copy in $copies; do
		for image in all flushed; do
			echo "$fs $kind $1 ${copy#copy} $image $(look "$d/$copy.$image" "$d")"
			rm -f "$d/$copy.$image"
		done
	done
	rm -rf "$d"
}

out=$tmp/copies
: >"$out"
n=0
for kind in $kinds; do
	for _ in $(seq "$trials"); do
		n=$((n + 1))
		trial $n "$kind" >"$out.$n" &
		if [ $((n % jobs)) -eq 0 ]; then wait; fi
	done
done
wait
for i in $(seq $n); do cat "$out.$i" >>"$out"; done
if [ -n "$log" ]; then cat "$out" >>"$log"; else cat "$out"; fi

# Summary: per kind and image, how many copies, and how many failed how.
awk '{ key = $1 " " $2 " " $5; copies[key]++; if ($NF != "ok") bad[key " " ($NF ~ /^FAIL-/ ? $NF : "other")]++ }
     END { for (k in copies) printf "%s: %d copies; %d lost, %d mixed, %d partial, %d not repaired or mounted\n",
		k, copies[k], bad[k " FAIL-lost"], bad[k " FAIL-mixed"], bad[k " FAIL-partial"], bad[k " other"] }' "$out" | sort
total=$(wc -l <"$out")
taken=$(awk '{ n += $1 } END { print n * 2 }' "$tmp"/taken.*)
[ "$total" -eq "$taken" ] ||
	{ echo "powercut_check: $total copies looked at, fewer than taken" >&2; exit 1; }
! grep -qv ' ok$' "$out"
