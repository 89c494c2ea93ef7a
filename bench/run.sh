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
# Small models: what a run costs when starting the process is most of
# it, and a shell between the timer and the program would cost more than
# what is measured. dxdy-spawn spawns each program directly, with the
# tiny model as its standard input, in 500 rounds that hold them all in
# an order that turns from round to round: an empty static program, the
# job's floor (the read and solve linked fully statically, then the three
# files written whole, written out to the disk, and renamed over their
# names, obj.txt last), the
# same creating the files in place, the floor above, GLPK's own glpsol,
# and dxdy. Each round gives each program's time over the job's floor;
# the medians and the spread of those ratios are reported, with the
# medians of the page faults and peak resident set size from wait4, and
# the instructions from callgrind.
#
# Batch recipes: bench/batch.sh's table of docs/batch.md's recipes against
# dxdy alone. The finish: bench/finish.sh's table of the finish on big-M
# transport models of 50 by 50 to 200 by 200, against the exact solve it
# replaced. The tables go to standard output and to bench/results.md.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)
dxdy=$build/dxdy
floor=$build/bench/dxdy-floor
gen=$build/bench/dxdy-gen
job_floor=$build/bench/dxdy-job-floor
in_place=$build/bench/dxdy-job-floor-inplace
spawn=$build/bench/dxdy-spawn
empty=$build/bench/dxdy-empty
models=$build/bench/models
work=$build/bench/work
results=$root/bench/results.md
seed=1

# model, rounds, and hyperfine's warm-up runs and runs in each round
plan=(
	"wide 9 0 2"
	"transport 15 1 4"
)

mkdir -p "$models" "$work"

# The models are made once, and again only when the generator changes.
for model in wide transport tiny; do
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

# Instructions executed, program and libraries, start to end:
#	instructions MODEL PROGRAM [ARGUMENT...]
instructions() {
	local lp=$1
	shift
	valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" <"$lp" 2>&1 >/dev/null |
		awk '/Collected :/ { print $NF }'
}

peak_kb() {
	local prog=$1 lp=$2 i
	for i in 1 2 3; do
		/usr/bin/time -f %M -o "$work/time.out" "$prog" <"$lp" >/dev/null
		cat "$work/time.out"
	done | median
}

# The machine's load as the run starts: wall times on a busy machine
# wander, though the ratios, taken within rounds, less so.
load=$(cut -d ' ' -f 1-3 /proc/loadavg)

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
	instructions "$lp" "$floor" >"$work/floor.count" &
	instructions "$lp" "$dxdy" >"$work/dxdy.count"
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

# Small models: every program in each round, spawned directly.
lp=$models/tiny.lp
small_rounds=500 small_warmup=10
names=(empty "job floor" "job floor (in place)" floor glpsol dxdy)
# The programs are timed from copies made alike with cp: how a file came
# into the page cache (written by the linker, or copied) changes how many
# page faults starting it takes, by several per cent of a small run.
bin=$work/bin
rm -rf "$bin" && mkdir -p "$bin"
cp "$empty" "$job_floor" "$in_place" "$floor" "$dxdy" "$bin/"
# And each is read back from the disk as it would be on a fresh start: a
# file just written keeps the small page-cache pages it was written in,
# which take more page faults to map than those that readahead brings.
sync
for f in "$bin"/*; do
	dd if="$f" iflag=nocache count=0 status=none
done
# glpsol removes the files named by its output options before it starts,
# so it is given a plain file in the work directory, never a device.
cmds=("$bin/${empty##*/}" "$bin/${job_floor##*/}" "$bin/${in_place##*/}" "$bin/${floor##*/}"
	"glpsol --lp /dev/stdin -w sol.txt" "$bin/${dxdy##*/}")
