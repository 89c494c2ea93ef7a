#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Refreshes the minimised corpus, fuzz/corpus/, after a campaign: afl-cmin
# keeps the fewest texts of the campaign's queue and of the corpus as it
# was that between them reach every edge that they all reach.
#
#	sh fuzz/minimise.sh [DIR]	(DIR defaults to build-fuzz)
#
# The texts are named by a hash of their bytes, so that a text kept again
# keeps its name. fuzz/regressions/ is left as it is.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "${1:-build-fuzz}" && pwd)
queue=$out/campaign/out/default/queue
if [ ! -x "$out/afl/dxdy" ] || [ ! -d "$queue" ]; then
	echo "fuzz: no campaign in $out; run sh build.sh fuzz first" >&2
	exit 1
fi

rm -rf "$out/cmin-in" "$out/cmin"
mkdir "$out/cmin-in"
cp "$queue"/id* "$out/cmin-in/"
for f in "$top/fuzz/corpus"/*; do
	[ -f "$f" ] && cp "$f" "$out/cmin-in/corpus-${f##*/}"
done
# afl-cmin runs the program in the current directory, where it writes
# its result files.
(cd "$out/cmin-in" && AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
	afl-cmin -i . -o "$out/cmin" -t 2000 -- "$out/afl/dxdy" >"$out/cmin.log" 2>&1) || {
	tail -n 20 "$out/cmin.log" >&2
	exit 1
}
rm -f "$top/fuzz/corpus"/*
for f in "$out/cmin"/*; do
	cp "$f" "$top/fuzz/corpus/$(sha1sum <"$f" | cut -c 1-16)"
done
rm -rf "$out/cmin-in" "$out/cmin"
echo "fuzz: fuzz/corpus: $(ls "$top/fuzz/corpus" | wc -l) texts, $(du -sk "$top/fuzz/corpus" | cut -f 1) KB"
