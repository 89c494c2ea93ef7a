// SPDX-License-Identifier: GPL-3.0-or-later
//
// The result files: how each name is to be written, decided before the
// model is read, and their lines on the way to it.
//
// It owns the rule for each name (replaced whole by a new file, or written
// in place through the name because others may rely on what it is), the
// look before the read that applies it, and the order of the writing.
// Making the new files and putting them in place as a set is
// transaction's; what goes into the lines is the caller's.
#pragma once

#include "format.h"
#include "transaction.h"

#include <limits.h>
#include <sys/types.h>

#include <cstddef>

// Lines are made straight in a block of the file's own, which is written
// out when it has no room left for one more line, and at the end.
constexpr std::size_t block_size = 16 * 1024;

struct Result {
	const char *const name;
	char *const block;
	const std::size_t size; // of the block
	std::size_t used = 0;
	bool replace = true; // else written in place through the name
	bool via_link = false; // in place, through a link the look saw
	bool keep_mode = false; // a replaced file's mode and group stay
	mode_t mode = 0;
	gid_t group = 0;
	// What the look found at the name, or at the end of its link: the
	// only file that may be written in place, or, when made_at is set,
	// the directory in which the link's missing target is to be made.
	dev_t dev = 0;
	ino_t ino = 0;
	mode_t type = 0; // S_IFREG, S_IFIFO, ...
	const char *made_at = nullptr; // the name of a file yet to be made
	char target[PATH_MAX] = "";    // the end of the link's chain
	int fd = -1; // in place: the name, open while its lines are written
	NewFile file{name}; // replaced: the new file
};

extern Result dxf_txt, dyf_txt, obj_txt;

// How each result is to be written, decided before the model is read,
// without creating or truncating anything. False, with a message naming
// the file, when one could not be written either way.
bool check_results();

// Writes out r's block to make room for a line. False, with a message,
// on failure.
bool make_room(Result &r);

// Where r's next line goes, with room for the longest; nullptr, with a
// message, when the block could not be written out.
inline char *line_start(Result &r)
{
	if (r.size - r.used < max_line_len && !make_room(r))
		return nullptr;
	return r.block + r.used;
}

inline void line_end(Result &r, const char *end)
{
	r.used = static_cast<std::size_t>(end - r.block);
}

// Finishes the three files: those written in place first, then the new
// files put in place as one set, dxf.txt, dyf.txt, obj.txt. On failure,
// with a message, no name that was to be replaced has changed.
bool put_results_in_place();

// Removes every new file that has a name. Safe in a signal handler.
void discard_results();
