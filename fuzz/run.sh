#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# A fuzzing campaign: AFL++ on one core for a given time, then every text
# it kept (its queue, crashes and hangs) replayed through the oracles.
#
#	sh fuzz/run.sh DIR SECONDS
#
# DIR is where fuzz/build.sh left the programs; the campaign's scratch
# directory is DIR/campaign, made afresh. The fuzzer starts from the seeds,
# the regression corpus and the minimised corpus, with the dictionary
# (not from the open faults' texts, each of which would be a finding).
# Prints what it did and found; exits 1 when AFL++ saved a crash or a
# hang or an oracle found something.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "${1:?usage: sh fuzz/run.sh DIR SECONDS}" && pwd)
seconds=${2:?usage: sh fuzz/run.sh DIR SECONDS}
for p in afl/dxdy asan/dxdy; do
	if [ ! -x "$out/$p" ]; then
		echo "fuzz: no $out/$p; run sh fuzz/build.sh $out first" >&2
		exit 1
	fi
done

scratch=$out/campaign
rm -rf "$scratch"
mkdir -p "$scratch/in" "$scratch/work"
for d in seeds regressions corpus; do
	for f in "$top/fuzz/$d"/*; do
		[ -f "$f" ] && cp "$f" "$scratch/in/$d-${f##*/}"
	done
done

# For this run only, instead of system settings: a core pattern that pipes
# to a handler only delays the report of a crash, and the CPU's frequency
# policy only its speed. The program writes its result files into the
# current directory, the scratch one.
echo "fuzz: AFL++ for $seconds s on one core in $scratch (log: $scratch/afl.log)"
(cd "$scratch/work" &&
	AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 \
		AFL_NO_AFFINITY=1 exec afl-fuzz -i "$scratch/in" -o "$scratch/out" \
		-x "$top/fuzz/lp.dict" -t 2000 -V "$seconds" -- "$out/afl/dxdy" \
		</dev/null >"$scratch/afl.log" 2>&1) || {
	tail -n 20 "$scratch/afl.log" >&2
	echo "fuzz: afl-fuzz failed; its log is $scratch/afl.log" >&2
	exit 1
}

stats=$scratch/out/default/fuzzer_stats
field() { sed -n "s/^$1 *: *//p" "$stats"; }
crashes=$(field saved_crashes)
hangs=$(field saved_hangs)

echo "fuzz: replaying $(field corpus_count) queue entries, $crashes crashes and $hangs hangs through the oracles"
found=0
ASAN_OPTIONS=exitcode=86:detect_leaks=1 UBSAN_OPTIONS=exitcode=87:print_stacktrace=1 \
	sh "$top/fuzz/replay.sh" "$out/asan/dxdy" "$scratch/out/default/queue" \
	"$scratch/out/default/crashes" "$scratch/out/default/hangs" \
	>"$scratch/replay.txt" 2>&1 || found=1
grep -v '^replay: [0-9]* texts' "$scratch/replay.txt" | head -n 20
[ "$(grep -c '' "$scratch/replay.txt")" -le 21 ] ||
	echo "fuzz: ... all of them in $scratch/replay.txt"

echo "fuzz: summary"
echo "  time          $(field run_time) s"
echo "  executions    $(field execs_done) ($(field execs_per_sec) a second)"
echo "  edges         $(field edges_found) of $(field total_edges)"
echo "  queue         $(field corpus_count) entries"
echo "  crashes       $crashes"
echo "  hangs         $hangs"
echo "  oracles       $(sed -n 's/^replay: //p' "$scratch/replay.txt" | grep '^[0-9]* texts' | tail -n 1)"
echo "  kept in       $scratch/out/default (queue, crashes, hangs, plot_data)"
[ "$crashes" -eq 0 ] && [ "$hangs" -eq 0 ] && [ "$found" -eq 0 ]
