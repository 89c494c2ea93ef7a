#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Builds the Debian package as `make package` does, from a dynamically
# linked build of the source in a scratch directory, and checks it: its
# name, fields and files, that lintian finds no error or warning in it, and
# that the program in it solves the example. Nothing is installed.
#	package_check.sh SOURCE_DIR VERSION
set -eu
src=$1 version=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
	echo "package_check: $*" >&2
	exit 1
}
quiet() { # run a step, showing its output only when it fails
	"$@" >"$tmp/step.log" 2>&1 || { cat "$tmp/step.log" >&2; fail "failed: $*"; }
}

command -v lintian >/dev/null || fail "no lintian (Debian package lintian)"
head -n 1 "$src/packaging/changelog" | grep -q "^dxdy ($version) " ||
	fail "packaging/changelog does not begin with version $version"

quiet cmake -S "$src" -B "$tmp/build" -DDXDY_STATIC=OFF -DBUILD_TESTING=OFF
quiet cmake --build "$tmp/build" -j 2
quiet cpack --config "$tmp/build/CPackConfig.cmake" -B "$tmp"
deb=$tmp/dxdy_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(ls "$tmp")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dxdy ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = math ] || fail "Section: $(field Section)"
case "$(field Depends)" in
*libglpk40*) ;;
*) fail "Depends lacks libglpk40: $(field Depends)" ;;
esac
field Description | grep -q 'CPLEX LP' || fail "Description: $(field Description)"

# Exactly these files, nothing more.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$tmp/files"
{
	echo ./usr/bin/dxdy
	echo ./usr/share/man/man1/dxdy.1.gz
	for f in README.md copyright changelog.gz; do
		echo "./usr/share/doc/dxdy/$f"
	done
	for f in "$src"/examples/*; do
		echo "./usr/share/doc/dxdy/examples/${f##*/}"
	done
} | sort >"$tmp/expected"
diff -u "$tmp/expected" "$tmp/files" >&2 || fail "unexpected file list"

# No error and no warning; informational tags are fine.
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$tmp/lintian.log" >&2; then
	fail "lintian found the errors or warnings above"
fi

# The packaged program, unpacked here, loads GLPK and solves the example.
dpkg-deb -x "$deb" "$tmp/root"
readelf -d "$tmp/root/usr/bin/dxdy" | grep -q 'NEEDED.*libglpk' ||
	fail "the packaged dxdy is not linked to GLPK's shared library"
mkdir "$tmp/run"
(cd "$tmp/run" && "$tmp/root/usr/bin/dxdy" <"$src/examples/transport.lp" >/dev/null) ||
	fail "the packaged dxdy failed on transport.lp"
[ "$(cat "$tmp/run/obj.txt")" = 5284.000000 ] || fail "the packaged dxdy wrote a wrong obj.txt"
