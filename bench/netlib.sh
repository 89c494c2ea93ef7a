#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The netlib LP models, as they are and in other units: what the
# optimality check sees on GLPK's default solve of each model as it is,
# and what dxdy writes for each model four ways, against its published
# optimum, with dxdy's CPU time. To bench/netlib.md.
#
#	bench/netlib.sh BUILD_DIR NETLIB_DIR [LABEL [DXDY]]
#
# NETLIB_DIR holds the models as MPS files, plain or gzipped. Debian ships
# them in a source package: `apt-get source coinor-dylp` leaves them in
# DyLP-*/Data/Netlib/. dxdy-netlib-scale (bench/netlib_scale.cpp) writes
# each as CPLEX LP text four ways, which dxdy reads: as it is; with every
# objective coefficient times 1e-6 (costs in millions); times 1e6; and
# with every row, its coefficients and both bounds, times 1e-6. One that
# GLPK's LP reader then refuses is listed as such.
#
# DXDY (BUILD_DIR/dxdy unless given) runs on each, in a directory of its
# own under BUILD_DIR/bench/netlib/LABEL/WAY/MODEL (LABEL "dxdy" unless
# given), by dxdy-run-one, which keeps its files, output, status and CPU
# time; a run is done again only when its program, model or bound
# changes. The model as it is runs first; the other ways are stopped at
# 11 times its CPU time and at least 2 seconds (at most NETLIB_MOST
# seconds, 600 unless set): past 10 times it misses its mark anyway. Each label's lines go to
# BUILD_DIR/bench/netlib/LABEL.tsv; bench/netlib.md then shows every
# label there is, "before" and "after" first. The published optima are
# in bench/netlib-optima.tsv. The largest models take minutes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: bench/netlib.sh BUILD_DIR NETLIB_DIR [LABEL [DXDY]]"
build=$(cd "${1:?$usage}" && pwd)
netlib=$(cd "${2:?$usage}" && pwd)
label=${3:-dxdy}
dxdy=${4:-$build/dxdy}
dxdy=$(cd "$(dirname "$dxdy")" && pwd)/$(basename "$dxdy")
scale=$build/bench/dxdy-netlib-scale
run=$build/bench/dxdy-run-one
optima=$root/bench/netlib-optima.tsv
dir=$build/bench/netlib
ways="as-is cost-1e-6 cost-1e6 rows-1e-6"
# The most CPU seconds a run in other units may take (NETLIB_MOST, 600
# unless given): a shared machine may need less.
most=${NETLIB_MOST:-600}
mkdir -p "$dir/mps" "$dir/work"

