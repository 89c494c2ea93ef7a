#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Runs the README's batch recipes as they stand there (the code blocks
# marked "<!-- batch: NAME -->"), on the examples, an infeasible model and
# an unreadable one, and checks the failures they report and the results.
# The Slurm script is run as Slurm would run it, once for each task of
# arrays of several sizes, with the task's number and the array's size set
# by hand: together the tasks must solve each line of the list exactly
# once, and report as the plain loop does.
#	readme_batch_check.sh README DXDY_DIR EXAMPLES_DIR
set -eu
readme=$1 bin=$(cd "$2" && pwd) examples=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
	echo "readme_batch_check: $*" >&2
	exit 1
}
command -v parallel >/dev/null || fail "no GNU parallel (Debian package parallel)"

block() { # the code block below the marker "<!-- batch: $1 -->"
	awk -v marker="<!-- batch: $1 -->" '
		$0 == marker { found = 1; next }
		found && /^```/ { if (inside) exit; inside = 1; next }
		inside { print }' "$readme" >"$tmp/$1.sh"
	[ -s "$tmp/$1.sh" ] || fail "no block marked 'batch: $1' in $readme"
}
for b in solve loop parallel failures slurm; do block $b; done

mkdir "$tmp/work" "$tmp/work/models"
cp "$examples"/*.lp "$tmp/work/models/"
for i in 1 2 3; do cp "$examples/transport.lp" "$tmp/work/models/transport$i.lp"; done
printf 'minimize\nobj: dx_AAA_BBB\nsubject to\nc1: dx_AAA_BBB >= 5\nc2: dx_AAA_BBB <= 3\nend\n' \
	>"$tmp/work/models/infeasible.lp"
printf 'minimize\nobj: dx_AAA_BBB +\nend\n' >"$tmp/work/models/broken.lp"
expected="models/broken.lp: exit status 1
models/infeasible.lp: exit status 2"

# check NAME: the results in runs/ are those of the models
check() {
	for m in transport transport1 transport2 transport3; do
		[ "$(cat "$tmp/work/runs/$m/obj.txt")" = 5284.000000 ] ||
			fail "$1: runs/$m/obj.txt is not the optimum"
	done
	[ "$(cat "$tmp/work/runs/production/obj.txt")" = 90623.000000 ] ||
		fail "$1: runs/production/obj.txt is not the optimum"
	grep -q 'cut short\|no model read' "$tmp/work/runs/broken/dxdy.err" ||
		fail "$1: runs/broken/dxdy.err does not say why"
}

# recipe NAME BLOCK...: run the blocks in one new bash, from a clean directory
recipe() {
	name=$1
	shift
	rm -rf "$tmp/work/runs" "$tmp/work/jobs.tsv"
	(cd "$tmp/work" && cat "$@" | PATH="$bin:$PATH" HOME="$tmp" bash) \
		>"$tmp/out" 2>"$tmp/err" || true
	got=$(sort "$tmp/out")
	[ "$got" = "$expected" ] ||
		fail "$name reported:
$got
$(cat "$tmp/err")
instead of:
$expected"
	check "$name"
}
recipe "the plain loop" "$tmp/solve.sh" "$tmp/loop.sh"
recipe "GNU parallel" "$tmp/parallel.sh" "$tmp/failures.sh"

# A job killed by a signal is logged with exit status 0; it is a failure
# all the same.
tab=$(printf '\t')
{
	echo "Seq${tab}Host${tab}Starttime${tab}JobRuntime${tab}Send${tab}Receive${tab}Exitval${tab}Signal${tab}Command"
	echo "1${tab}:${tab}0${tab}0.1${tab}0${tab}0${tab}0${tab}0${tab}solve models/a.lp"
	echo "2${tab}:${tab}0${tab}0.1${tab}0${tab}0${tab}0${tab}9${tab}solve models/b.lp"
	echo "3${tab}:${tab}0${tab}0.1${tab}0${tab}0${tab}127${tab}0${tab}solve models/c.lp"
} >"$tmp/work/jobs.tsv"
got=$(cd "$tmp/work" && sh "$tmp/failures.sh")
[ "$got" = "models/b.lp: killed by signal 9
models/c.lp: exit status 127" ] || fail "the failures line reported:
$got"

# slurm_array N: run every task of an array of N tasks, as Slurm would, in
# the submit directory; the tasks' output goes to slurm.out and the status
# of each task to statuses
slurm_array() {
	rm -rf "$tmp/work/runs" "$tmp/work/slurm.out" "$tmp/work/statuses"
	task=1
	while [ "$task" -le "$1" ]; do
		status=0
		(cd "$tmp/work" && PATH="$bin:$PATH" SLURM_ARRAY_TASK_ID=$task \
			SLURM_ARRAY_TASK_COUNT=$1 bash "$tmp/slurm.sh") \
			>>"$tmp/work/slurm.out" 2>&1 || status=$?
		echo "$task $status" >>"$tmp/work/statuses"
		task=$((task + 1))
	done
}
(cd "$tmp/work" && ls models/*.lp >models.txt)
lines=$(wc -l <"$tmp/work/models.txt")
all=$(sed 's/$/: exit status /' "$tmp/work/models.txt")
for n in 1 2 3 $((lines - 1)) "$lines"; do
	slurm_array "$n"
	# each line exactly once, with the loop's statuses
	got=$(sed 's/[0-9]*$//' "$tmp/work/slurm.out" | sort)
	[ "$got" = "$(printf '%s\n' "$all" | sort)" ] ||
		fail "$n Slurm tasks solved:
$got
instead of each of:
$all"
	got=$(grep -v ': exit status 0$' "$tmp/work/slurm.out" | sort)
	[ "$got" = "$expected" ] || fail "$n Slurm tasks reported:
$got
instead of:
$expected"
	check "$n Slurm tasks"
done
# With a task for each model, each task exits with its model's status.
got=$(awk '{ print $2 }' "$tmp/work/statuses" | sort)
[ "$got" = "$(sed 's/.*exit status //' "$tmp/work/slurm.out" | sort)" ] ||
	fail "the tasks' statuses $(cat "$tmp/work/statuses") are not their models'"

# A task past the end of the list, and a model file gone after the list
# was made: two different messages, both status 3.
rm "$tmp/work/models/transport2.lp"
slurm_array $((lines + 1))
grep -qx "task $((lines + 1)): no line $((lines + 1)) in models.txt, which has $lines lines" \
	"$tmp/work/slurm.out" || fail "no task past the end of the list: $(cat "$tmp/work/slurm.out")"
line=$(grep -n transport2 "$tmp/work/models.txt" | cut -d: -f1)
grep -qx "models/transport2.lp: no such model file (line $line of models.txt)" "$tmp/work/slurm.out" ||
	fail "no missing model file: $(cat "$tmp/work/slurm.out")"
[ "$(grep -c ' 3$' "$tmp/work/statuses")" = 2 ] ||
	fail "the two tasks without a model did not exit 3: $(cat "$tmp/work/statuses")"
