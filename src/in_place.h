// SPDX-License-Identifier: GPL-3.0-or-later
//
// A result name written in place: the file that the look found, reached
// through the handle of its directory, checked to be that file, written
// whole at its turn in the set, and put back as it was when the set fails.
//
// It owns the opening (never waiting at a FIFO that the look did not
// find), the earlier content kept for putting back, and the file made
// where a link's target was missing. When its turn comes is transaction's;
// which names are written in place, and their lines, results'.
#pragma once

#include "look.h"

#include <cstddef>

struct InPlace {
	const char *const name; // the result's, for messages
	Found at{};             // the directory handle and last name
	// What the look found there: the only file that may be written; or,
	// when make is set, nothing, and a new file is made there.
	dev_t dev = 0;
	ino_t ino = 0;
	mode_t type = 0; // S_IFREG, S_IFIFO, ...
	bool make = false;
	const char *text = nullptr; // this run's content, whole
	std::size_t size = 0;
	int handle = -1; // O_PATH, the checked file, from the open on
	int fd = -1;     // open for writing
	// What writing it changed: nothing yet; its earlier content, kept in
	// earlier; the same, not kept (too large, or not readable); a file
	// made; or written where nothing can be taken back (a FIFO, a device).
	enum class Changed : unsigned char { no, kept, not_kept, made, sent } changed = Changed::no;
	char *earlier = nullptr;
	std::size_t earlier_size = 0;
};

// Opens p's file for writing, if it is still the file the look found, with
// nothing truncated; at a FIFO that the look found, waits for its reader.
// A file to be made is made only by write_in_place. False, with a message.
bool open_in_place(InPlace &p);

// Writes p's text over its file (made first, where it is to be made),
// keeping what it held, within a bound, for put_back. False, with a
// message; whatever was changed is noted for put_back.
bool write_in_place(InPlace &p);

// Whether p's file may wait in a write (a FIFO or a device), and so must
// not be written with the ending signals held back.
bool may_wait(const InPlace &p);

// Undoes what write_in_place changed: the earlier content put back, a
// made file removed (only while the name holds it); what could not be
// undone is said.
void put_back(InPlace &p);

// Closes what p holds open.
void close_in_place(InPlace &p);
