#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The README's set-up on a fresh machine: the commands of the README's
# first code block, as they stand there, run as root in a minimal Debian
# bookworm (debootstrap --variant=minbase, from the mirror that apt here
# uses), entered with chroot. It has its own /dev (a tmpfs with its own
# device nodes and a devpts instance of its own), /proc, and no /sys, as
# a container has; the source is a clone of the commit checked out in
# SOURCE_DIR (what is not committed is not in it). A machine that has been
# worked on hides a missing step: packages installed by hand, a full /sys.
#
#	sh tests/fresh_check.sh [SOURCE_DIR]
#
# It is not one of the suite's tests, which it runs: make fresh-check and
# .ci/run call it. The minimal system is made once and kept as a tarball
# in FRESH_CACHE (/var/cache/dxdy-fresh), made again when older than a
# week or made from another mirror; each run starts from a pristine copy
# of it, unpacked under FRESH_TMP (/var/tmp). FRESH_MIRROR names another
# mirror. The whole output goes to build/fresh-check.log; at the end come
# each command's status and time, and the tests that skipped, and why.
#
# Where it cannot run (not root, no mirror that debootstrap can use, no
# right to mount), it says why and ends with status 0: that is the
# machine's doing, not the program's. Its mounts are undone and the
# processes left in the chroot are stopped on every way out.
set -eu

src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cache=${FRESH_CACHE:-/var/cache/dxdy-fresh}
base=$cache/bookworm-minbase.tar.gz
log=$src/build/fresh-check.log
work=

say() { echo "fresh-check: $*"; }
skip() {
	say "skipped: $*"
	exit 0
}
fail() {
	say "$*" >&2
	exit 1
}

# Every mount point at or under $1, the last mounted first.
mounts_under() {
	awk -v dir="$1" '$2 == dir || index($2, dir "/") == 1 { print $2 }' /proc/self/mounts |
		sed -n '1!G;h;$p'
}

# Stops the processes whose root is the chroot $1 (daemons the tests left
# behind, a command cut short), by their process ids.
stop_processes_in() {
	for _ in 1 2 3 4 5 6 7 8 9 10; do
		pids=
		for p in /proc/[0-9]*; do
			[ "$(readlink "$p/root" 2>/dev/null)" = "$1" ] && pids="$pids ${p#/proc/}"
		done
		[ -n "$pids" ] || return 0
		kill -KILL $pids 2>/dev/null || true
		sleep 1
	done
	say "processes still running in $1:$pids" >&2
	return 1
}

# Stops what runs in the chroot under the directory $1 and undoes every
# mount under $1; fails if anything is still mounted there.
unmount_all() {
	ok=yes
	[ ! -d "$1/root" ] || stop_processes_in "$1/root" || ok=no
	for m in $(mounts_under "$1"); do
		umount "$m" || umount -l "$m" || ok=no
	done
	if [ -n "$(mounts_under "$1")" ]; then
		say "still mounted under $1, left in place: $(mounts_under "$1" | tr '\n' ' ')" >&2
		return 1
	fi
	[ "$ok" = yes ]
}

# Removes the directory $1, once nothing is mounted in it: removing a tree
# with a mount in it would reach into the mounted file system.
remove_tree() {
	[ -n "$1" ] && [ -d "$1" ] || return 0
	unmount_all "$1" || return 1
	rm -rf "$1"
}

cleanup() {
	status=$?
	trap - EXIT HUP INT TERM
	[ -z "${showing:-}" ] || kill "$showing" 2>/dev/null || true
	remove_tree "$work" || status=1
	exit "$status"
}

