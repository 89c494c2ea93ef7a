#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# What the last ctest run in each build directory skipped, and why, from
# its log: whole tests (GoogleTest's GTEST_SKIP() message, a script's
# "skipped: ..." line before its status 77) and the cases of a table test
# that were left out while the others ran ("[ skipped  ] ..."). make test
# prints it after ctest's summary, which names skipped tests but not why.
#
#	sh tests/skipped.sh BUILD_DIR...
for build in "$@"; do
	log=$build/Testing/Temporary/LastTest.log
	[ -f "$log" ] || continue
	awk -v build="$build" '
		/^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[^:]*: /, "", name); next }
		/^Output:$/ { output = 1; getline; prev = ""; next }
		/^<end of output>$/ { output = 0; next }
		!output { next }
		prev ~ /: Skipped$/ { lines[++n] = "  " name ": " ($0 == "" ? "(no reason given)" : $0) }
		/^\[ skipped  \] / { sub(/^\[ skipped  \] /, ""); lines[++n] = "  " name ", in part: " $0 }
		/: skipped: / { sub(/^.*: skipped: /, ""); lines[++n] = "  " name ": " $0 }
		{ prev = $0 }
		END {
			if (n == 0) { print "Tests skipped in " build ": none"; exit }
			print "Tests skipped in " build ", and why:"
			for (i = 1; i <= n; i++) print lines[i]
		}' "$log"
done
