// SPDX-License-Identifier: GPL-3.0-or-later
//
// The result files: checked before the model is read, written beside
// their names, and put in place whole, dxf.txt, dyf.txt, then obj.txt.
//
// It owns the files and their temporaries, and what a failure or a signal
// leaves behind: never a half-written file under a result's name, and
// never a stray temporary. What goes into the files is the caller's.
#pragma once

#include "format.h"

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
	int fd = -1;         // open while its lines are written
	bool replace = true; // else written in place through the name
	bool unnamed = false; // fd is an O_TMPFILE with no name yet
	bool keep_mode = false; // a replaced file's mode and group stay
	mode_t mode = 0;
	gid_t group = 0;
	char temp[64] = ""; // the temporary's name, while it has one
};

extern Result dxf_txt, dyf_txt, obj_txt;

// Whether each result could be replaced or written in place, checked
// before the model is read, without creating or truncating anything.
// False, with a message naming the file, when one could not.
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

// Finishes the three files and puts them in place, obj.txt last. On
// failure, with a message, no result name that was to be replaced has
// changed, unless the failure came between two renames.
bool put_results_in_place();

// Removes every temporary that has a name. Safe in a signal handler.
void discard_results();