# The main suite's URI of a deb entry in apt's sources, Debian's first.
apt_mirror() {
	{
		for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
			[ -f "$f" ] && awk '$1 == "deb" {
				i = 2; if ($i ~ /^\[/) while ($i !~ /\]$/) i++
				if ($i ~ /^\[/) i++
				print $(i), $(i + 1) }' "$f"
		done
		for f in /etc/apt/sources.list.d/*.sources; do
			[ -f "$f" ] && awk '
				function flush() {
					if (deb && enabled) { n = split(suites, s, " ")
						for (i = 1; i <= n; i++) print uri, s[i] }
					deb = 0; enabled = 1; uri = suites = ""
				}
				BEGIN { enabled = 1 }
				/^[ \t]*$/ { flush(); next }
				/^#/ { next }
				tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
				tolower($1) == "uris:" { uri = $2 }
				tolower($1) == "suites:" { $1 = ""; suites = $0 }
				tolower($1) == "enabled:" { enabled = tolower($2) != "no" }
				END { flush() }' "$f"
		done
	} | awk '$2 !~ /[-\/]/ { print ($2 == "bookworm" ? 0 : 1), $1 }' | sort -s -k1,1 | awk '{ print $2; exit }'
}

[ "$(id -u)" -eq 0 ] || skip "needs root, for debootstrap, chroot and its mounts"
command -v chroot >/dev/null || PATH=$PATH:/usr/sbin:/sbin
if ! command -v debootstrap >/dev/null || ! command -v git >/dev/null; then
	sh "$src/build.sh" --deps fresh-check
fi
commit=$(git -C "$src" rev-parse --verify HEAD) || fail "$src is not a git checkout"
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
	say "note: what is not committed in $src is not checked, only commit $commit"
mirror=${FRESH_MIRROR:-$(apt_mirror)}
[ -n "$mirror" ] || skip "no Debian mirror in apt's sources to debootstrap from"

trap cleanup EXIT
trap 'exit 1' HUP INT TERM
mkdir -p "$cache" "$src/build"
: >"$log"
start=$(date +%s)

# The pristine minimal system, made again when it is a week old or was
# made from another mirror.
if [ ! -f "$base" ] || [ "$(cat "$base.mirror" 2>/dev/null)" != "$mirror" ] ||
	[ -n "$(find "$base" -mtime +6)" ]; then
	say "debootstrap --variant=minbase bookworm from $mirror into $base"
	work=$(mktemp -d "$cache/make.XXXXXX")
	work=$(cd "$work" && pwd -P)
	if ! debootstrap --variant=minbase bookworm "$work/root" "$mirror" >>"$log" 2>&1; then
		grep -E '^(E|W):' "$log" | tail -n 3
		skip "debootstrap could not make a bookworm system from $mirror (see $log)"
	fi
	unmount_all "$work"
	tar -C "$work/root" --numeric-owner -czf "$work/base.tar.gz" .
	echo "$mirror" >"$base.mirror"
	mv "$work/base.tar.gz" "$base"
	remove_tree "$work"
	work=
	say "made in $(($(date +%s) - start)) s"
fi

work=$(mktemp -d "${FRESH_TMP:-/var/tmp}/dxdy-fresh.XXXXXX")
work=$(cd "$work" && pwd -P)
root=$work/root
mkdir "$root"
tar -C "$root" --numeric-owner -xzf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# Its own /dev: a tmpfs with the usual nodes, and a devpts instance of its
# own for terminals; /proc; nothing on /sys.
mount -t tmpfs -o mode=0755,nosuid,size=16m dxdy-fresh-dev "$root/dev" 2>>"$log" ||
	skip "cannot mount a tmpfs on the chroot's /dev: $(tail -n 1 "$log")"
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
	IFS=: read -r name major minor <<EOF
$node
EOF
	mknod -m 0666 "$root/dev/$name" c "$major" "$minor" ||
		skip "cannot make device nodes in the chroot's /dev"
done
mkdir -m 0755 "$root/dev/pts"
mkdir -m 1777 "$root/dev/shm"
ln -s pts/ptmx "$root/dev/ptmx"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 dxdy-fresh-devpts "$root/dev/pts" \
	2>>"$log" || skip "cannot mount a devpts in the chroot: $(tail -n 1 "$log")"
mount -t proc dxdy-fresh-proc "$root/proc" 2>>"$log" ||
	skip "cannot mount /proc in the chroot: $(tail -n 1 "$log")"

# A clone of the commit, where a user would have it.
git clone -q --no-local --no-checkout "$src" "$root/root/dxdy" >>"$log" 2>&1 ||
	fail "could not clone $src: $(tail -n 1 "$log")"
git -C "$root/root/dxdy" checkout -q --detach "$commit" >>"$log" 2>&1 ||
	fail "could not check out $commit: $(tail -n 1 "$log")"

# The README's first code block, without its comments.
commands=$(awk '/^```/ { if (inside) exit; inside = 1; next }
	inside { sub(/[ \t]*#.*/, ""); if ($0 != "") print }' "$root/root/dxdy/README.md")
[ -n "$commands" ] || fail "no commands in the first code block of README.md"

say "commit $commit, in $root" | tee -a "$log"
results=
failed=0
while IFS= read -r command; do
	say "running: $command" | tee -a "$log"
	t0=$(date +%s)
	# As a new user would run it: a login's environment, nothing of ours.
	# It runs in the background so that a signal is taken at once, and
	# its output is shown from the log until it ends, whatever daemon
	# may still hold its standard output.
	shown=$(($(wc -c <"$log") + 1))
	chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/sh \
		TERM="${TERM:-dumb}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
		/bin/sh -c "cd /root/dxdy && $command" </dev/null >>"$log" 2>&1 &
	running=$!
	tail -c +"$shown" --pid="$running" -f "$log" &
	showing=$!
	status=0
	wait "$running" || status=$?
	wait "$showing" || true
	running= showing=
	seconds=$(($(date +%s) - t0))
	results="$results
  $command: status $status, $seconds s"
	left=
	for p in /proc/[0-9]*; do
		[ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && left="$left ${p#/proc/} ($(cat "$p/comm" 2>/dev/null))"
	done
	[ -z "$left" ] || results="$results; still running after it, and stopped:$left"
	stop_processes_in "$root"
	[ "$status" -eq 0 ] || { failed=1; break; }
done <<EOF
$commands
EOF

{
	echo
	say "commit $commit in a minimal Debian bookworm from $mirror, as root:$results"
	say "all in $(($(date +%s) - start)) s"
	# make test's list of what skipped, from the last command that gave one.
	awk '/^Tests skipped in / { if (!within) n = 0; within = 1; lines[++n] = $0; next }
		within && /^  / { lines[++n] = $0; next }
		{ within = 0 }
		END { for (i = 1; i <= n; i++) print lines[i] }' "$log"
} | tee -a "$log"
exit "$failed"
