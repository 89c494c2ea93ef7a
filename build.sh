#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The set-up on a fresh Debian or Ubuntu machine, which may lack even make:
#
#	sh build.sh demo|test|bench|install|package|dist|fuzz|fresh-check [VAR=VALUE ...]
#		installs the Debian packages that the target needs and are
#		missing, then runs make with the target and the settings
#	sh build.sh --deps TARGET
#		only installs them (the Makefile's targets call this)
#	sh build.sh fresh-check
#		the README's set-up in a minimal Debian made on the spot
#		(tests/fresh_check.sh); skipped where that cannot be done
#
# Packages are installed with apt-get as root, or through sudo. Without
# either, it names what is missing and stops.
set -eu

packages() {
	base="g++ cmake make libglpk-dev libltdl-dev"
	case $1 in
	demo | install) echo "$base" ;;
	test) echo "$base libgtest-dev groff-base build-essential debhelper file lintian strace parallel git acl bindfs fuse3 libfuse3-dev pkg-config xfsprogs dosfstools fusefat slurmctld slurmd slurm-client munge glpk-utils" ;;
	fuzz) echo "$base afl++ dpkg-dev libgmp-dev glpk-utils" ;;
	bench) echo "$base hyperfine time valgrind glpk-utils parallel openssh-server slurmctld slurmd slurm-client munge" ;;
	package) echo "$base build-essential debhelper" ;;
	dist) echo "$base git" ;;
	fresh-check) echo "debootstrap git" ;;
	*)
		echo "build.sh: unknown target '$1'; use demo, test, bench, install, package, dist, fuzz or fresh-check" >&2
		exit 1
		;;
	esac
}

install_missing() {
	missing=
	for p in $(packages "$1"); do
		dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
			missing="$missing $p"
	done
	[ -n "$missing" ] || return 0
	missing=${missing# }
	how="install them as root (apt-get install $missing) or through sudo, then run this again"
	if [ "$(id -u)" -eq 0 ]; then
		as_root=
	elif command -v sudo >/dev/null 2>&1; then
		as_root=sudo
	else
		echo "build.sh: missing Debian packages: $missing; $how" >&2
		exit 1
	fi
	echo "Installing Debian packages: $missing"
	if ! $as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q ||
		! $as_root env DEBIAN_FRONTEND=noninteractive \
			apt-get install -y -q --no-install-recommends $missing; then
		echo "build.sh: could not install the Debian packages $missing; $how" >&2
		exit 1
	fi
}

cd "$(dirname "$0")"
case ${1:-} in
--deps)
	install_missing "${2:?usage: sh build.sh --deps TARGET}"
	;;
fresh-check)
	# Installs debootstrap itself, once it knows that it can run at all.
	exec sh tests/fresh_check.sh .
	;;
"")
	echo "usage: sh build.sh demo|test|bench|install|package|dist|fuzz|fresh-check [VAR=VALUE ...]" >&2
	exit 1
	;;
*)
	install_missing "$1"
	exec make "$@"
	;;
esac
