#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Replays model texts through dxdy and holds what it does against oracles.
#
#	sh fuzz/replay.sh DXDY FILE_OR_DIRECTORY... [--open FILE_OR_DIRECTORY...]
#
# For each text, in a directory of its own that holds earlier result files:
#   contract      the status is 0, 1 or 2, never a signal, a time-out or a
#                 sanitizer's report (exit status 86 or 87, as the test
#                 suite sets them); status 1 gives exactly one line on
#                 standard error, "dxdy: ...", and leaves the earlier
#                 files byte for byte; 0 and 2 replace all three files, and
#                 obj.txt is one line; no other file is left behind. A
#                 text that GLPK's reader takes is refused (status 1) when
#                 it lacks its final line feed or its last line is not
#                 "end".
#   differential  glpsol, with dxdy's settings (no presolver, no scaling,
#                 the standard basis, no integer search), reads the same
#                 text. Where GLPK's reader refuses it, dxdy does too.
#                 Where it reads it and dxdy refuses, the end rule is why,
#                 or a fatal error of GLPK's that glpsol meets too (shown
#                 and counted as GLPK's). Where dxdy has not finished the
#                 solve (below): status 0 only where glpsol finds an
#                 optimum, and dxdy's objective is glpsol's rounded to
#                 single precision where glpsol's report passes it (where
#                 the report calls it wrong or infeasible, the exact
#                 oracle decides, as dxdy's check judges in the model's
#                 own units); status 2 only where
#                 glpsol finds no optimum, or one that fails the check,
#                 whose objective is not a finite number, or that the exact
#                 simplex does not find (it finds the problem unbounded,
#                 say).
#   exact         GLPK's exact simplex (glpsol --exact) has the say where
#                 dxdy has finished the solve: where its check rejected
#                 GLPK's answer, or GLPK's default solve found no optimum,
#                 and it solved again. It says so on standard error: on
#                 status 0, that it "confirmed" the optimum, or "solved
#                 again", "in exact arithmetic", or "finished with a tight
#                 tolerance" (where the finish's optimum passes the check
#                 and no exact solve runs); on status 2, it speaks of
#                 exact arithmetic or the exact solve. Then, whatever
#                 glpsol found and its report says: status 0 only where the
#                 exact simplex finds an optimum, and dxdy's objective is
#                 its objective; status 2 only where it finds none, or one
#                 whose objective is not a finite number. Where dxdy gives
#                 status 0 without a finish on a text of at most EXACT_MAX
#                 bytes (default 4096), its objective is the exact one too.
#                 An exact solve that takes over EXACT_SECONDS (default 2)
#                 of processor time is skipped and counted: it cycles on
#                 some degenerate models.
# The texts after --open are those of faults found and not yet mended
# (fuzz/open/): their findings are shown but not counted, and one that no
# longer gives any is a finding, as it belongs with the regressions.
# Prints each finding as "replay: FILE: ORACLE: what", then a summary, and
# exits 1 when there was a finding. Needs glpsol (Debian glpk-utils);
# GLPSOL names another glpsol. RUN_SECONDS (default 60) bounds the
# processor time of each run of dxdy and glpsol.
#
# glpsol removes its output files before it starts: it is given files in a
# directory of this script's own, never a device.
set -u

