#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Runs the README's batch recipes as they stand there (the code blocks
# marked "<!-- batch: NAME -->"), on the examples, an infeasible model and
# an unreadable one, and checks the failures they report and the results.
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
block solve
block loop
block parallel

mkdir "$tmp/work" "$tmp/work/models"
cp "$examples"/*.lp "$tmp/work/models/"
printf 'minimize\nobj: dx_AAA_BBB\nsubject to\nc1: dx_AAA_BBB >= 5\nc2: dx_AAA_BBB <= 3\nend\n' \
	>"$tmp/work/models/infeasible.lp"
printf 'minimize\nobj: dx_AAA_BBB +\nend\n' >"$tmp/work/models/broken.lp"
expected="models/broken.lp: exit status 1
models/infeasible.lp: exit status 2"

# recipe NAME BLOCK...: run the blocks in one bash, from a clean directory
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
	[ "$(cat "$tmp/work/runs/transport/obj.txt")" = 5284.000000 ] ||
		fail "$name: runs/transport/obj.txt is not the optimum"
	grep -q 'cut short\|no model read' "$tmp/work/runs/broken/dxdy.err" ||
		fail "$name: runs/broken/dxdy.err does not say why"
}
recipe "the plain loop" "$tmp/solve.sh" "$tmp/loop.sh"
recipe "GNU parallel" "$tmp/solve.sh" "$tmp/parallel.sh"
