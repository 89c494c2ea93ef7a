#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# What dxdy's optimality check sees over many generated models: the
# largest relative error of each optimality condition on GLPK's right and
# on its wrong answers, how often the exact solve runs, what it costs
# beside the default solve, and whether dxdy then writes the optimum.
# A change of the check's threshold or of the exact solve's bound is to
# be decided from this.
#
#	bench/check.sh BUILD_DIR [COUNT]
#
# COUNT models of each kind (300 unless given): dxdy-gen bigm, transport
# models with a big-M penalty from 1e4 to 1e12 on unmet demand, and
# dxdy-gen plain, small models without a large cost range (bench/gen.cpp).
# The reference optimum is GLPK's exact simplex from the start
# (dxdy-check-measure, bench/check_measure.cpp). The table goes to
# standard output and to bench/check.md; each model's line to
# BUILD_DIR/bench/check/KIND.tsv. Then three 150 by 150 big-M models
# (dxdy-gen bigm-large), too large for an exact reference, give the exact
# solve's iterations and time beside the default solve's: what its bound
# must leave room for. A run takes a few minutes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/check.sh BUILD_DIR [COUNT]}" && pwd)
count=${2:-300}
gen=$build/bench/dxdy-gen
measure=$build/bench/dxdy-check-measure
dxdy=$build/dxdy
dir=$build/bench/check
mkdir -p "$dir/work"

for kind in bigm plain; do
	echo "== $kind: $count models"
	: >"$dir/$kind.tsv"
	for ((seed = 1; seed <= count; seed++)); do
		lp=$dir/model.lp
		"$gen" "$kind" "$seed" >"$lp"
		line=$("$measure" "$lp")
		status=0
		(cd "$dir/work" && "$dxdy" <"$lp" >/dev/null 2>&1) || status=$?
		obj=$(cat "$dir/work/obj.txt" 2>/dev/null || echo none)
		printf '%s\t%s\t%s\t%s\n' "$seed" "$line" "$status" "$obj" >>"$dir/$kind.tsv"
	done
done

echo "== bigm-large: 3 models"
: >"$dir/bigm-large.tsv"
for seed in 1 2 3; do
	lp=$dir/model.lp
	"$gen" bigm-large "$seed" >"$lp"
	printf '%s\t%s\n' "$seed" "$("$measure" -n "$lp")" >>"$dir/bigm-large.tsv"
done