if [ $# -lt 2 ]; then
	echo "usage: sh fuzz/replay.sh DXDY FILE_OR_DIRECTORY... [--open FILE_OR_DIRECTORY...]" >&2
	exit 2
fi
case $1 in
/*) dxdy=$1 ;;
*) dxdy=$(pwd)/$1 ;;
esac
shift
glpsol=${GLPSOL:-glpsol}
exact_max=${EXACT_MAX:-4096}
exact_seconds=${EXACT_SECONDS:-2}
run_seconds=${RUN_SECONDS:-60}
if [ ! -x "$dxdy" ]; then
	echo "replay: $dxdy: no such program" >&2
	exit 2
fi
if ! command -v "$glpsol" >/dev/null 2>&1; then
	echo "replay: no $glpsol (Debian package glpk-utils)" >&2
	exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dxdy-replay.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
trap 'exit 2' HUP INT TERM
run=$scratch/run g=$scratch/g
mkdir "$run" "$g" || exit 2

texts=0 findings=0 contract=0 differential=0 exact=0 open=0 exact_skipped=0 glpk_faults=0
open_faults=0 open_seen=0
file=

finding() {
	if [ "$open_mode" = yes ]; then
		echo "replay: $file: open, $1: $2"
		open_seen=$((open_seen + 1))
		return
	fi
	echo "replay: $file: $1: $2"
	findings=$((findings + 1))
	eval "$1=\$(($1 + 1))"
}

# What dxdy said on standard error, on one line.
said() {
	head -c 300 "$scratch/err" | tr '\n' ' '
}

# Whether file $1 is one line, ended by a line feed; the line is left in
# $line. Shell built-ins only, as are the other checks made on every text:
# a process for each would cost more than the runs themselves.
one_line() {
	line= rest=
	{ IFS= read -r line && ! IFS= read -r rest && [ -z "$rest" ]; } <"$1"
}

# Whether dxdy's obj.txt value $1 is glpsol's objective $2 rounded to
# single precision: within one unit in the last place of a float and the
# last decimal of "%f", as glpsol prints 15 digits. A float overflows to
# an infinity from 2^128 - 2^103 on.
same_objective() {
	awk -v d="$1" -v g="$2" 'BEGIN {
		big = 340282356779733661637539395458142568448
		if (g + 0 >= big) exit d != "inf"
		if (g + 0 <= -big) exit d != "-inf"
		if (d !~ /^-?[0-9]+\.[0-9]+$/) exit 1
		diff = d - g; if (diff < 0) diff = -diff
		size = g < 0 ? -g : g
		exit !(diff <= size * 1.1920928955078125e-07 + 1e-6)
	}'
}

# Whether $1, an objective as glpsol writes it, is a finite number: "inf"
# and "nan", with or without a sign, are not.
finite() {
	case $1 in
	*[Ii][Nn][Ff]* | *[Nn][Aa][Nn]*) return 1 ;;
	esac
}

# The primal and dual status ("f" for feasible) and the objective of the
# solution in glpsol's -w file $1, whose line "s bas ROWS COLS PST DST OBJ"
# has them, in $pst, $dst and $obj; "none" when there is no such file.
solution() {
	pst=none dst=none obj=
	[ -f "$1" ] || return 0
	while read -r s_ s_bas s_m s_n s_pst s_dst s_obj s_rest; do
		if [ "$s_" = s ] && [ "$s_bas" = bas ]; then
			pst=$s_pst dst=$s_dst obj=$s_obj
			return 0
		fi
	done <"$1"
}

# Whether the end rule refuses text $1, which GLPK's reader has taken (and
# so holds no NUL): no final line feed, or a last line, without its
# comment and blanks, that is not "end".
end_rule_refuses() {
	[ -z "$(tail -c 1 "$1")" ] || return 0
	awk '{ sub(/\\.*/, ""); gsub(/^[ \t\r\f\v]+|[ \t\r\f\v]+$/, "")
		 if ($0 != "") last = $0 }
	       END { exit (tolower(last) == "end") }' "$1"
}

# The exact simplex's solution of text $1, as solution() leaves it; "none"
# when it took more than EXACT_SECONDS of processor time.
exact_solution() {
	rm -f "$g/exact"
	# Not the subshell's last command, which it would exec: the shell's
	# word on a glpsol that the limit killed goes to the log.
	(ulimit -t "$exact_seconds" && "$glpsol" --lp "$1" --exact --nomip \
		-w "$g/exact" >"$g/exact.log" 2>&1; exit) 2>>"$g/exact.log"
	solution "$g/exact"
}

