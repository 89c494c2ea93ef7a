#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The replay's oracles see the faults that they are there for: dxdy behind
# wrappers that each add one fault, replayed on a model and on a text cut
# short, must each give a finding of the oracle named.
#	replay_check.sh REPLAY DXDY EXAMPLES_DIR
set -eu
replay=$1 dxdy=$2 examples=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
	echo "replay_check: $*" >&2
	exit 1
}
printf 'minimize\nobj: dx_CUT_001\nsubject to\nc: dx_CUT_001 >= 1\nen' >"$tmp/cut.lp"
cp "$examples/transport.lp" "$tmp/transport.lp"

# ORACLE|FAULT: a shell script that runs dxdy as "$dxdy" and adds FAULT.
while IFS='|' read -r oracle fault; do
	printf '#!/bin/sh\ndxdy=%s\n%s\n' "$dxdy" "$fault" >"$tmp/dxdy"
	chmod +x "$tmp/dxdy"
	if sh "$replay" "$tmp/dxdy" "$tmp/transport.lp" "$tmp/cut.lp" >"$tmp/out" 2>&1; then
		fail "no finding for: $fault"
	fi
	grep -q ": $oracle: " "$tmp/out" || {
		cat "$tmp/out" >&2
		fail "no $oracle finding for: $fault"
	}
done <<'FAULTS'
contract|"$dxdy"; exit 3
contract|"$dxdy"; exit 86
contract|"$dxdy"; kill -SEGV $$
contract|"$dxdy"; s=$?; touch stray; exit $s
contract|"$dxdy"; s=$?; [ $s -ne 1 ] || echo 'dxdy: and more' >&2; exit $s
contract|"$dxdy"; s=$?; [ $s -ne 1 ] || echo changed >dxf.txt; exit $s
contract|"$dxdy"; s=$?; [ $s -ne 0 ] || echo 5284.000000 >>obj.txt; exit $s
contract|"$dxdy"; s=$?; [ $s -ne 0 ] || rm dyf.txt; exit $s
contract|{ cat; echo d; } | "$dxdy"
differential|"$dxdy"; s=$?; [ $s -ne 0 ] || echo 5283.000000 >obj.txt; exit $s
differential|"$dxdy"; s=$?; [ $s -ne 0 ] && exit $s; exit 2
exact|"$dxdy"; s=$?; [ $s -ne 0 ] || { echo 5283.000000 >obj.txt; echo "dxdy: GLPK's optimum failed its optimality check (dual bound error 1 at x); finished with a tight tolerance and confirmed in exact arithmetic" >&2; }; exit $s
exact|"$dxdy"; s=$?; [ $s -ne 0 ] && exit $s; echo "dxdy: GLPK's optimum failed its optimality check (dual bound error 1 at x); solved again in exact arithmetic: the problem has no feasible solution" >&2; exit 2
FAULTS

# dxdy as it may finish where GLPK's default solve finds no optimum: GLPK
# calls this model infeasible, and only the exact simplex finds its
# optimum, about 1e12. Whatever dxdy does on it, the wrapper says it did
# what the row says. ORACLE|STATUS|OBJECTIVE|WHAT IT SAYS, where ORACLE
# is the finding's, or "none" for a run that must give none.
printf 'minimize\nobj: x\nsubject to\nc: 1e-12 x >= 1\nend\n' >"$tmp/tiny.lp"
finish="GLPK's default solve found no feasible solution; solved again in exact arithmetic"
while IFS='|' read -r oracle status objective message; do
	printf '#!/bin/sh\n"%s" 2>/dev/null\necho %s >obj.txt\n' "$dxdy" "$objective" >"$tmp/dxdy"
	[ -z "$message" ] || printf 'echo "dxdy: %s" >&2\n' "$message" >>"$tmp/dxdy"
	printf 'exit %s\n' "$status" >>"$tmp/dxdy"
	chmod +x "$tmp/dxdy"
	if sh "$replay" "$tmp/dxdy" "$tmp/tiny.lp" >"$tmp/out" 2>&1; then
		[ "$oracle" = none ] || fail "no finding for status $status, $objective, \"$message\""
	elif [ "$oracle" = none ]; then
		cat "$tmp/out" >&2
		fail "a finding for status $status, $objective, \"$message\""
	else
		grep -q ": $oracle: " "$tmp/out" || {
			cat "$tmp/out" >&2
			fail "no $oracle finding for status $status, $objective, \"$message\""
		}
	fi
done <<FINISHES
none|0|999999999880.877197|$finish
exact|0|1.000000|$finish
differential|0|999999999880.877197|
none|2|0.000000|no optimal solution: the problem has no feasible solution
exact|2|0.000000|$finish: the problem has no feasible solution
FINISHES

# And without a fault, no finding.
sh "$replay" "$dxdy" "$tmp/transport.lp" "$tmp/cut.lp" >"$tmp/out" 2>&1 || {
	cat "$tmp/out" >&2
	fail "findings on dxdy as it is"
}