# Fields of KIND.tsv: 1 seed, 2 status, 3-6 relative errors (primal
# equalities, primal bounds, dual equalities, dual bounds), 7 verdict,
# 8 iterations, 9 seconds, 10 exact ran, 11 its iterations, 12 seconds,
# 13 return code, 14 status, 15 the reference optimum or not, 16 the
# reference's objective as dxdy writes it, 17 dxdy's exit status, 18 its
# obj.txt.
summary() {
	awk -F '\t' -v kind="$1" '
	function max(a, b) { return b > a ? b : a }
	function g(x) { return sprintf("%.2g", x) }
	function median(a, k,   i, j, t) {
		for (i = 2; i <= k; i++) {
			t = a[i]
			for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]
			a[j + 1] = t
		}
		return k == 0 ? 0 : (k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2)
	}
	function errors(m) { return "primal equalities " g(m[3]) ", primal bounds " g(m[4]) \
		", dual equalities " g(m[5]) ", dual bounds " g(m[6]) }
	{
		n++
		w = 0
		for (c = 3; c <= 6; c++) w = max(w, $c)
		if ($2 != "opt") other++
		else if ($7 == "right") {
			right++
			for (c = 3; c <= 6; c++) rmax[c] = max(rmax[c], $c)
			if (w > worst_right) { next_right = worst_right; worst_right = w }
			else next_right = max(next_right, w)
		} else {
			wrong++
			for (c = 3; c <= 6; c++) wmax[c] = max(wmax[c], $c)
			least_wrong = wrong == 1 || w < least_wrong ? w : least_wrong
		}
		if ($10 == 1) {
			k = ++exact
			if ($7 == "right") false_alarm++
			if ($15 == 1) reached++
			ei[k] = $11; di[k] = $8; et[k] = $12; dt[k] = $9
			ri[k] = $11 / max($8, 1); rt[k] = $12 / max($9, 1e-6)
			ei_max = max(ei_max, $11); di_max = max(di_max, $8)
			et_max = max(et_max, $12); dt_max = max(dt_max, $9)
			ri_max = max(ri_max, ri[k]); rt_max = max(rt_max, rt[k])
		}
		if ($17 == 0) { zero++; if ($18 == $16) zero_ref++ }
		else status[$17]++
	}
	END {
		printf "### %s: %d models\n\n", kind, n
		printf "- GLPK'"'"'s default simplex: %d optimal, %d of them right and %d wrong; %d not optimal (which the check leaves alone).\n",
			right + wrong, right, wrong, other
		printf "- Largest relative error on right answers: %s; the worst of a right answer: %s, the next worst: %s.\n",
			errors(rmax), g(worst_right), g(next_right)
		if (wrong)
			printf "- On wrong answers: %s; the least worst error of a wrong answer: %s.\n",
				errors(wmax), g(least_wrong)
		printf "- Exact solves: %d (%d on right answers), %d ending at the reference optimum.\n",
			exact, false_alarm, reached
		if (exact) {
			printf "- Their iterations: median %s, most %d; the default solve'"'"'s on the same models: median %s, most %d; ratio median %.2f, most %.2f.\n",
				median(ei, exact), ei_max, median(di, exact), di_max, median(ri, exact), ri_max
			printf "- Their time: median %.2f ms, most %.2f ms; the default solve'"'"'s: median %.2f ms, most %.2f ms; ratio median %.1f, most %.1f.\n",
				1e3 * median(et, exact), 1e3 * et_max, 1e3 * median(dt, exact), 1e3 * dt_max,
				median(rt, exact), rt_max
		}
		printf "- dxdy: exit status 0 on %d, of which %d with the reference optimum in obj.txt", zero, zero_ref
		for (s in status) printf "; status %s on %d", s, status[s]
		printf ".\n"
	}' "$dir/$1.tsv"
}

{
	echo "# The optimality check over generated models"
	echo
	echo "Written by \`bench/check.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), dxdy at $(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown); GLPK $(dpkg-query -W -f='${Version}' libglpk40 2>/dev/null || echo unknown)."
	echo
	echo "Right: the objective is the reference's (GLPK's exact simplex from the start) within 1e-9 relative, and so is its part from coefficients below 1e4; wrong: it is not, or the reference is not optimal. Relative errors are glp_check_kkt's. An exact solve runs where the worst of the four exceeds 1e-3, from the default solve's basis, bounded by 1000 + 10 iterations a row. Times are wall clock on a shared machine."
	echo
	summary bigm
	echo
	summary plain
	echo
	echo "### bigm-large: 150 by 150, M = 1e12 (300 rows, 22650 columns)"
	echo
	awk -F '\t' '{
		printf "- Seed %d: the default solve, %d iterations in %.2f s; worst relative error %s; ", $1, $8, $9,
			($3 > $4 ? ($3 > $5 ? ($3 > $6 ? $3 : $6) : ($5 > $6 ? $5 : $6)) : ($4 > $5 ? ($4 > $6 ? $4 : $6) : ($5 > $6 ? $5 : $6)))
		if ($10 == 1)
			printf "the exact solve, %d iterations (bound %d) in %.2f s, %.1f times the default solve'"'"'s, ending %s.\n",
				$11, 1000 + 10 * 300, $12, $12 / $9, $14 == "opt" ? "optimal" : "with status " $14 " (return code " $13 ")"
		else
			printf "no exact solve.\n"
	}' "$dir/bigm-large.tsv"
} >"$root/bench/check.md.tmp"
mv "$root/bench/check.md.tmp" "$root/bench/check.md"
cat "$root/bench/check.md"
