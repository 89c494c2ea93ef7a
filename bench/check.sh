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
#	bench/check.sh BUILD_DIR [COUNT [LABEL=DXDY...]]
#
# COUNT models of each kind (300 unless given, seeds 1 to COUNT), from
# dxdy-gen (bench/gen.cpp): bigm, transport models with a big-M penalty
# from 1e4 to 1e12 on unmet demand; hub-capped and hub-uncapped, 2 to 5
# suppliers to one hub at costs 1 + delta, the dearer named first, with a
# penalty from 1e4 to 1e9, each route capped at or above the demand or
# not at all; plain, small models without a large cost range; and models
# in other units: tiny-costs (unit costs 1e-9 to 1e-6, volumes 1e5 to
# 1e9), cost-delta (routes whose costs differ by 1e-8 to 1.5e-7),
# tiny-rows (constraint coefficients 1e-9 to 1e-5) and huge-bounds
# (missing bounds written as 1e6 to 1e16). The reference optimum is
# GLPK's exact simplex from the start, its objective recomputed in
# rational arithmetic (dxdy-check-measure, bench/check_measure.cpp).
# Each DXDY (BUILD_DIR/dxdy, labelled dxdy, unless given) runs on each
# model in a directory of its own, BUILD_DIR/bench/check/LABEL/KIND/SEED,
# and GLPK's read and default solve alone (dxdy-floor) in
# BUILD_DIR/bench/check/floor/KIND/SEED, each by dxdy-run-one, which
# keeps the CPU time. Runs are kept until the program or the generator
# changes. The table goes to standard output and to bench/check.md; each
# model's line to BUILD_DIR/bench/check/LABEL/KIND.tsv. bench/finish.sh
# times the finish on large models. A run takes a few minutes a label.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: bench/check.sh BUILD_DIR [COUNT [LABEL=DXDY...]]"
build=$(cd "${1:?$usage}" && pwd)
count=${2:-300}
shift $(($# < 2 ? $# : 2))
gen=$build/bench/dxdy-gen
measure=$build/bench/dxdy-check-measure
run=$build/bench/dxdy-run-one
floor=$build/bench/dxdy-floor
dir=$build/bench/check
labels=() binaries=()
for arg in "${@:-dxdy=$build/dxdy}"; do
	labels+=("${arg%%=*}")
	binaries+=("$(cd "$(dirname "${arg#*=}")" && pwd)/$(basename "${arg#*=}")")
done
mkdir -p "$dir"

kinds="bigm hub-capped hub-uncapped plain tiny-costs cost-delta tiny-rows huge-bounds"
# What GLPK does on each model: made once, and again when the generator
# or the measure changes. The models stay in models/KIND/SEED.lp
# (bench/same.sh runs them too); the floor, GLPK's read and default solve
# alone (dxdy-floor), runs on each in floor/KIND/SEED.
for kind in $kinds; do
	tsv=$dir/$kind.measure.tsv
	[ -s "$tsv" ] && [ "$tsv" -nt "$gen" ] && [ "$tsv" -nt "$measure" ] &&
		[ "$(wc -l <"$tsv")" -eq "$count" ] && continue
	echo "== $kind: $count models, measured"
	mkdir -p "$dir/models/$kind" "$dir/floor/$kind"
	: >"$tsv.tmp"
	for ((seed = 1; seed <= count; seed++)); do
		lp=$dir/models/$kind/$seed.lp
		"$gen" "$kind" "$seed" >"$lp"
		line=$("$measure" "$lp")
		"$run" -t 60 "$dir/floor/$kind/$seed" "$lp" "$floor"
		printf '%s\t%s\t%s\n' "$seed" "$line" "$(cat "$dir/floor/$kind/$seed/cpu")" >>"$tsv.tmp"
	done
	mv "$tsv.tmp" "$tsv"
done

# Each dxdy on each model, in LABEL/KIND/SEED, made again when the
# binary or the models change: its status, obj.txt and CPU time.
for i in "${!labels[@]}"; do
	label=${labels[$i]} dxdy=${binaries[$i]}
	for kind in $kinds; do
		tsv=$dir/$label/$kind.tsv
		[ -s "$tsv" ] && [ "$tsv" -nt "$dxdy" ] && [ "$tsv" -nt "$dir/$kind.measure.tsv" ] && continue
		echo "== $kind: $count models, $label"
		mkdir -p "$dir/$label/$kind"
		: >"$tsv.tmp"
		for ((seed = 1; seed <= count; seed++)); do
			out=$dir/$label/$kind/$seed
			rm -rf "$out"
			"$run" -t 60 "$out" "$dir/models/$kind/$seed.lp" "$dxdy"
			printf '%s\t%s\t%s\n' "$(cat "$out/status")" "$(cat "$out/obj.txt" 2>/dev/null || echo none)" \
				"$(cat "$out/cpu")" >>"$tsv.tmp"
		done
		# Each model's measure and this run side by side.
		paste "$dir/$kind.measure.tsv" "$tsv.tmp" >"$tsv"
		rm "$tsv.tmp"
	done
done

# Fields of LABEL/KIND.tsv: 1 seed, then dxdy-check-measure's 27 (2 status,
# 3-6 glp_check_kkt's relative errors: primal equalities, primal bounds,
# dual equalities, dual bounds; 7-8 the largest reduced cost of the wrong
# sign, in all and over its terms; 9 verdict; 10-11 the default solve's
# iterations and seconds; 12-17 the exact solve from its basis as dxdy
# ran it before the finish: ran, iterations, seconds, return code,
# status, reached the reference; 18-21 the finish: iterations, seconds,
# return code, status; 22-26 the confirmation: steps, seconds, return
# code, status, reached the reference; 27 cost range; 28 the reference
# objective as dxdy writes it, exact), 29 the floor's CPU seconds, 30
# dxdy's exit status, 31 its obj.txt, 32 its CPU seconds.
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
		", dual equalities " g(m[5]) ", dual bounds (GLPK) " g(m[6]) \
		", reduced costs of the wrong sign " g(m[7]) " in all and " g(m[8]) " of their terms" }
	# What the check did before: the worst of the four above 1e-3.
	function old_fails() { return max(max($3, $4), max($5, $6)) > 1e-3 }
	function new_fails() { return max(max($3, $4), $5) > 1e-3 || $7 > 1e-5 || $8 > 1.5e-7 }
	{
		n++
		if ($2 != "opt") other++
		else if ($9 == "right") {
			right++
			for (c = 3; c <= 8; c++) rmax[c] = max(rmax[c], $c)
			if (new_fails()) { right_fails++; if (!old_fails()) right_new++ }
		} else {
			wrong++
			for (c = 3; c <= 8; c++) { wmin[c] = wrong == 1 ? $c : ($c < wmin[c] ? $c : wmin[c]); wmax[c] = max(wmax[c], $c) }
			if (!new_fails()) wrong_passes++
			if (!new_fails() && $27 <= 1e9) wrong_unsent++
			if (!old_fails() && $27 <= 1e9) wrong_old_unsent++
		}
		if ($2 == "opt" && (new_fails() || $27 > 1e9)) {
			k = ++sent
			fi[k] = $18; ft[k] = $19 + $23; cs[k] = $22; dt[k] = $11
			if ($22 == 0 && $20 == 0 && $21 == "opt") confirmed++
			if ($26 == 1) reached++
			rf[k] = ($11 + $19 + $23) / max($11, 1e-6)
		}
		if ($12 == 1) { e = ++exact; ei[e] = $13; rt[e] = ($11 + $14) / max($11, 1e-6) }
	}
	END {
		printf "### %s: %d models\n\n", kind, n
		printf "- GLPK'"'"'s default simplex: %d optimal, %d of them right and %d wrong; %d not optimal (which the check leaves alone).\n",
			right + wrong, right, wrong, other
		printf "- Largest on right answers: %s.\n", errors(rmax)
		if (wrong) {
			printf "- On wrong answers, largest: %s.\n", errors(wmax)
			printf "- On wrong answers, least: %s.\n", errors(wmin)
		}
		printf "- The check (1e-3; reduced costs 1e-5, or 1.5e-7 of their terms) fails %d right answers (%d that the check of 1e-3 alone passed) and passes %d wrong ones; the cost range (over 1e9) sends on %d of those. Before, with 1e-3 alone, %d wrong answers went through.\n",
			right_fails + 0, right_new + 0, wrong_passes + 0, wrong_passes - wrong_unsent, wrong_old_unsent + 0
		printf "- Sent on to the finish: %d; the finish took median %s iterations, most %s; confirmed with no exact step: %d; ending at the reference optimum: %d. Default solve, finish and confirmation over the default solve alone (CPU time): median %.1f.\n",
			sent + 0, median(fi, sent), sent ? maxof(fi, sent) : 0, confirmed + 0, reached + 0, median(rf, sent)
		if (exact)
			printf "- The exact solve from the default solve'"'"'s basis, as before the finish, on %d: iterations median %s, most %s; default solve and exact solve over the default solve alone: median %.1f.\n",
				exact, median(ei, exact), maxof(ei, exact), median(rt, exact)
	}
	function maxof(a, k,   i, m) { m = a[1]; for (i = 2; i <= k; i++) m = max(m, a[i]); return m }' "$dir/${labels[0]}/$1.tsv"
	for label in "${labels[@]}"; do
		awk -F '\t' -v label="$label" '
		{ if ($30 == 0) { zero++; if ($31 == $28) zero_ref++ } else status[$30]++ }
		END {
			printf "- dxdy (%s): exit status 0 on %d, of which %d with the reference optimum in obj.txt", label, zero, zero_ref
			for (s in status) printf "; status %s on %d", s, status[s]
			printf ".\n"
		}' "$dir/$label/$1.tsv"
	done
}

# One line of the table of families for KIND and LABEL: with the
# reference optimal, right (status 0, its optimum in obj.txt), wrong
# (status 0, another), status 2 and others; without, status 0 and not;
# and dxdy's CPU time over the floor's.
family() {
	awk -F '\t' -v kind="$1" -v label="$2" '
	function median(a, k,   i, j, t) {
		for (i = 2; i <= k; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
		return k == 0 ? 0 : (k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2)
	}
	{
		n++
		if ($28 != "none") {
			opt++
			if ($30 == "0" && $31 == $28) right++
			else if ($30 == "0") wrong++
			else if ($30 == "2") two++
			else other++
			if ($9 == "wrong") glpk_wrong++
			else if ($2 != "opt") glpk_none++
		} else if ($30 == "0") none_zero++
		r[n] = $32 / ($29 > 0 ? $29 : 1e-6); if (r[n] > m) m = r[n]
	}
	END {
		printf "| %s | %s | %d | %d | %d | %d | %d | %d | %d | %d | %d | %.2f | %.2f |\n", kind, label, n, opt,
			glpk_wrong, glpk_none, right, wrong, two, other, none_zero, median(r, n), m
	}' "$dir/$2/$1.tsv"
}

{
	echo "# The optimality check over generated models"
	echo
	echo "Written by \`bench/check.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), bench/ at $(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown), dxdy: ${*:-dxdy=$build/dxdy}; GLPK $(dpkg-query -W -f='${Version}' libglpk40 2>/dev/null || echo unknown)."
	echo
	echo "## The families"
	echo
	echo "Each dxdy on each model, in a directory of its own (dxdy-run-one). The reference is GLPK's exact simplex from the start, its objective recomputed in rational arithmetic from its optimal basis (GLPK sums it in double precision from rounded values) and written as dxdy writes one: \"%f\" of the nearest float. Right: status 0 and that in obj.txt; wrong: status 0 and anything else. GLPK wrong: its default solve ended optimal, off the reference by over 1e-9 relative (or in the part from costs below 1e4); GLPK none: its default solve ended without an optimum where the reference has one. CPU: dxdy's whole run over GLPK's read and default solve alone (dxdy-floor), user and system time from wait4, both a whole process (a few milliseconds of it starting up)."
	echo
	echo "| family | dxdy | models | with an optimum | GLPK wrong | GLPK none | right | wrong | status 2 with an optimum | other status with an optimum | status 0 without one | CPU over the floor, median | max |"
	echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
	for kind in $kinds; do
		for label in "${labels[@]}"; do
			family "$kind" "$label"
		done
	done
	echo
	echo "## What the check sees, family by family"
	echo
	echo "Right: the objective is the reference's (GLPK's exact simplex from the start) within 1e-9 relative, and so is its part from coefficients below 1e4; wrong: it is not, or the reference is not optimal. Relative errors are glp_check_kkt's (its dual bound error is a reduced cost, not divided, and skips rows and columns with both bounds); reduced costs of the wrong sign are taken on every nonbasic row and column, in all and over the terms they are the sum of (for a column 1 + |cost| + the sum of |a[i,j] y[i]|; for a row 1). The finish runs where the check fails or the costs span over 1e9: GLPK's simplex from the default solve's basis with tol_dj 1e-12, then its exact simplex from there, each bounded by 1000 + 10 iterations a row. Times are CPU time on a shared machine."
	for kind in $kinds; do
		echo
		summary "$kind"
	done
} >"$root/bench/check.md.tmp"
mv "$root/bench/check.md.tmp" "$root/bench/check.md"
cat "$root/bench/check.md"
