#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# make bench: time dxdy against the floor (the same read and solve with
# nothing written) on each generated model, and print and save the ratios.
#
#	bench/run.sh BUILD_DIR
#
# Wall time: hyperfine, in many short rounds that alternate which program
# goes first. Each round gives a ratio of the two programs' medians, taken
# close together in time; the ratio reported is the median of those, so
# that a slow spell of a shared machine, which can last minutes, falls on
# both programs alike. The times shown are the medians of the rounds'
# medians.
# Peak memory: the median of three maximum resident set sizes from
# /usr/bin/time. Instructions: valgrind's callgrind, which counts the same
# on a busy machine as on a quiet one.
#
# Small models: what a run costs when starting the process is most of it.
# Hyperfine times, on the tiny model, an empty static program, the job's
# floor (the read and solve linked fully statically, then creating the
# three files), the floor above, GLPK's own glpsol, and dxdy, in rounds
# that hold all five, and the ratios are taken within each round. The
# tables go to standard output and to bench/results.md.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)
dxdy=$build/dxdy
floor=$build/bench/dxdy-floor
gen=$build/bench/dxdy-gen
job_floor=$build/bench/dxdy-job-floor
empty=$build/bench/dxdy-empty
models=$build/bench/models
work=$build/bench/work
results=$root/bench/results.md
seed=1

# model, rounds, and hyperfine's warm-up runs and runs in each round
plan=(
	"wide 9 0 2"
	"transport 15 1 4"
	"tiny 15 5 30"
)

mkdir -p "$models" "$work"

# The models are made once, and again only when the generator changes.
for entry in "${plan[@]}"; do
	read -r model _ <<<"$entry"
	lp=$models/$model.lp
	if [ ! -s "$lp" ] || [ "$gen" -nt "$lp" ]; then
		echo "generating $model.lp"
		"$gen" "$model" "$seed" >"$lp.tmp"
		mv "$lp.tmp" "$lp"
	fi
done

