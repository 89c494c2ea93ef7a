#!/bin/sh
# Builds the Debian package from a build tree into a scratch directory and
# checks it with dpkg-deb alone: its name, fields and files, and that the
# program in it solves the example. Nothing is installed on the machine.
#	package_check.sh BUILD_DIR VERSION EXAMPLES_DIR
set -eu
build=$1 version=$2 examples=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
	echo "package_check: $*" >&2
	exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
	{ cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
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
	echo ./usr/share/doc/dxdy/README.md
	echo ./usr/share/man/man1/dxdy.1
	for f in "$examples"/*; do
		echo "./usr/share/doc/dxdy/examples/${f##*/}"
	done
} | sort >"$tmp/expected"
diff -u "$tmp/expected" "$tmp/files" >&2 || fail "unexpected file list"

# The packaged program, unpacked here, solves the example.
dpkg-deb -x "$deb" "$tmp/root"
mkdir "$tmp/run"
(cd "$tmp/run" && "$tmp/root/usr/bin/dxdy" <"$examples/transport.lp" >/dev/null) ||
	fail "the packaged dxdy failed on transport.lp"
[ -s "$tmp/run/obj.txt" ] || fail "the packaged dxdy wrote no obj.txt"
