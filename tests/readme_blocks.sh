# SPDX-License-Identifier: GPL-3.0-or-later
#
# The marked code blocks of docs/batch.md (and of their copies in the
# README), for the scripts that run them as they stand there (the tests of
# the batch recipes, and the benchmark's batch table). Sourced by sh.
#
#	readme_block FILE NAME OUT	writes to OUT the code block below the
#					marker "<!-- batch: NAME -->"; false
#					when there is none, or it is empty

readme_block() {
	awk -v marker="<!-- batch: $2 -->" '
		$0 == marker { found = 1; next }
		found && /^```/ { if (inside) exit; inside = 1; next }
		inside { print }' "$1" >"$3"
	[ -s "$3" ]
}
