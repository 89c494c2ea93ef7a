#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Makes the release archives (the build's dist target) and checks them as a
# cluster user would use them: the checksums hold, the binary archive holds
# exactly the program, its manual page, README, docs/, COPYING and the
# examples, owned by 0, and unpacked into an empty directory its program is
# static, stripped, and solves the example; the source archive is the
# commit's tree.
#	dist_check.sh BUILD_DIR SOURCE_DIR VERSION ARCH
set -eu
build=$1 src=$2 version=$3 arch=$4
source=dxdy-$version binary=dxdy-$version-$arch-linux

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
	echo "dist_check: $*" >&2
	exit 1
}

cmake --build "$build" --target dist >"$tmp/dist.log" 2>&1 || {
	cat "$tmp/dist.log" >&2
	fail "the dist target failed"
}
(cd "$build" && sha256sum --quiet -c SHA256SUMS) >&2 || fail "SHA256SUMS does not match the archives"
[ "$(awk '{ print $2 }' "$build/SHA256SUMS" | tr '\n' ' ')" = "$source.tar.gz $binary.tar.gz " ] ||
	fail "SHA256SUMS names: $(cat "$build/SHA256SUMS")"

tar -tvzf "$build/$binary.tar.gz" >"$tmp/listing"
awk '$2 != "0/0"' "$tmp/listing" | grep . >&2 && fail "entries not owned by 0/0"
awk '$1 !~ /^d/ { print $6 }' "$tmp/listing" | sort >"$tmp/files"
{
	for f in dxdy dxdy.1 README.md COPYING; do echo "$binary/$f"; done
	for f in "$src"/docs/* "$src"/examples/*; do echo "$binary/${f#"$src"/}"; done
} | sort >"$tmp/expected"
diff -u "$tmp/expected" "$tmp/files" >&2 || fail "unexpected files in $binary.tar.gz"

mkdir "$tmp/unpacked" "$tmp/run"
tar -xzf "$build/$binary.tar.gz" -C "$tmp/unpacked"
bin=$tmp/unpacked/$binary/dxdy
case $(file -b "$bin") in
*static-pie\ linked*stripped*) ;;
*) fail "the archive's dxdy is not a stripped static program: $(file -b "$bin")" ;;
esac
case $(file -b "$bin") in
*not\ stripped*) fail "the archive's dxdy is not stripped" ;;
esac
ldd "$bin" 2>&1 | grep -q 'statically linked' || fail "ldd: $(ldd "$bin" 2>&1)"
(cd "$tmp/run" && "$bin" <"$tmp/unpacked/$binary/examples/transport.lp" >/dev/null) ||
	fail "the archive's dxdy failed on transport.lp"
[ "$(cat "$tmp/run/obj.txt")" = 5284.000000 ] || fail "the archive's dxdy wrote a wrong obj.txt"

tar -tzf "$build/$source.tar.gz" | sort >"$tmp/source-files"
git -C "$src" ls-tree -r --name-only HEAD | sed "s|^|$source/|" | sort >"$tmp/tracked"
grep -v '/$' "$tmp/source-files" | diff -u "$tmp/tracked" - >&2 ||
	fail "$source.tar.gz is not the commit's tree"
