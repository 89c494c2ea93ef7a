#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Runs the Slurm recipe of docs/batch.md as it stands there, with
# examples/solve-array.sh, on a private one-node Slurm cluster started for
# the test: Debian's slurmctld, slurmd and munged, as root, with their own
# configuration, key, socket, ports, state and spool under a temporary
# directory. Nothing of a Slurm or munge the machine may have is read or
# changed (SLURM_CONF and the daemons' options name every file), and the
# daemons started here are stopped by their process ids, whatever happens.
# The node has 2 CPUs and the cluster a MaxArraySize of 4, so the recipe
# takes 2 tasks for more models than that; each model must be solved
# once, with its status, and the failure listing must list what
# did not end optimal.
#	readme_slurm_check.sh BATCH_MD DXDY_DIR EXAMPLES_DIR
# Exits 77 (skipped) when not root, when Slurm or munge is not installed,
# or when slurmd cannot start for want of cgroups, with slurmd's reason.
set -eu
recipes=$1 bin=$(cd "$2" && pwd) examples=$(cd "$3" && pwd)

skip() {
	echo "readme_slurm_check: skipped: $*" >&2
	exit 77
}
[ "$(id -u)" -eq 0 ] || skip "the private Slurm cluster runs as root"
for p in slurmctld slurmd munged sbatch sinfo squeue scancel; do
	PATH=$PATH:/usr/sbin command -v $p >/dev/null ||
		skip "no $p (Debian packages slurmctld slurmd slurm-client munge)"
done
export PATH="$bin:$PATH:/usr/sbin"

. "$(dirname "$0")/private_slurm.sh"
. "$(dirname "$0")/readme_blocks.sh"
tmp=$(mktemp -d)
trap 'slurm_stop; rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT PIPE TERM
fail() {
	echo "readme_slurm_check: $*" >&2
	for log in "$tmp"/slurm/log/*; do
		[ -f "$log" ] && { echo "== $log"; tail -n 20 "$log"; } >&2
	done
	exit 1
}

block() { # the code block below the marker "<!-- batch: $1 -->"
	readme_block "$recipes" "$1" "$tmp/$1.sh" || fail "no block marked 'batch: $1' in $recipes"
}
for b in list failures slurm slurm-failures; do block $b; done

if ! slurm_start "$tmp/slurm" 2 4; then
	# A machine without cgroups that slurmd still wants (a container, a
	# chroot) cannot run it: slurmd says so itself.
	case $slurm_failure in
	slurmd\ ended:*cgroup*) skip "$slurm_failure" ;;
	esac
	fail "the private Slurm cluster did not start: $slurm_failure"
fi

w=$tmp/work
mkdir "$w" "$w/models"
cp "$examples"/*.lp "$w/models/"
for i in 1 2 3 4 5 6; do cp "$examples/transport.lp" "$w/models/transport$i.lp"; done
printf 'minimize\nobj: dx_AAA_BBB\nsubject to\nc1: dx_AAA_BBB >= 5\nc2: dx_AAA_BBB <= 3\nend\n' \
	>"$w/models/infeasible.lp"
printf 'minimize\nobj: dx_AAA_BBB +\nend\n' >"$w/models/broken.lp"
ln -s nowhere.lp "$w/models/gone.lp"
cp "$examples/solve-array.sh" "$w/"
(cd "$w" && bash "$tmp/list.sh")
lines=$(wc -l <"$w/models.txt")

# The limit is in force: an array of a task for each model is refused.
! (cd "$w" && sbatch --array=1-"$lines" solve-array.sh) >"$tmp/out" 2>&1 ||
	fail "sbatch took an array of $lines tasks beyond MaxArraySize=4: $(cat "$tmp/out")"

# The recipe as it stands, waiting for the job to end (SBATCH_WAIT is
# sbatch's --wait).
(cd "$w" && SBATCH_WAIT=1 bash "$tmp/slurm.sh") >"$tmp/out" 2>&1 || true
job=$(sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p' "$tmp/out")
[ -n "$job" ] || fail "the Slurm recipe submitted no job: $(cat "$tmp/out")"
tasks=$(ls "$w"/slurm-"$job"_*.out 2>/dev/null | wc -l)
[ "$tasks" -eq 2 ] || fail "the job ran $tasks tasks, not one for each of the node's 2 CPUs"

# Each model solved once, with its status.
got=$(cat "$w"/slurm-"$job"_*.out | sed -n 's/: exit status [0-9]*$//p' | sort)
[ "$got" = "$(sort "$w/models.txt")" ] || fail "the tasks recorded statuses for
$got
instead of one for each of
$(cat "$w/models.txt")"
for m in transport transport1 transport2 transport3 transport4 transport5 transport6; do
	[ "$(cat "$w/runs/$m/obj.txt")" = 5284.000000 ] || fail "runs/$m/obj.txt is not the optimum"
done
[ "$(cat "$w/runs/production/obj.txt")" = 90623.000000 ] ||
	fail "runs/production/obj.txt is not the optimum"

# The failure listing, for this job.
sed "s/JOBID/$job/g" "$tmp/slurm-failures.sh" >"$tmp/listing.sh"
got=$(cd "$w" && cat "$tmp/failures.sh" "$tmp/listing.sh" |
	grep -v '^failures statuses.txt$' | bash | sort)
exp="models/broken.lp: exit status 1
models/gone.lp: exit status 3
models/infeasible.lp: exit status 2"
[ "$(printf '%s\n' "$got" | grep ': exit status')" = "$exp" ] || fail "the failure listing gave:
$got
instead of:
$exp"
printf '%s\n' "$got" | grep -q 'models/gone.lp: No such file' ||
	fail "the failure listing does not say why models/gone.lp was not solved: $got"
[ "$(printf '%s\n' "$got" | grep -c ': no exit status')" -eq 0 ] ||
	fail "models without a status: $got"
