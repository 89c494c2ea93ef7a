#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Runs the batch recipes of docs/batch.md as they stand there (the code
# blocks marked "<!-- batch: NAME -->"), on the examples, an infeasible
# model, an unreadable one and a missing one, and checks the statuses they
# record, the failures they list and the results. The Slurm script in the
# examples is also run by hand, once for each task of arrays of several
# sizes, with the task's number and the array's size set as Slurm sets
# them: together the tasks must solve each line of the list exactly once.
# On a real Slurm it is run by readme_slurm_check.sh. The README's copies
# of recipes, marked the same way, must be the blocks tested here.
#	readme_batch_check.sh BATCH_MD DXDY_DIR EXAMPLES_DIR README
set -eu
recipes=$1 bin=$(cd "$2" && pwd) examples=$(cd "$3" && pwd) copies=$4
. "$(dirname "$0")/readme_blocks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
	echo "readme_batch_check: $*" >&2
	exit 1
}
command -v parallel >/dev/null || fail "no GNU parallel (Debian package parallel)"

block() { # the code block below the marker "<!-- batch: $1 -->"
	readme_block "$recipes" "$1" "$tmp/$1.sh" || fail "no block marked 'batch: $1' in $recipes"
}
for b in solve list loop parallel xargs failures; do block $b; done

# The Slurm script carries the solve function as it stands there.
awk '/^solve\(\)/, /^}$/' "$examples/solve-array.sh" >"$tmp/script-solve.sh"
cmp -s "$tmp/solve.sh" "$tmp/script-solve.sh" ||
	fail "the solve function of examples/solve-array.sh differs from that of $recipes"

# The README's copies are the recipes tested here, byte for byte.
copied=$(sed -n 's/^<!-- batch: \(.*\) -->$/\1/p' "$copies")
[ -n "$copied" ] || fail "no recipe marked 'batch: NAME' in $copies"
for b in $copied; do
	readme_block "$copies" "$b" "$tmp/copy.sh" || fail "no code below 'batch: $b' in $copies"
	readme_block "$recipes" "$b" "$tmp/tested.sh" || fail "$copies has a block 'batch: $b' that $recipes lacks"
	cmp -s "$tmp/copy.sh" "$tmp/tested.sh" || fail "the block 'batch: $b' of $copies differs from that of $recipes"
done