# The LP texts, made once, and again when the tool changes.
models=()
for f in "$netlib"/*.mps "$netlib"/*.mps.gz; do
	[ -e "$f" ] || continue
	[ -z "${NETLIB_REPORT_ONLY:-}" ] || break
	name=$(basename "$f" .gz)
	name=${name%.mps}
	models+=("$name")
	mps=$dir/mps/$name.mps
	[ -s "$mps" ] || case $f in *.gz) gzip -dc "$f" >"$mps" ;; *) cp "$f" "$mps" ;; esac
	for way in $ways; do
		mkdir -p "$dir/lp/$way"
		lp=$dir/lp/$way/$name.lp
		[ -s "$lp" ] && [ "$lp" -nt "$scale" ] && continue
		"$scale" "$way" "$mps" "$lp" 2>/dev/null || : >"$lp"
	done
done

# GLPK's default solve of each model as it is: the errors the check sees.
if [ ! -s "$dir/measure.tsv" ] || [ "$dir/measure.tsv" -ot "$build/bench/dxdy-check-measure" ]; then
	: >"$dir/measure.tsv.tmp"
	for name in "${models[@]}"; do
		line=$("$build/bench/dxdy-check-measure" -q "$dir/lp/as-is/$name.lp" 2>/dev/null) || line="unread"
		printf '%s\t%s\n' "$name" "$line" >>"$dir/measure.tsv.tmp"
	done
	mv "$dir/measure.tsv.tmp" "$dir/measure.tsv"
fi

# One run: way, model, status, obj.txt, CPU seconds, the CPU bound, the
# published optimum so transformed as dxdy would write it, standard error.
one() {
	local way=$1 name=$2 limit=$3 out=$dir/$label/$1/$2 pub expect obj err
	# A run is kept until its program or model changes, or it was
	# stopped at a lower bound.
	if ! { [ -s "$out/status" ] && [ "$out/status" -nt "$dxdy" ] &&
		[ "$out/status" -nt "$dir/lp/$way/$name.lp" ] &&
		{ ! grep -q signal "$out/status" || [ "$(cat "$out/limit")" -ge "$limit" ]; }; }; then
		rm -rf "$out" && mkdir -p "$(dirname "$out")"
		"$run" -t "$limit" "$out" "$dir/lp/$way/$name.lp" "$dxdy"
		echo "$limit" >"$out/limit"
	fi
	pub=$(awk -F '\t' -v n="$name" '$1 == n { print $2 }' "$optima")
	expect=$([ -n "$pub" ] && "$scale" -f "$way" "$pub" || echo none)
	obj=$(cat "$out/obj.txt" 2>/dev/null || echo none)
	err=$(head -c 300 "$out/stderr" | tr '\t\n|' '  /')
	printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$way" "$name" "$(cat "$out/status")" \
		"${obj:-empty}" "$(cat "$out/cpu")" "$limit" "${pub:-none}" "$expect" "$err" >>"$dir/$label.tsv.tmp"
}

# NETLIB_REPORT_ONLY=1: no runs, only bench/netlib.md from the lines
# there are (a cut-short run's LABEL.tsv.tmp becomes LABEL.tsv).
if [ -n "${NETLIB_REPORT_ONLY:-}" ]; then
	models=()
	[ -s "$dir/$label.tsv.tmp" ] && mv "$dir/$label.tsv.tmp" "$dir/$label.tsv"
fi
[ ${#models[@]} -eq 0 ] || : >"$dir/$label.tsv.tmp"
for name in "${models[@]}"; do
	one as-is "$name" 600
	asis=$(cat "$dir/$label/as-is/$name/cpu")
	limit=$(awk -v t="$asis" -v most="$most" 'BEGIN { l = int(11 * t) + 1; print (l < 2 ? 2 : l > most ? most : l) }')
	for way in cost-1e-6 cost-1e6 rows-1e-6; do
		one "$way" "$name" "$limit"
	done
done
[ ${#models[@]} -eq 0 ] || mv "$dir/$label.tsv.tmp" "$dir/$label.tsv"

labels=()
for l in before after; do [ -s "$dir/$l.tsv" ] && labels+=("$l"); done
for f in "$dir"/*.tsv; do
	l=$(basename "$f" .tsv)
	case $l in before | after | measure | netlib) continue ;; esac
	labels+=("$l")
done

# Each label's lines with their verdicts: fields 1-9 as one() wrote them,
# then 10 right (within the published digits: half a unit of the last,
# times the factor, and the float's and "%f"'s rounding; or within the
# publisher's own relative tolerance where that is wider), 11 within that
# tolerance, 12 CPU over the model's as it is.
judged() {
	awk -F '\t' -v OFS='\t' '
	function abs(x) { return x < 0 ? -x : x }
	function ulp(x,   e) { x = abs(x); if (x == 0) return 0; e = int(log(x) / log(2)); if (2 ^ e > x) e--; return 2 ^ (e - 23) }
	function unit(s,   m, e, p) {
		e = 0; m = s
		if (match(s, /[eE]/)) { m = substr(s, 1, RSTART - 1); e = substr(s, RSTART + 1) + 0 }
		p = index(m, "."); return 10 ^ (e - (p ? length(m) - p : 0))
	}
	FNR == NR { if ($1 !~ /^#/ && NF >= 3) tol[$1] = $3; next }
	$1 == "as-is" { asis[$2] = $5 }
	{ line[++n] = $0; way[n] = $1; name[n] = $2 }
	END {
		for (k = 1; k <= n; k++) {
			$0 = line[k]
			f = $1 == "cost-1e-6" ? 1e-6 : $1 == "cost-1e6" ? 1e6 : 1
			right = within = 0
			if ($3 == "0" && $7 != "none" && $4 ~ /^-?[0-9]/) {
				target = $7 * f; slack = ulp(target) + 1e-6
				within = abs($4 - target) <= slack + tol[$2] * abs(target)
				right = within || abs($4 - target) <= slack + unit($7) / 2 * f
			}
			print $0, right, within, (asis[$2] > 0 ? $5 / asis[$2] : 0)
		}
	}' "$optima" "$1"
}

summary() { # summary LABEL
	judged "$dir/$1.tsv" | awk -F '\t' -v label="$1" '
	function median(a, k,   i, j, t) {
		for (i = 2; i <= k; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
		return k == 0 ? 0 : (k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2)
	}
	{
		w = $1; total[w]++
		if ($4 == "none" && $3 == "1" && $9 ~ /no model read/) { unread[w]++; next }
		read[w]++; cpu[w] += $5
		if ($10) right[w]++
		else if ($3 == "0") wrong[w]++
		else if ($3 ~ /signal/) stopped[w]++
		else other[w] = other[w] + 1
		if ($3 == "2") two[w]++
		r[w, ++nr[w]] = $12
		if ($12 > 10 || $3 ~ /signal/) over[w]++
		if ($11 && !$10) loose[w]++
	}
	END {
		split("as-is cost-1e-6 cost-1e6 rows-1e-6", ws, " ")
		printf "| %s | models read | right | wrong (status 0) | status 2 | stopped at the CPU bound | CPU over the model as it is: median | max | over 10x | CPU in all |\n", label
		printf "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n"
		for (i = 1; i <= 4; i++) {
			w = ws[i]; k = nr[w]; m = 0
			for (j = 1; j <= k; j++) { a[j] = r[w, j]; if (a[j] > m) m = a[j] }
			printf "| %s | %d | %d | %d | %d | %d | %.2f | %.2f | %d | %.1f s |\n", w, read[w], right[w], wrong[w],
				two[w], stopped[w], median(a, k), m, over[w], cpu[w]
		}
	}'
}

detail() { # detail LABEL WAY: the models that miss a mark, or all with "all"
	judged "$dir/$1.tsv" | awk -F '\t' -v way="$2" -v all="${3:-}" '
	$1 == way && (all != "" || !$10 || $12 > 10) {
		if ($4 == "none" && $3 == "1" && $9 ~ /no model read/) next
		printf "| %s | %s | %s | %s | %s | %s | %.3f s | %.2f | %s |\n", $2, $3, $4, $8,
			$10 ? "yes" : "no", $11 ? "yes" : "no", $5, $12, $9
	}'
}

{
	echo "# The netlib models, as they are and in other units"
	echo
	echo "Written by \`bench/netlib.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), from bench/ at $(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown); GLPK $(dpkg-query -W -f='${Version}' libglpk40 2>/dev/null || echo unknown). Labels: ${labels[*]}."
	echo
	echo "## GLPK's default solve of each model as it is"
	echo
	echo "GLPK's default solve of each model's CPLEX LP text: glp_check_kkt's relative errors (its dual bound error is a reduced cost, not divided, and skips rows and columns with both bounds), and the largest reduced cost of the wrong sign on any nonbasic row or column, in all and over the terms it is the sum of (dxdy at 0238620 fails one over 1e-5, or over 1.5e-7 of its terms); then dxdy's exit status and standard error (label ${labels[0]:-none})."
	echo
	echo "| model | status | primal equalities | primal bounds | dual equalities | dual bounds (GLPK) | wrong sign, in all | of its terms | dxdy | standard error |"
	echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---|"
	awk -F '\t' 'FNR == NR { if ($1 == "as-is") { st[$2] = $3; er[$2] = $9 } next }
	{
		if ($2 == "unread") { printf "| %s | not read | | | | | | | %s | %s |\n", $1, st[$1], er[$1]; next }
		printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8, st[$1], er[$1]
	}' "$dir/${labels[0]}.tsv" "$dir/measure.tsv"
	echo
	awk -F '\t' '$2 == "opt" {
		n++
		for (c = 3; c <= 8; c++) if ($c > m[c]) { m[c] = $c; w[c] = $1 }
	} END {
		printf "Over the %d optima: largest primal equality error %s (%s), primal bound %s (%s), dual equality %s (%s), dual bound (GLPK) %s (%s), reduced cost of the wrong sign %s in all (%s) and %s of its terms (%s).\n",
			n, m[3], w[3], m[4], w[4], m[5], w[5], m[6], w[6], m[7], w[7], m[8], w[8]
	}' "$dir/measure.tsv"
	echo
	echo "## Four ways"
	echo
	echo "Each model as it is; with every objective coefficient (and the objective's constant) times 1e-6; times 1e6; and with every row's coefficients and bounds times 1e-6 (dxdy-netlib-scale). Right: status 0 and an obj.txt within the published optimum's digits, transformed the same way: half a unit of its last published digit (times the factor), or the publisher's own relative tolerance where that is wider (1e-4 to 1e-6 on finnis, ganges, nesm, perold, pilot87, scagr7, scrs8 and others, whose published digits GLPK's exact optimum does not reach), plus the rounding of a float and of \"%f\". The published optima (bench/netlib-optima.tsv) are from COIN-OR Osi's netlib test. CPU time is user and system, of the whole run, from wait4; the ratio is over the same dxdy's run of the model as it is. A run past 11 times that (at least 2 s, at most $most s) is stopped (\"stopped at the CPU bound\", status \"signal 24\")."
	for l in "${labels[@]}"; do
		echo
		echo "### $l"
		echo
		summary "$l"
		for way in $ways; do
			echo
			echo "$l, $way: every model that is not right or takes over 10 times its CPU time as it is."
			echo
			echo "| model | status | obj.txt | published, so written | right | within the published tolerance | CPU | over as is | standard error |"
			echo "|---|---|---:|---:|---|---|---:|---:|---|"
			detail "$l" "$way"
		done
	done
} >"$root/bench/netlib.md.tmp"
mv "$root/bench/netlib.md.tmp" "$root/bench/netlib.md"
cat "$root/bench/netlib.md"