args=()
for ((i = 0; i < ${#names[@]}; i++)); do
	args+=("${names[i]// /_}=${cmds[i]}")
done
echo "== tiny, $small_rounds rounds of ${#names[@]} programs, spawned directly"
"$spawn" -r "$small_rounds" -w "$small_warmup" -b job_floor "$lp" "$work" "${args[@]}" \
	>"$work/small.tsv"
echo "== tiny, instructions"
small_rows=()
for ((i = 0; i < ${#names[@]}; i++)); do
	name=${names[i]}
	read -r -a cmd <<<"${cmds[i]}"
	count=$(instructions "$lp" "${cmd[@]}")
	small_rows+=("$(awk -F '\t' -v key="${name// /_}" -v n="$name" -v count="$count" '
		$1 == "job_floor" { jrss = $9 }
		$1 == key { t = $2; r = $3; lo = $4; q1 = $5; q3 = $6; hi = $7; flt = $8; rss = $9 }
		END {
		b = n == "dxdy" ? "**" : ""
		printf "| %s | %.3f | %s%.3f%s (%.3f-%.3f; %.2f-%.2f) | %g | %d | %s%.3f%s | %.1fK |",
			n, t, b, r, b, q1, q3, lo, hi, flt, rss, b, rss / jrss, b, count / 1e3 }' \
		"$work/small.tsv")")
done
cd "$root"

# The batch recipes of docs/batch.md against dxdy alone (bench/batch.sh).
echo "== batch recipes"
bash "$root/bench/batch.sh" "$build" >"$work/batch.md"

echo "== the finish"
bash "$root/bench/finish.sh" "$build" >"$work/finish.md"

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
	echo "- Machine: $(nproc) cores, $cpu, $mem, $os, Linux $(uname -r); load average $load as the run started"
	echo "- GLPK $glpk; $("$cxx" --version | head -n 1); $(hyperfine --version)"
	echo "- Floor: \`dxdy-floor\`, the same GLPK read and simplex solve with nothing written."
	echo "- dxdy and the floor are linked $linkage."
	echo "- Wall: hyperfine in rounds that alternate which program runs first (wide 9 rounds of 2 runs, transport 15 of 4). Times: median of the rounds' medians. Ratio: median of the rounds' ratios dxdy/floor, with the lowest and highest round in brackets."
	echo "- Memory: peak resident set size in KiB, median of 3 runs of \`/usr/bin/time\`."
	echo "- Instructions: valgrind --tool=callgrind, whole process; the same on a busy machine as on a quiet one."
	echo
	echo "| model | lines written | floor wall | dxdy wall | wall ratio | floor KiB | dxdy KiB | memory ratio | floor instructions | dxdy instructions | instructions ratio |"
	echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
	printf '%s\n' "${rows[@]}"
	echo
	echo "## Small models"
	echo
	echo "The tiny model (3 by 4), where starting the process is most of a run. \`dxdy-spawn\` (bench/spawn.cpp, a small static program) spawns each program directly with posix_spawn, no shell in between, with the model file opened afresh as standard input and standard output and error on /dev/null, in $small_rounds rounds (after $small_warmup not kept) that each run every program once, in an order that turns by one from round to round. Time: wall clock (CLOCK_MONOTONIC) from the spawn to the return of wait4, median over the rounds. × job floor: the median of the rounds' ratios to the job's floor, with the quartiles and then the lowest and highest round in brackets. Page faults (minor) and peak resident set size: medians of wait4's rusage. Instructions: callgrind, whole process, one run. Each program is run from a copy made with cp into one directory and then dropped from the page cache, so that every one is read back as on a fresh start: how a file came into the page cache (written by the linker, copied, or read back) changes how many page faults starting it takes, by several per cent of a run."
	echo
	echo "- empty: a static program that does nothing (\`-static\`): the cost of starting a process at all. Its peak is the timer's own: a spawned child's peak resident set size starts from that of the process that spawned it, which is why the timer is small and static."
	echo "- job floor: \`dxdy-job-floor\`, GLPK's read and solve linked fully statically (static PIE), then the three files with one short line each, each written whole to a new file (O_TMPFILE, named with linkat), written out to the disk and waited for (sync_file_range) so that a power cut finds every name old or new, and renamed over its name, obj.txt last, under a flock on the directory: the least a correct run does."
	echo "- job floor (in place): \`dxdy-job-floor-inplace\`, the same creating or truncating the three files through their names: the difference from the row above is what the replacement costs."
	echo "- floor: \`dxdy-floor\`, as above: the read and solve alone, linked as dxdy is."
	echo "- glpsol: GLPK's own command line, \`glpsol --lp /dev/stdin -w sol.txt\` (Debian glpk-utils)."
	echo
	echo "| program | ms per run | × job floor (quartiles; range) | page faults | peak KiB | peak × job floor | instructions |"
	echo "|---|---:|---:|---:|---:|---:|---:|"
	printf '%s\n' "${small_rows[@]}"
	echo
	echo "## Batch recipes"
	echo
	cat "$work/batch.md"
	echo
	echo "## The finish"
	echo
	echo "Big-M transport models (\`dxdy-gen bigm-N\`: N by N, costs 1 to 50, unmet demand at 1e12), on which GLPK's default solve ends early and the check sends it on: the default solve, the tight finish (GLPK's simplex again from its basis, tol_dj 1e-12) and the confirmation (GLPK's exact simplex from there), against the exact solve from the default solve's basis that ran before the finish, in one run by \`dxdy-check-measure\` (bench/check_measure.cpp); then the floor (read and default solve alone) and dxdy's whole run. CPU time, user and system."
	echo
	cat "$work/finish.md"
} >"$results.tmp"
mv "$results.tmp" "$results"
echo
cat "$results"
