#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The finish on big-M transport models (dxdy-gen bigm-N: N by N, costs 1
# to 50, unmet demand at 1e12), whose default solve GLPK ends early: the
# default solve, the tight finish (GLPK's simplex again from its basis
# with tol_dj 1e-12) and the confirmation (GLPK's exact simplex from
# there), against the exact solve from the default solve's basis that
# dxdy ran before the finish; then the floor (GLPK's read and default
# solve alone, dxdy-floor) and dxdy's whole run. CPU time, user and
# system (the floor and dxdy: the median of three runs), which a busy
# machine disturbs less than wall time. A Markdown
# table on standard output.
#
#	bench/finish.sh BUILD_DIR [N...]	(N: 50 100 150 200 unless given)
set -euo pipefail

build=$(cd "${1:?usage: bench/finish.sh BUILD_DIR [N...]}" && pwd)
shift
sizes=("${@:-50 100 150 200}")
read -r -a sizes <<<"${sizes[*]}"
work=$build/bench/finish
mkdir -p "$work"

# CPU seconds, user and system, of PROGRAM < MODEL, run in the work
# directory: the median of three runs.
cpu() {
	local i
	for i in 1 2 3; do
		(cd "$work" && /usr/bin/time -f '%U %S' -o "$work/time.out" "$1" <"$2" >/dev/null 2>&1) || true
		awk '{ printf "%.3f\n", $1 + $2 }' "$work/time.out"
	done | sort -g | sed -n 2p
}

echo "| model | default solve | tight finish | confirmation | the three over the default solve | exact solve from its basis (before) | default and exact over the default solve | floor, CPU | dxdy, CPU | dxdy over the floor |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in "${sizes[@]}"; do
	lp=$work/bigm-$n.lp
	"$build/bench/dxdy-gen" "bigm-$n" 1 >"$lp"
	IFS=$'\t' read -r -a f <<<"$("$build/bench/dxdy-check-measure" -n "$lp")"
	floor=$(cpu "$build/bench/dxdy-floor" "$lp")
	dxdy=$(cpu "$build/dxdy" "$lp")
	# f: 8-9 default iterations and seconds; 10 exact ran, 11-12 its
	# iterations and seconds; 16-17 the finish's; 20-21 the
	# confirmation's steps and seconds (bench/check_measure.cpp).
	awk -v n="$n" -v di="${f[8]}" -v ds="${f[9]}" -v er="${f[10]}" -v ei="${f[11]}" \
		-v es="${f[12]}" -v fi="${f[16]}" -v fs="${f[17]}" -v ci="${f[20]}" -v cs="${f[21]}" \
		-v floor="$floor" -v dxdy="$dxdy" 'BEGIN {
		printf "| %d x %d | %d it, %.3f s | %d it, %.3f s | %d steps, %.3f s | **%.2f** | %s | %s | %.3f s | %.3f s | **%.2f** |\n",
			n, n, di, ds, fi, fs, ci, cs, (ds + fs + cs) / ds,
			er == 1 ? sprintf("%d it, %.2f s", ei, es) : "not run",
			er == 1 ? sprintf("%.1f", (ds + es) / ds) : "-",
			floor, dxdy, dxdy / floor }'
done
