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
FAULTS

# And without a fault, no finding.
sh "$replay" "$dxdy" "$tmp/transport.lp" "$tmp/cut.lp" >"$tmp/out" 2>&1 || {
	cat "$tmp/out" >&2
	fail "findings on dxdy as it is"
}
