#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Every relative link in README.md and docs/*.md names a file that exists,
# and its #anchor, if any, a heading of that file: the anchor as GitHub
# makes it, the heading in lower case, with spaces turned into '-' and
# punctuation other than '-' and '_' dropped, and -1, -2, ... added to a
# heading's second, third ... occurrence. Links in code are not links.
#	links_check.sh SOURCE_DIR
set -eu
src=$1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# links FILE: "LINE TARGET" for each link of FILE outside code
links() {
	awk '/^ *```/ { code = !code; next }
		code { next }
		{
			line = $0
			gsub(/`[^`]*`/, "", line)
			while (match(line, /\]\([^)]*\)/)) {
				target = substr(line, RSTART + 2, RLENGTH - 3)
				sub(/[ \t].*/, "", target) # a title after the address
				print FNR, target
				line = substr(line, RSTART + RLENGTH)
			}
		}' "$1"
}

# anchors FILE: the anchor of each heading of FILE, one a line
anchors() {
	awk '/^ *```/ { code = !code; next }
		!code && /^#+ / {
			a = tolower($0)
			sub(/^#+ +/, "", a)
			gsub(/[^a-z0-9 _-]/, "", a)
			gsub(/ /, "-", a)
			if (a in seen) print a "-" seen[a]++
			else { print a; seen[a] = 1 }
		}' "$1"
}

status=0
for file in "$src/README.md" "$src"/docs/*.md; do
	[ -f "$file" ] || { echo "links_check: no $file" >&2; exit 1; }
	name=${file#"$src"/}
	links "$file" >"$tmp/links"
	while read -r line target; do
		case $target in
		*:*) continue ;; # https:, mailto: and the like
		esac
		path=${target%%#*}
		anchor=
		case $target in *#*) anchor=${target#*#} ;; esac
		if [ -z "$path" ]; then
			to=$file
		else
			to=$(dirname "$file")/$path
		fi
		if [ ! -e "$to" ]; then
			echo "links_check: $name:$line: $target: no such file" >&2
			status=1
		elif [ -n "$anchor" ] && ! anchors "$to" | grep -qxF -- "$anchor"; then
			echo "links_check: $name:$line: $target: no such heading" >&2
			status=1
		fi
	done <"$tmp/links"
done
exit $status
