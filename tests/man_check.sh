#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The manual page renders without a single groff warning.
#	man_check.sh PAGE
set -eu
warnings=$(groff -man -Tutf8 -ww -z "$1" 2>&1)
if [ -n "$warnings" ]; then
	printf '%s\n' "$warnings" >&2
	exit 1
fi
