// SPDX-License-Identifier: GPL-3.0-or-later
//
// The look at a result's name before the model is read: the name resolved
// once, one name at a time from the working directory, into a handle on
// the directory its file is in and its last name there, each symbolic link
// on the way judged by the rule for links that others may have planted;
// and the file's identity, by which it is found again later.
//
// It owns who runs (the user whose links may be followed), the working
// directory's handle and status, and the rule. Which names are replaced or
// written in place is the caller's.
#pragma once

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

// What a name led to: the directory that its file is in, or is to be made
// in, and the file's last name there. dir is AT_FDCWD for the working
// directory, else an O_PATH handle of the look's own, which release closes.
struct Found {
	int dir = -1;
	char last[NAME_MAX + 1] = "";
	// The file's own status, when it exists, and an O_PATH handle of it,
	// held until release: while it is held, no other file can take its
	// inode's number, which is how the file is known again later.
	struct stat st {};
	int file = -1;
	bool via_link = false; // reached through a symbolic link
	// The path that was walked, for messages: "sub/out.txt".
	char shown[PATH_MAX] = "";
};

// How resolve ended: at a file (st holds its status); at a last name that
// is missing (dir and last say where it would be); refused by the rule,
// said on standard error; or failed, with errno.
enum class Resolved { file, missing, refused, failed };

// The user running, and the working directory, asked once a run.
void start_look();
uid_t look_user();
const struct stat &working_directory();

// Resolves name from the working directory, one name at a time: each
// directory opened with O_PATH|O_NOFOLLOW, each link read where it is
// and followed only where the rule lets it (in a directory that others
// may write, only a link of the user's or the directory owner's, as the
// kernel's protected_symlinks rule has it), at most 40 links. result
// names the result in messages.
Resolved resolve(const char *result, const char *name, Found &f);

// Closes f's handles, those that are the look's own.
void release(Found &f);

// The status of the directory handle dir (AT_FDCWD: the working one).
bool stat_directory(int dir, struct stat &st);

// Whether st is the file whose device and inode are dev and ino.
inline bool same_file(const struct stat &st, dev_t dev, ino_t ino)
{
	return st.st_dev == dev && st.st_ino == ino;
}

// The path through which the file open as fd can be opened again, or its
// attributes asked: "/proc/self/fd/N".
struct FdPath {
	char text[32];
	explicit FdPath(int fd);
};
