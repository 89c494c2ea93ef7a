// SPDX-License-Identifier: GPL-3.0-or-later
//
// The result files: how each name is to be written, decided before the
// model is read, and their lines on the way to it.
//
// It owns the rule for each name (replaced whole by a new file, or written
// in place because others may rely on what it is), applied before the
// read to what the look finds, and the lines until their files' turn.
// Resolving the names is look's; making the new files and putting the set
// in place is transaction's; what goes into the lines is the caller's.
#pragma once

#include "format.h"
#include "transaction.h"

#include <cstddef>

// Lines are made straight in a block of the file's own, which is written
// out when it has no room left for one more line, and at the end.
constexpr std::size_t block_size = 16 * 1024;

struct Result {
	const char *const name;
	char *const block;
	const std::size_t size; // of the block
	std::size_t used = 0;
	bool replace = true; // else written in place
	bool exists = false; // the look found a file at the name's end
	bool keep_mode = false; // a replaced file's mode, group and attributes stay
	mode_t mode = 0;
	gid_t group = 0;
	// Written in place: the lines of the blocks before the last, kept
	// until the file's turn comes in the set.
	char *lines = nullptr;
	std::size_t lines_used = 0, lines_size = 0;
	// Where the look found the name leads, and what is there; for a
	// replaced name, what is at the name itself.
	InPlace place{name};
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

// Finishes the three files and puts them in place as one set, dxf.txt,
// dyf.txt, obj.txt, each replaced by its new file or written in place at
// its turn. On failure, with a message, every name holds what it held,
// or the message says what it could not put back.
bool put_results_in_place();

// Removes every new file that has a name. Safe in a signal handler.
void discard_results();
