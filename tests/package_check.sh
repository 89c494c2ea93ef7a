#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Builds the Debian package as `make package` does (dpkg-buildpackage from
# a copy of the source), into a scratch directory, and checks it: its name,
# fields and files, that lintian finds no error or warning in the package
# or in the build's .changes, that the program is hardened, and that it
# solves the example. Nothing is installed.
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
[ "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)" = "$version" ] ||
	fail "debian/changelog's version is not the project's, $version"

quiet make -C "$src" package BUILD="$tmp/out"
arch=$(dpkg --print-architecture)
deb=$tmp/out/dxdy_${version}_$arch.deb
changes=$tmp/out/dxdy_${version}_$arch.changes
[ -f "$deb" ] && [ -f "$changes" ] || fail "no $(basename "$deb") and .changes; got: $(ls "$tmp/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dxdy ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = math ] || fail "Section: $(field Section)"
case "$(field Depends)" in
*libglpk40*libc6* | *libc6*libglpk40*) ;;
*) fail "Depends lacks libglpk40 or libc6: $(field Depends)" ;;
esac
field Description | grep -q 'CPLEX LP' || fail "Description: $(field Description)"

# Exactly these files, nothing more, all owned by root. Of the documents
# under docs/, debhelper compresses those over 4 KiB, as Debian asks: their
# names are compared without the .gz.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' |
	sed 's|^\(\./usr/share/doc/dxdy/docs/.*\)\.gz$|\1|' | sort >"$tmp/files"
{
	echo ./usr/bin/dxdy
	echo ./usr/share/man/man1/dxdy.1.gz
	for f in README.md.gz copyright changelog.gz; do
		echo "./usr/share/doc/dxdy/$f"
	done
	for f in "$src"/docs/* "$src"/examples/*; do
		echo "./usr/share/doc/dxdy/${f#"$src"/}"
	done
} | sort >"$tmp/expected"
diff -u "$tmp/expected" "$tmp/files" >&2 || fail "unexpected file list"
dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep . >&2 && fail "files not owned by root"

# No error and no warning; informational and pedantic tags are fine.
lintian --tag-display-limit 0 "$deb" "$changes" >"$tmp/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$tmp/lintian.log" >&2; then
	fail "lintian found the errors or warnings above"
fi

# The packaged program, unpacked here: linked to GLPK's shared library,
# bound at start with read-only relocations, and calling the stack
# protector's check; then it solves the example.
dpkg-deb -x "$deb" "$tmp/root"
bin=$tmp/root/usr/bin/dxdy
readelf -d "$bin" >"$tmp/dynamic"
grep -q 'NEEDED.*libglpk' "$tmp/dynamic" || fail "the packaged dxdy is not linked to GLPK's shared library"
grep -q 'FLAGS.*BIND_NOW' "$tmp/dynamic" || fail "the packaged dxdy is not linked with -z now"
readelf -lW "$bin" | grep -q GNU_RELRO || fail "the packaged dxdy has no read-only relocations"
readelf --dyn-syms -W "$bin" | grep -q __stack_chk_fail || fail "the packaged dxdy has no stack protector"
mkdir "$tmp/run"
(cd "$tmp/run" && "$bin" <"$src/examples/transport.lp" >/dev/null) ||
	fail "the packaged dxdy failed on transport.lp"
[ "$(cat "$tmp/run/obj.txt")" = 5284.000000 ] || fail "the packaged dxdy wrote a wrong obj.txt"
