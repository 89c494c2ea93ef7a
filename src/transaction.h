// SPDX-License-Identifier: GPL-3.0-or-later
//
// New files made beside their names in the working directory, then put
// in place over those names as one set: all of them, or none.
//
// It owns the temporaries (unnamed where the file system allows, else
// under a random hidden name of our own), the directory's lock that keeps
// two runs' sets from mixing, the renames, and undoing them when one
// fails. Which names are replaced, and what goes into the files, is the
// caller's. A name written in place is a member of the set too: written
// at its turn, under the same lock, and put back with the rest.
#pragma once

#include "in_place.h"

#include <span>

struct NewFile {
	const char *const name; // the name it is to take
	int fd = -1;            // open while it is written
	bool unnamed = false;   // an O_TMPFILE with no name yet
	// Given the replaced file's mode by the caller; else a named
	// temporary gets the mode that fopen would give it only once whole.
	bool mode_kept = false;
	// How it took its name, for undoing that: linked or renamed to a
	// name that did not exist; swapped with the file it replaces; renamed
	// over it, the replaced file kept under a second, hidden name; or
	// renamed over it where no file can have a second name (FAT), which
	// cannot be undone.
	enum class Placed : unsigned char { no, fresh, swapped, linked, over } placed = Placed::no;
	// Its own name, while it has one; once swapped or linked, the
	// replaced file's.
	char temp[64] = "";
};

// Makes f's new file, open for writing, with the mode that a new file
// gets in the working directory (0666, the umask and a default ACL, as
// fopen gives it). Where it has a name from the start (no O_TMPFILE:
// NFS, FUSE), it is made 0600, so that no other user can open it while it
// is written, and gets that mode once whole, when it is put in place.
// False, with errno, when it could not be made.
bool create_new_file(NewFile &f);

// The working directory's lock, which other runs respect: shared while a
// run looks at its names, exclusive while it puts a set in place. A run
// waits for another process that holds it 5 seconds at most, all its
// waits together; then false, with a message. Where the directory cannot be opened for it (no read
// permission) or its file system refuses the lock, true without it.
bool lock_directory(bool exclusive);
void unlock_directory();

// Whether path is a hidden name that a run may have given one of its new
// files, or a file it replaced, beside the result name.
bool is_hidden_name(const char *path, const char *name);

// A member of the set: a new file to take its name, or a name written in
// place (its file already open, by open_in_place).
struct Member {
	NewFile *file = nullptr;
	InPlace *place = nullptr;
};

// Puts every member of the set in place, in order, under the directory's
// exclusive lock, once every new file is whole and on the disk: each new
// file over its name, and each name written in place written then, with
// the ending signals held back (but for a FIFO's or a device's writes,
// which may wait). When one cannot be put in place, those already placed
// are put back as they were, and what was written in place gets its
// earlier content back. The replaced files are removed only once the whole
// set is in place; one that could not be put back is kept under its hidden
// name, and said so. False, with a message naming the file, on failure;
// the files are closed either way.
bool put_in_place(std::span<const Member> set);

// Removes every new file that has a name of its own, and closes them.
// Safe in a signal handler.
void discard_new_files();
