#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# What the optimality check sees on the netlib LP models: the largest
# error of each condition on GLPK's optimum, and dxdy's exit status and
# standard error, model by model, to bench/netlib.md. A threshold of the
# check must pass every one of them (GLPK solves them all right).
#
#	bench/netlib.sh BUILD_DIR NETLIB_DIR
#
# NETLIB_DIR holds the models as MPS files, plain or gzipped. Debian ships
# them in a source package: `apt-get source coinor-dylp` leaves them in
# DyLP-*/Data/Netlib/. Each is written as CPLEX LP text by glpsol (which
# reads fixed or free MPS) and solved from that, as dxdy reads it; one
# whose text GLPK's reader refuses is listed as such. Needs glpsol
# (glpk-utils). The largest take minutes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/netlib.sh BUILD_DIR NETLIB_DIR}" && pwd)
netlib=$(cd "${2:?usage: bench/netlib.sh BUILD_DIR NETLIB_DIR}" && pwd)
dir=$build/bench/netlib
mkdir -p "$dir/work"
: >"$dir/netlib.tsv"
for f in "$netlib"/*.mps "$netlib"/*.mps.gz; do
	[ -e "$f" ] || continue
	name=$(basename "$f" .gz)
	name=${name%.mps}
	mps=$dir/$name.mps
	case $f in *.gz) gzip -dc "$f" >"$mps" ;; *) cp "$f" "$mps" ;; esac
	lp=$dir/$name.lp
	glpsol --freemps "$mps" --check --wlp "$lp" >/dev/null 2>&1 ||
		glpsol --mps "$mps" --check --wlp "$lp" >/dev/null 2>&1 || true
	line=$("$build/bench/dxdy-check-measure" -q "$lp" 2>/dev/null) || line="unread"
	status=0
	(cd "$dir/work" && "$build/dxdy" <"$lp" >/dev/null 2>"$dir/work/err.txt") || status=$?
	printf '%s\t%s\t%s\t%s\n' "$name" "$line" "$status" "$(head -c 200 "$dir/work/err.txt" | tr '\t\n' '  ')" \
		>>"$dir/netlib.tsv"
done

{
	echo "# The optimality check on the netlib models"
	echo
	echo "Written by \`bench/netlib.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), dxdy at $(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown); GLPK $(dpkg-query -W -f='${Version}' libglpk40 2>/dev/null || echo unknown)."
	echo
	echo "GLPK's default solve of each model's CPLEX LP text: glp_check_kkt's relative errors (its dual bound error is a reduced cost, not divided, and skips rows and columns with both bounds), and the largest reduced cost of the wrong sign on any nonbasic row or column, in all and over the terms it is the sum of (dxdy fails one over 1e-5, or over 1.5e-7 of its terms); then dxdy's exit status and standard error."
	echo
	echo "| model | status | primal equalities | primal bounds | dual equalities | dual bounds (GLPK) | wrong sign, in all | of its terms | dxdy | standard error |"
	echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---|"
	awk -F '\t' '{
		if ($2 == "unread") { printf "| %s | not read | | | | | | | %s | %s |\n", $1, $3, $4; next }
		printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8, $29, $30
	}' "$dir/netlib.tsv"
	echo
	awk -F '\t' '$2 == "opt" {
		n++
		for (c = 3; c <= 8; c++) if ($c > m[c]) { m[c] = $c; w[c] = $1 }
	} END {
		printf "Over the %d optima: largest primal equality error %s (%s), primal bound %s (%s), dual equality %s (%s), dual bound (GLPK) %s (%s), reduced cost of the wrong sign %s in all (%s) and %s of its terms (%s).\n",
			n, m[3], w[3], m[4], w[4], m[5], w[5], m[6], w[6], m[7], w[7], m[8], w[8]
	}' "$dir/netlib.tsv"
} >"$root/bench/netlib.md"
cat "$root/bench/netlib.md"