# Status 2 on the text $file. Without a finish, GLPK's reason stands where
# glpsol finds no optimum either, or one that fails GLPK's check or whose
# objective is not a finite number; and as GLPK's pricing misses small
# reduced costs beside large ones, where glpsol's optimum passes, the exact
# simplex must find none (and an exact solve over its time is a finding).
# After a finish (dxdy speaks of exact arithmetic or the exact solve), the
# exact simplex must find none, or one whose objective is not a finite
# number, whatever glpsol found; one over its time is skipped.
status_2() {
	after=no
	grep -q -E 'exact arithmetic|the exact solve' "$scratch/err" && after=yes
	if [ "$after" = no ]; then
		[ "$gst" = f/f ] && [ "$checked" = yes ] && finite "$gobj" || return 0
	fi
	exact_solution "$file"
	[ "$pst" = none ] && exact_skipped=$((exact_skipped + 1))
	if [ "$after" = yes ]; then
		if [ "$pst/$dst" = f/f ] && finite "$obj"; then
			finding exact "status 2 after a finish, where the exact simplex finds an optimum ($obj): $(said)"
		fi
	elif [ "$pst" = none ]; then
		finding differential "status 2 where glpsol finds an optimum that passes GLPK's check ($gobj), and the exact solve ran out of time"
	elif [ "$pst/$dst" = f/f ]; then
		finding differential "status 2 where glpsol finds an optimum that passes GLPK's check ($gobj)"
	fi
}