median() {
	sort -g | awk '{ v[NR] = $1 } END {
		if (NR == 0) exit 1
		print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The median wall time of one program in hyperfine's CSV export.
csv_median() { awk -F, -v name="$2" '$1 == name { print $4 }' "$1"; }

# Instructions executed, program and libraries, start to end.
instructions() {
	valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$2" 2>&1 >/dev/null |
		awk '/Collected :/ { print $NF }'
}

peak_kb() {
	local prog=$1 lp=$2 i
	for i in 1 2 3; do
		/usr/bin/time -f %M -o "$work/time.out" "$prog" <"$lp" >/dev/null
		cat "$work/time.out"
	done | median
}

rows=()
cd "$work"
for entry in "${plan[@]}"; do
	read -r model rounds warmup runs <<<"$entry"
	lp=$models/$model.lp
	floor_times=() dxdy_times=() ratios=()
	for ((r = 1; r <= rounds; r++)); do
		cmds=(-n floor "$floor < $lp > /dev/null" -n dxdy "$dxdy < $lp > /dev/null")
		if ((r % 2 == 0)); then
			cmds=("${cmds[@]:3:3}" "${cmds[@]:0:3}")
		fi
		echo "== $model, round $r of $rounds"
		hyperfine --style basic --warmup "$warmup" --runs "$runs" \
			--export-csv "$work/round.csv" "${cmds[@]}" >/dev/null
		f=$(csv_median "$work/round.csv" floor)
		d=$(csv_median "$work/round.csv" dxdy)
		floor_times+=("$f") dxdy_times+=("$d")
		ratios+=("$(awk -v f="$f" -v d="$d" 'BEGIN { print d / f }')")
	done
	ft=$(printf '%s\n' "${floor_times[@]}" | median)
	dt=$(printf '%s\n' "${dxdy_times[@]}" | median)
	wr=$(printf '%s\n' "${ratios[@]}" | median)
	spread=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '
		{ v[NR] = $1 } END { printf "%.2f-%.2f", v[1], v[NR] }')
	fm=$(peak_kb "$floor" "$lp")
	dm=$(peak_kb "$dxdy" "$lp")
	# Counts do not depend on timing, so both programs run at once.
	echo "== $model, instructions"
	instructions "$floor" "$lp" >"$work/floor.count" &
	instructions "$dxdy" "$lp" >"$work/dxdy.count"
	wait $!
	fi=$(cat "$work/floor.count") di=$(cat "$work/dxdy.count")
	cols=$(( $(wc -l <dxf.txt) + $(wc -l <dyf.txt) ))
	rows+=("$(awk -v m="$model" -v c="$cols" -v ft="$ft" -v dt="$dt" \
		-v wr="$wr" -v spread="$spread" \
		-v fm="$fm" -v dm="$dm" -v fi="$fi" -v di="$di" '
		function count(n) { return n < 1e7 ? sprintf("%.1fK", n / 1e3) : sprintf("%.1fM", n / 1e6) }
		BEGIN {
		unit = ft < 0.1 ? 1000 : 1; u = ft < 0.1 ? "ms" : "s"
		printf "| %s | %d | %.3f %s | %.3f %s | **%.3f** (%s) | %d | %d | **%.3f** | %s | %s | **%.3f** |",
			m, c, ft * unit, u, dt * unit, u, wr, spread, fm, dm, dm / fm,
			count(fi), count(di), di / fi }')")
done

# Small models: all five programs in each round, in an order that turns
# from round to round; each round's times give the ratios, whose medians
# over the rounds are reported with the medians of the times.
lp=$models/tiny.lp
small_rounds=12 small_runs=60
names=(empty "job floor" floor glpsol dxdy)
cmds=("$empty" "$job_floor < $lp > /dev/null" "$floor < $lp > /dev/null"
	"glpsol --lp /dev/stdin -w sol.txt < $lp > /dev/null" "$dxdy < $lp > /dev/null")
: >"$work/small.tsv"
for ((r = 0; r < small_rounds; r++)); do
	echo "== tiny per run, round $((r + 1)) of $small_rounds: empty, job floor, floor, glpsol, dxdy"
	args=()
	for ((i = 0; i < ${#names[@]}; i++)); do
		k=$(((i + r) % ${#names[@]}))
		args+=(-n "${names[k]}" "${cmds[k]}")
	done
	hyperfine --style basic --warmup 5 --runs "$small_runs" \
		--export-csv "$work/round.csv" "${args[@]}" >/dev/null
	jf=$(csv_median "$work/round.csv" "job floor")
	gs=$(csv_median "$work/round.csv" glpsol)
	for name in "${names[@]}"; do
		t=$(csv_median "$work/round.csv" "$name")
		awk -v n="$name" -v t="$t" -v jf="$jf" -v gs="$gs" \
			'BEGIN { printf "%s\t%s\t%s\t%s\n", n, t, t / jf, t / gs }' >>"$work/small.tsv"
	done
done
# The job's floor and dxdy in instructions, which do not depend on timing.
echo "== tiny, instructions"
jfi=$(instructions "$job_floor" "$lp")
dxi=$(instructions "$dxdy" "$lp")
small_rows=()
for name in "${names[@]}"; do
	column() { awk -F '\t' -v n="$name" -v c="$1" '$1 == n { print $c }' "$work/small.tsv" | median; }
	spread=$(awk -F '\t' -v n="$name" '$1 == n { print $3 }' "$work/small.tsv" | sort -g |
		awk '{ v[NR] = $1 } END { printf "%.2f-%.2f", v[1], v[NR] }')
	case $name in
	"job floor") count=$jfi ;;
	dxdy) count=$dxi ;;
	*) count= ;;
	esac
	small_rows+=("$(awk -v n="$name" -v t="$(column 2)" -v j="$(column 3)" -v g="$(column 4)" \
		-v spread="$spread" -v count="$count" 'BEGIN {
		b = n == "dxdy" ? "**" : ""
		printf "| %s | %.3f | %s%.3f%s (%s) | %s%.3f%s | %s |", n, t * 1000, b, j, b, spread,
			b, g, b, count == "" ? "" : sprintf("%.1fK", count / 1e3) }')")
done
cd "$root"

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
mem=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
os=$(. /etc/os-release && echo "$PRETTY_NAME")
glpk=$(dpkg-query -W -f='${Version}' libglpk40 2>/dev/null || echo unknown)
cxx=$(awk -F= '/^CMAKE_CXX_COMPILER:/ { print $2 }' "$build/CMakeCache.txt")
commit=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
linkage=$(awk -F= '/^DXDY_STATIC:/ { print $2 == "ON" ? "fully statically (static PIE)" : "dynamically" }' \
	"$build/CMakeCache.txt")

{
	echo "# dxdy against the floor"
	echo
	echo "Written by \`make bench\` on $(date -u '+%Y-%m-%d %H:%M UTC'), dxdy at $commit."
	echo
	echo "- Machine: $(nproc) cores, $cpu, $mem, $os, Linux $(uname -r)"
	echo "- GLPK $glpk; $("$cxx" --version | head -n 1); $(hyperfine --version)"
	echo "- Floor: \`dxdy-floor\`, the same GLPK read and simplex solve with nothing written."
	echo "- dxdy and the floor are linked $linkage."
	echo "- Wall: hyperfine in rounds that alternate which program runs first (wide 9 rounds of 2 runs, transport 15 of 4, tiny 15 of 30). Times: median of the rounds' medians. Ratio: median of the rounds' ratios dxdy/floor, with the lowest and highest round in brackets."
	echo "- Memory: peak resident set size in KiB, median of 3 runs of \`/usr/bin/time\`."
	echo "- Instructions: valgrind --tool=callgrind, whole process; the same on a busy machine as on a quiet one."
	echo
	echo "| model | lines written | floor wall | dxdy wall | wall ratio | floor KiB | dxdy KiB | memory ratio | floor instructions | dxdy instructions | instructions ratio |"
	echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
	printf '%s\n' "${rows[@]}"
	echo
	echo "## Small models"
	echo
	echo "The tiny model (3 by 4). Hyperfine times all five programs in each of $small_rounds rounds of $small_runs runs each, in an order that turns from round to round. Time: the median of the rounds' medians. Ratios: the median of the rounds' ratios, with the lowest and highest round for the job's floor. Instructions: callgrind, whole process."
	echo
	echo "- empty: a static program that does nothing (\`-static\`): the cost of starting a process at all."
	echo "- job floor: \`dxdy-job-floor\`, GLPK's read and solve linked fully statically (static PIE), then creating the three files with one short line each."
	echo "- floor: \`dxdy-floor\`, as above: the read and solve alone, linked as dxdy is."
	echo "- glpsol: GLPK's own command line, \`glpsol --lp /dev/stdin -w sol.txt\` (Debian glpk-utils)."
	echo
	echo "| program | ms per run | × job floor | × glpsol | instructions |"
	echo "|---|---:|---:|---:|---:|"
	printf '%s\n' "${small_rows[@]}"
} >"$results.tmp"
mv "$results.tmp" "$results"
echo
cat "$results"
