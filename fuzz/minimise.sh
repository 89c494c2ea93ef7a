#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Refreshes the minimised corpus, fuzz/corpus/, after a campaign: afl-cmin
# keeps the fewest texts of the campaign's queue and of the corpus as it
# was that between them reach every edge that they all reach. Edges alone
# (-e), not how often each is taken: counts keep several times as many
# texts, most of them long variants of the same model.
#
#	sh fuzz/minimise.sh [DIR]	(DIR defaults to build-fuzz)
#
# The texts are named by a hash of their bytes, so that a text kept again
# keeps its name. fuzz/regressions/ is left as it is. The new corpus is
# replayed through the oracles, and any finding shown.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "${1:-build-fuzz}" && pwd)
queue=$out/campaign/out/default/queue
if [ ! -x "$out/afl/dxdy" ] || [ ! -d "$queue" ]; then
	echo "fuzz: no campaign in $out; run sh build.sh fuzz first" >&2
	exit 1
fi

rm -rf "$out/cmin-in" "$out/cmin" "$out/cmin-work"
mkdir "$out/cmin-in" "$out/cmin-work"
cp "$queue"/id* "$out/cmin-in/"
for f in "$top/fuzz/corpus"/*; do
	[ -f "$f" ] && cp "$f" "$out/cmin-in/corpus-${f##*/}"
done
# The program writes its result files into the current directory.
(cd "$out/cmin-work" && AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
	afl-cmin -e -i "$out/cmin-in" -o "$out/cmin" -t 2000 -- "$out/afl/dxdy" >"$out/cmin.log" 2>&1) || {
	tail -n 20 "$out/cmin.log" >&2
	exit 1
}
rm -f "$top/fuzz/corpus"/*
for f in "$out/cmin"/*; do
	cp "$f" "$top/fuzz/corpus/$(sha1sum <"$f" | cut -c 1-16)"
done
rm -rf "$out/cmin-in" "$out/cmin" "$out/cmin-work"
echo "fuzz: fuzz/corpus: $(ls "$top/fuzz/corpus" | wc -l) texts, $(cat "$top/fuzz/corpus"/* | wc -c) bytes"

# A text that gives a finding is a fault: mend it and move the text to
# fuzz/regressions/, or move it to fuzz/open/ with a comment saying what
# is wrong.
ASAN_OPTIONS=exitcode=86:detect_leaks=1 UBSAN_OPTIONS=exitcode=87:print_stacktrace=1 \
	sh "$top/fuzz/replay.sh" "$out/asan/dxdy" "$top/fuzz/corpus"
