#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Nothing that is right changes: two dxdy binaries, BEFORE and AFTER, over
# the netlib models as they are and every generated set in bench/, each
# run in a directory of its own; every model where BEFORE was right
# (status 0 and the reference's objective in obj.txt) and AFTER's dxf.txt,
# dyf.txt, obj.txt, standard output, standard error or status differ,
# and the CPU time of each over netlib as a whole. To standard output and
# bench/same.md.
#
#	bench/same.sh BUILD_DIR BEFORE AFTER
#
# (SAME_OWN=1: only the sets of its own; SAME_CUT=1: netlib models that
# bench/netlib.sh has not run for both are left out, and named.)
#
# The sets: the netlib models as bench/netlib.sh writes them
# (BUILD_DIR/bench/netlib/lp/as-is; run it first), right where obj.txt is
# within the published optimum's digits (bench/netlib-optima.tsv); the
# families of bench/check.sh (BUILD_DIR/bench/check/models; run it
# first), right where obj.txt is the exact optimum as written; and, with
# no reference, so that every difference is listed: bench/run.sh's wide,
# transport and tiny models, bench/batch.sh's small, infeasible, cut and
# large sets, and bench/finish.sh's bigm-N. Runs go to
# BUILD_DIR/bench/netlib/LABEL/as-is/MODEL,
# BUILD_DIR/bench/check/LABEL/KIND/SEED (LABEL before or after; the same
# directories that netlib.sh and check.sh use, so a run there is reused
# while it is newer than its program) and BUILD_DIR/bench/same/LABEL/SET/MODEL.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: bench/same.sh BUILD_DIR BEFORE AFTER"
build=$(cd "${1:?$usage}" && pwd)
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
before=$(abs "${2:?$usage}")
after=$(abs "${3:?$usage}")
gen=$build/bench/dxdy-gen
run=$build/bench/dxdy-run-one
scale=$build/bench/dxdy-netlib-scale
same=$build/bench/same
mkdir -p "$same/models"

# The sets without a reference, made once, and again when the generator
# changes: SET/NAME.lp.
make_set() { # make_set SET KIND FIRST LAST
	local i
	mkdir -p "$same/models/$1"
	for ((i = $3; i <= $4; i++)); do
		[ -s "$same/models/$1/$2-$i.lp" ] && [ "$same/models/$1/$2-$i.lp" -nt "$gen" ] && continue
		"$gen" "$2" "$i" >"$same/models/$1/$2-$i.lp"
	done
}
make_set run wide 1 1
make_set run transport 1 1
make_set run tiny 1 1
make_set small small 1 990
make_set small infeasible 1 4
make_set large transport 1 20
for n in 50 100 150 200; do make_set finish "bigm-$n" 1 1; done
make_set finish bigm-large 1 1
for i in 1 2 3; do
	[ -s "$same/models/small/cut-$i.lp" ] || "$gen" small "$((1000 + i))" | head -n 3 >"$same/models/small/cut-$i.lp"
done

# Runs PROGRAM on MODEL in OUT unless OUT holds a run newer than both.
one() { # one PROGRAM MODEL OUT
	[ -s "$3/status" ] && [ "$3/status" -nt "$1" ] && [ "$3/status" -nt "$2" ] && return
	rm -rf "$3" && mkdir -p "$(dirname "$3")"
	"$run" -t 600 "$3" "$2" "$1"
}