replay() {
	file=$1
	texts=$((texts + 1))
	for f in dxf dyf obj; do
		printf 'earlier %s.txt\n' "$f" >"$run/$f.txt" || exit 2
	done
	# A bound on processor time, not a timer: the run reads a file and
	# never waits.
	(cd "$run" && ulimit -t "$run_seconds" && exec "$dxdy") \
		<"$file" >"$scratch/out" 2>"$scratch/err"
	status=$?

	# The contract.
	d=
	case $status in
	0 | 2)
		for f in dxf dyf obj; do
			if [ ! -f "$run/$f.txt" ]; then
				finding contract "status $status without $f.txt"
			elif one_line "$run/$f.txt" && [ "$line" = "earlier $f.txt" ]; then
				finding contract "status $status left the earlier $f.txt"
			fi
		done
		if [ -f "$run/obj.txt" ]; then
			one_line "$run/obj.txt" || finding contract "obj.txt is not one line"
			d=$line
		fi
		;;
	1)
		one_line "$scratch/err" && case $line in "dxdy: "*) ;; *) false ;; esac ||
			finding contract "status 1 without exactly one dxdy: line on standard error: $(said)"
		for f in dxf dyf obj; do
			one_line "$run/$f.txt" && [ "$line" = "earlier $f.txt" ] ||
				finding contract "status 1 changed the earlier $f.txt"
		done
		;;
	137 | 152) finding contract "no end within $run_seconds s" ;;
	86 | 87) finding contract "sanitizer report: $(said)" ;;
	*)
		if [ "$status" -gt 128 ]; then
			finding contract "killed by signal $((status - 128)): $(said)"
		else
			finding contract "status $status: $(said)"
		fi
		;;
	esac
	stray=
	for f in "$run"/* "$run"/.[!.]* "$run"/..?*; do
		case ${f##*/} in
		dxf.txt | dyf.txt | obj.txt) ;;
		*) [ ! -e "$f" ] || stray="$stray ${f##*/}" ;;
		esac
	done
	if [ -n "$stray" ]; then
		finding contract "left$stray"
		rm -rf "$run" && mkdir "$run" || exit 2
	fi
	case $status in
	0 | 1 | 2) ;;
	*) return ;;
	esac

	# The differential.
	rm -f "$g/sol" "$g/report"
	(ulimit -t "$run_seconds" && "$glpsol" --lp "$file" --nopresol --noscale \
		--std --nomip -w "$g/sol" -o "$g/report" >"$g/log" 2>&1; exit) 2>>"$g/log"
	if grep -q 'CPLEX LP file processing error' "$g/log"; then
		[ "$status" -eq 1 ] ||
			finding differential "status $status on a text that GLPK's reader refuses"
		return
	fi
	if [ "$status" -eq 1 ]; then
		if grep -q 'Error detected in file' "$g/log" && grep -q '^dxdy: GLPK failed' "$scratch/err"; then
			glpk_faults=$((glpk_faults + 1))
			echo "replay: $file: GLPK fails, and glpsol with it: $(said)"
		elif ! end_rule_refuses "$file"; then
			finding differential "status 1 on a text that GLPK's reader takes: $(said)"
		elif ! grep -q 'cut short?' "$scratch/err"; then
			finding differential "status 1 for another reason than the end rule: $(said)"
		fi
		return
	fi
	end_rule_refuses "$file" &&
		finding contract "status $status on a text without its final line feed or end"
	solution "$g/sol"
	gst=$pst/$dst gobj=$obj
	checked=yes
	grep -q -E 'SOLUTION IS (WRONG|INFEASIBLE)' "$g/report" 2>/dev/null && checked=no
	if [ "$status" -eq 2 ]; then
		status_2
		return
	fi
	if grep -q -E '(confirmed|solved again) in exact arithmetic|finished with a tight tolerance' "$scratch/err"; then
		# dxdy's check rejected GLPK's answer, or GLPK found none, and
		# dxdy finished the solve: the exact simplex has the say,
		# whatever glpsol found and its report says of it, and
		# whatever the size of the text.
		:
	elif [ "$gst" != f/f ]; then
		finding differential "status 0 (objective $d) where glpsol finds no optimum ($gst), and no finish"
		return
	elif [ "$checked" = no ]; then
		# glpsol's report weighs each error against 1 + its size,
		# dxdy's check in the model's own units (GLPK's row values
		# beside bounds of 1e30, say, are no part of the answer):
		# where they differ, the exact simplex has the say.
		:
	else
		same_objective "$d" "$gobj" ||
			finding differential "objective $d, glpsol's $gobj"
		[ "$(wc -c <"$file")" -le "$exact_max" ] || return
	fi

	# The exact oracle.
	exact_solution "$file"
	if [ "$pst" = none ]; then
		exact_skipped=$((exact_skipped + 1))
	elif [ "$pst/$dst" != f/f ]; then
		finding exact "status 0 (objective $d) where the exact simplex finds no optimum ($pst/$dst)"
	elif ! same_objective "$d" "$obj"; then
		finding exact "objective $d, the exact simplex's $obj"
	fi
}

# A text of an open fault must still give a finding: one that no longer
# does belongs with the regressions.
replay_one() {
	if [ "$open_mode" = no ]; then
		replay "$1"
		return
	fi
	before=$open_seen
	replay "$1"
	if [ "$open_seen" -eq "$before" ]; then
		open_mode=no
		finding open "no longer fails; move it to fuzz/regressions/"
		open_mode=yes
	else
		open_faults=$((open_faults + 1))
	fi
}

open_mode=no
for arg; do
	if [ "$arg" = --open ]; then
		open_mode=yes
	elif [ -d "$arg" ]; then
		for f in "$arg"/*; do
			[ -f "$f" ] && replay_one "$f"
		done
	elif [ -f "$arg" ]; then
		replay_one "$arg"
	else
		echo "replay: $arg: no such file or directory" >&2
		exit 2
	fi
done
echo "replay: $texts texts, $findings findings (contract $contract, differential $differential, exact $exact, open $open); $open_faults open faults still seen; $glpk_faults fatal errors of GLPK's; $exact_skipped exact solves over ${exact_seconds} s skipped"
[ "$findings" -eq 0 ]