w=$tmp/work
mkdir "$w" "$w/models"
cp "$examples"/*.lp "$w/models/"
for i in 1 2 3; do cp "$examples/transport.lp" "$w/models/transport$i.lp"; done
printf 'minimize\nobj: dx_AAA_BBB\nsubject to\nc1: dx_AAA_BBB >= 5\nc2: dx_AAA_BBB <= 3\nend\n' \
	>"$w/models/infeasible.lp"
printf 'minimize\nobj: dx_AAA_BBB +\nend\n' >"$w/models/broken.lp"
# Listed, but gone by the time of the run.
ln -s nowhere.lp "$w/models/gone.lp"
expected="models/broken.lp: exit status 1
models/gone.lp: exit status 3
models/infeasible.lp: exit status 2"

# check NAME: the results in runs/ are those of the models
check() {
	for m in transport transport1 transport2 transport3; do
		[ "$(cat "$w/runs/$m/obj.txt")" = 5284.000000 ] ||
			fail "$1: runs/$m/obj.txt is not the optimum"
	done
	[ "$(cat "$w/runs/production/obj.txt")" = 90623.000000 ] ||
		fail "$1: runs/production/obj.txt is not the optimum"
	grep -q 'no model read' "$w/runs/broken/dxdy.err" ||
		fail "$1: runs/broken/dxdy.err does not say why"
	grep -q 'Simplex\|simplex' "$w/runs/infeasible/glpk.log" ||
		fail "$1: runs/infeasible/glpk.log holds no GLPK log"
}

# once NAME STATUS_FILE...: every model of the list has exactly one status
once() {
	name=$1
	shift
	got=$(cat "$@" | sed -n 's/: exit status [0-9]*$//p' | sort)
	[ "$got" = "$(sort "$w/models.txt")" ] || fail "$name recorded statuses for
$got
instead of one for each of
$(cat "$w/models.txt")"
}

# recipe NAME BLOCK...: run the blocks in one new bash, from a clean
# directory; what it prints is the failure listing
recipe() {
	name=$1
	shift
	rm -rf "$w/runs" "$w/jobs.tsv" "$w/statuses.txt" "$w/models.txt"
	(cd "$w" && cat "$@" | PATH="$bin:$PATH" HOME="$tmp" bash) \
		>"$tmp/out" 2>"$tmp/err" || true
	got=$(sort "$tmp/out")
	[ "$got" = "$expected" ] ||
		fail "$name listed:
$got
$(cat "$tmp/err")
instead of:
$expected"
	grep -q 'models/gone.lp: No such file' "$tmp/err" ||
		fail "$name did not say why models/gone.lp was not solved: $(cat "$tmp/err")"
	once "$name" "$w/statuses.txt"
	check "$name"
}
recipe "the plain loop" "$tmp/solve.sh" "$tmp/list.sh" "$tmp/loop.sh" "$tmp/failures.sh"
recipe "GNU parallel" "$tmp/solve.sh" "$tmp/list.sh" "$tmp/parallel.sh" "$tmp/failures.sh"
# parallel handed the models over in batches, not one job each.
jobs=$(($(wc -l <"$w/jobs.tsv") - 1))
[ "$jobs" -lt "$(wc -l <"$w/models.txt")" ] || fail "GNU parallel ran $jobs jobs, one a model"
recipe "xargs" "$tmp/solve.sh" "$tmp/list.sh" "$tmp/xargs.sh" "$tmp/failures.sh"

# The failure listing: a status other than 0, including a run killed by a
# signal; a line that is no status; and a model with no status at all,
# whose batch was stopped before its turn.
printf '%s\n' models/a.lp models/b.lp models/c.lp models/d.lp models/e.lp >"$w/models.txt"
printf '%s\n' 'models/a.lp: exit status 0' 'models/b.lp: exit status 137' \
	'solve: line 5: models/c.lp: Permission denied' 'models/c.lp: exit status 3' \
	'models/e.lp: exit status 2' >"$w/statuses.txt"
got=$(cd "$w" && bash "$tmp/failures.sh" | sort)
[ "$got" = "models/b.lp: exit status 137
models/c.lp: exit status 3
models/d.lp: no exit status
models/e.lp: exit status 2
solve: line 5: models/c.lp: Permission denied" ] || fail "the failure listing gave:
$got"

# slurm_array N: run every task of an array of N tasks, as Slurm would, in
# the submit directory; the tasks' output goes to slurm.out and the status
# of each task to statuses
slurm_array() {
	rm -rf "$w/runs" "$w/slurm.out" "$w/statuses"
	task=1
	while [ "$task" -le "$1" ]; do
		status=0
		(cd "$w" && PATH="$bin:$PATH" SLURM_ARRAY_TASK_ID=$task \
			SLURM_ARRAY_TASK_COUNT=$1 bash "$examples/solve-array.sh") \
			>>"$w/slurm.out" 2>&1 || status=$?
		echo "$task $status" >>"$w/statuses"
		task=$((task + 1))
	done
}
(cd "$w" && bash "$tmp/list.sh")
lines=$(wc -l <"$w/models.txt")
for n in 1 2 3 $((lines - 1)) "$lines"; do
	slurm_array "$n"
	once "$n Slurm tasks" "$w/slurm.out"
	got=$(grep ': exit status' "$w/slurm.out" | grep -v ': exit status 0$' | sort)
	[ "$got" = "$expected" ] || fail "$n Slurm tasks reported:
$got
instead of:
$expected"
	check "$n Slurm tasks"
done
# With a task for each model, each task exits with its model's status.
got=$(awk '{ print $2 }' "$w/statuses" | sort)
[ "$got" = "$(sed -n 's/.*: exit status //p' "$w/slurm.out" | sort)" ] ||
	fail "the tasks' statuses $(cat "$w/statuses") are not their models'"

# A task past the end of the list says so, and exits 3.
slurm_array $((lines + 1))
grep -qx "task $((lines + 1)): no line $((lines + 1)) in models.txt, which has $lines lines" \
	"$w/slurm.out" || fail "no task past the end of the list: $(cat "$w/slurm.out")"
[ "$(sed -n '$p' "$w/statuses")" = "$((lines + 1)) 3" ] ||
	fail "the task past the end of the list did not exit 3: $(cat "$w/statuses")"