# Every model: SET, NAME, MODEL and the directory of each label's run,
# with the reference where there is one.
list() {
	local f name kind
	for f in "$same"/models/*/*.lp; do
		kind=$(basename "$(dirname "$f")")
		name=$(basename "$f" .lp)
		echo "$kind $name $f $same/LABEL/$kind/$name"
	done
	# SAME_OWN=1: only the sets above, while netlib.sh and check.sh
	# still run theirs.
	[ -z "${SAME_OWN:-}" ] || return 0
	for f in "$build"/bench/netlib/lp/as-is/*.lp; do
		[ -e "$f" ] || continue
		name=$(basename "$f" .lp)
		echo "netlib $name $f $build/bench/netlib/LABEL/as-is/$name"
	done
	for kind in bigm hub-capped hub-uncapped plain tiny-costs cost-delta tiny-rows huge-bounds; do
		for f in "$build"/bench/check/models/$kind/*.lp; do
			[ -e "$f" ] || continue
			name=$(basename "$f" .lp)
			echo "$kind $name $f $build/bench/check/LABEL/$kind/$name"
		done
	done
}

# The reference's objective as written, or "-" where there is none: the
# netlib models' published optima (with the published digits' slack, as
# netlib.sh judges them), the families' exact optima (dxdy-check-measure,
# in check.sh's KIND.measure.tsv).
refs=$same/references.tsv
{
	awk -F '\t' '$1 !~ /^#/ && NF >= 3 { print "netlib\t" $1 "\t" $2 }' "$root/bench/netlib-optima.tsv"
	for f in "$build"/bench/check/*.measure.tsv; do
		[ -e "$f" ] || continue
		awk -F '\t' -v kind="$(basename "$f" .measure.tsv)" '{ print kind "\t" $1 "\t" $28 }' "$f"
	done
} >"$refs"

: >"$same/lines.tsv"
: >"$same/left-out.txt"
list | while read -r set name model out; do
	# SAME_CUT=1: a netlib model that netlib.sh has not yet run for both
	# is left out (and counted), not run here.
	if [ -n "${SAME_CUT:-}" ] && [ "$set" = netlib ] &&
		! { [ -s "${out/LABEL/before}/status" ] && [ -s "${out/LABEL/after}/status" ]; }; then
		echo "$name" >>"$same/left-out.txt"
		continue
	fi
	one "$before" "$model" "${out/LABEL/before}"
	one "$after" "$model" "${out/LABEL/after}"
	b=${out/LABEL/before} a=${out/LABEL/after} differ=
	for f in dxf.txt dyf.txt obj.txt stdout stderr status; do
		if [ -e "$b/$f" ] || [ -e "$a/$f" ]; then
			cmp -s "$b/$f" "$a/$f" 2>/dev/null || differ="$differ $f"
		fi
	done
	printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$name" "$(cat "$b/status")" \
		"$(cat "$b/obj.txt" 2>/dev/null || echo none)" "$(cat "$a/status")" \
		"$(cat "$a/obj.txt" 2>/dev/null || echo none)" "$(cat "$b/cpu")" "$(cat "$a/cpu")" \
		"${differ# }" >>"$same/lines.tsv"
done

# Fields of lines.tsv: 1 set, 2 model, 3-4 before's status and obj.txt,
# 5-6 after's, 7-8 the CPU seconds of each, 9 the files that differ.
{
	echo "# Nothing that is right changes"
	echo
	echo "Written by \`bench/same.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), bench/ at $(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown): before $before, after $after."
	echo
	echo "Each model run by each dxdy in a directory of its own; its dxf.txt, dyf.txt, obj.txt, standard output, standard error and status compared byte for byte. Before right: status 0 and obj.txt the reference's (the netlib models: within the published optimum's digits; the families: the exact optimum as written). Sets without a reference (wide, transport, tiny, small, infeasible, cut, large, bigm-N) list every model that changed."
	echo
	awk -F '\t' '
	function abs(x) { return x < 0 ? -x : x }
	function ulp(x,   e) { x = abs(x); if (x == 0) return 0; e = int(log(x) / log(2)); if (2 ^ e > x) e--; return 2 ^ (e - 23) }
	function unit(s,   m, e, p) {
		e = 0; m = s
		if (match(s, /[eE]/)) { m = substr(s, 1, RSTART - 1); e = substr(s, RSTART + 1) + 0 }
		p = index(m, "."); return 10 ^ (e - (p ? length(m) - p : 0))
	}
	FNR == NR { ref[$1 "/" $2] = $3; next }
	{
		k = $1 "/" $2; n[$1]++
		if (!($1 in order)) { order[$1] = ++sets; name[sets] = $1 }
		known = k in ref && ref[k] != "none"
		if ($1 == "netlib" && known)
			right = $3 == "0" && $4 ~ /^-?[0-9]/ && abs($4 - ref[k]) <= ulp(ref[k]) + 1e-6 + unit(ref[k]) / 2
		else
			right = known && $3 == "0" && $4 == ref[k]
		if (right) r[$1]++
		if ($9 == "") next
		changed[$1]++
		if (right || !(k in ref)) {
			listed[$1]++
			rows[++nrows] = sprintf("| %s | %s | %s | %s %s | %s %s | %s |", $1, $2, right ? "right" : "no reference",
				$3, $4, $5, $6, $9)
		}
	}
	END {
		print "| set | models | before right | changed | changed where before was right, or without a reference |"
		print "|---|---:|---:|---:|---:|"
		for (i = 1; i <= sets; i++) { s = name[i]; printf "| %s | %d | %d | %d | %d |\n", s, n[s], r[s], changed[s], listed[s] }
		print ""
		if (nrows == 0) { print "No model where before was right (or that has no reference) changed."; exit }
		print "| set | model | before | before: status, obj.txt | after: status, obj.txt | what differs |"
		print "|---|---|---|---|---|---|"
		for (i = 1; i <= nrows; i++) print rows[i]
	}' "$refs" "$same/lines.tsv"
	echo
	awk -F '\t' '$1 == "netlib" { b += $7; a += $8; n++ }
	END { printf "Netlib as a whole (%d models as they are): CPU time before %.2f s, after %.2f s, after over before %.3f.\n", n, b, a, b > 0 ? a / b : 0 }' "$same/lines.tsv"
	if [ -s "$same/left-out.txt" ]; then
		echo
		echo "Left out, not yet run by bench/netlib.sh for both (SAME_CUT): $(tr '\n' ' ' <"$same/left-out.txt")"
	fi
} >"$root/bench/same.md.tmp"
mv "$root/bench/same.md.tmp" "$root/bench/same.md"
cat "$root/bench/same.md"
