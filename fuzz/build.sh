#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Builds dxdy for fuzzing: GLPK from Debian's source package and dxdy's own
# sources, all compiled by AFL++'s compiler so that both are instrumented.
#
#	sh fuzz/build.sh [DIR]	(DIR defaults to build-fuzz)
#
# Leaves DIR/afl/dxdy, the instrumented program, DIR/asan/dxdy, the same
# under AddressSanitizer and UndefinedBehaviorSanitizer (both named dxdy,
# as the program's messages begin with its name), and GLPK's source and its
# two builds (each made once; remove DIR to make them again).
# apt-get source needs a deb-src line; when apt has none, this adds one,
# beside each deb line it has, in /etc/apt/sources.list.d/dxdy-fuzz-src.*,
# and says so. It needs afl++, dpkg-dev, libgmp-dev and make (sh build.sh
# fuzz installs them).
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-build-fuzz}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# afl-clang-lto instruments the whole program at link time, without
# collisions in the edge map; afl-clang-fast where LTO is not available.
if [ -z "${AFL_CC:-}" ]; then
	for cc in afl-clang-lto afl-clang-fast; do
		if command -v "$cc" >/dev/null 2>&1 &&
			echo 'int main(void) { return 0; }' |
			"$cc" -x c -o "$out/cc-check" - >/dev/null 2>&1; then
			AFL_CC=$cc
			break
		fi
	done
	rm -f "$out/cc-check"
fi
if [ -z "${AFL_CC:-}" ]; then
	echo "fuzz: no working afl-clang-lto or afl-clang-fast (Debian: apt-get install afl++)" >&2
	exit 1
fi
AFL_CXX=${AFL_CC}++
export AFL_QUIET=1

add_deb_src() {
	list=/etc/apt/sources.list.d/dxdy-fuzz-src.list
	sources=/etc/apt/sources.list.d/dxdy-fuzz-src.sources
	# One-line style: each "deb ..." line again as "deb-src ...".
	cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
		sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' >"$list.new" || true
	# deb822 style: each stanza of Types "deb" again with "deb-src".
	for f in /etc/apt/sources.list.d/*.sources; do
		[ -f "$f" ] && [ "$f" != "$sources" ] || continue
		awk 'BEGIN { RS = ""; ORS = "\n\n" }
		     /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ {
			sub(/(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/, "\nTypes: deb-src\n"); sub(/^\n/, ""); print }' "$f"
	done >"$sources.new"
	for f in "$list" "$sources"; do
		if [ -s "$f.new" ]; then
			mv "$f.new" "$f"
			echo "fuzz: apt had no deb-src line, which apt-get source needs; added $f"
		else
			rm -f "$f.new"
		fi
	done
	apt-get update -q >/dev/null
}

# GLPK's source, fetched once.
src=$(ls -d "$out"/glpk-[0-9]*/ 2>/dev/null | head -n 1)
if [ -z "$src" ] || [ ! -f "$src/configure" ]; then
	rm -rf "$out"/glpk-[0-9]* "$out"/glpk_*
	if [ -z "$(cd "$out" && apt-get source --print-uris glpk 2>/dev/null | grep "^'")" ]; then
		if [ "$(id -u)" -ne 0 ]; then
			echo "fuzz: apt has no deb-src line for GLPK's source package; add one as root (see sources.list(5))" >&2
			exit 1
		fi
		add_deb_src
	fi
	(cd "$out" && apt-get source -q glpk >/dev/null)
	src=$(ls -d "$out"/glpk-[0-9]*/ | head -n 1)
fi
src=${src%/}

# GLPK's static library, built in DIR/NAME by the compiler CC with CFLAGS.
# Only the library, with GMP for exact arithmetic as Debian builds it (the
# program calls GLPK's exact simplex), and without the table drivers,
# which the LP reader and the simplex method do not use.
glpk() {
	how="$2 $3 --with-gmp"
	[ -f "$out/$1/src/.libs/libglpk.a" ] && [ "$(cat "$out/$1/how" 2>/dev/null)" = "$how" ] &&
		return 0
	echo "fuzz: building GLPK in $out/$1 with $2"
	rm -rf "${out:?}/$1" && mkdir "$out/$1"
	(cd "$out/$1" && CC=$2 CFLAGS=$3 "$src/configure" -q --disable-shared \
		--enable-static --disable-dl --disable-odbc --disable-mysql \
		--with-gmp >/dev/null &&
		make -s -C src -j "${JOBS:-1}" libglpk.la >/dev/null 2>&1) || {
		echo "fuzz: GLPK did not build in $out/$1; run make -C $out/$1/src to see why" >&2
		exit 1
	}
	echo "$how" >"$out/$1/how"
}

# dxdy's own sources, as in the program, against such a GLPK.
dxdy() {
	echo "fuzz: building $out/$1/dxdy with $2"
	mkdir -p "$out/$1"
	"$2" -std=c++20 $3 -fno-exceptions -DDXDY_VERSION='"fuzz"' \
		-I "$top/src" -I "$src/src" "$top"/src/*.cpp \
		"$out/$4/src/.libs/libglpk.a" -lgmp -lm -o "$out/$1/dxdy"
}

# The fuzzed program: every edge of GLPK and dxdy instrumented by AFL++.
glpk glpk-afl "$AFL_CC" "-O2 -g"
dxdy afl "$AFL_CXX" "-O2 -g" glpk-afl

# The program whose runs the fuzzer's finds are replayed through: GLPK
# and dxdy under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
glpk glpk-asan gcc "-O1 -g $sanitize"
dxdy asan g++ "-O1 -g $sanitize" glpk-asan
