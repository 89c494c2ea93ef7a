// SPDX-License-Identifier: GPL-3.0-or-later
//
// Names written in place: opened by handle, written at their turn, put
// back on failure.

#include "in_place.h"

#include <err.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The earlier content of a file written in place is kept in memory, for
// putting it back, up to this size; beyond it, a failure says what is lost.
constexpr std::size_t keep_limit = std::size_t{64} << 20;

// Says what is at p's name instead of the file the look found.
void not_the_same(const InPlace &p, const struct stat &st)
{
	if (S_ISLNK(st.st_mode))
		warnx("%s: a symbolic link was made in its place during the solve; not followed",
		      p.name);
	else
		warnx("%s: another file was put in its place during the solve; not written", p.name);
}

// An O_PATH handle of the file at p's name, if it is the one the look
// found: nothing is opened for writing, nor waited for, before that is
// known. The look's own handle says what that file's numbers are now:
// overlayfs gives a file another inode number when it copies it up (as
// another run that wrote it in place made it do).
bool take_handle(InPlace &p)
{
	p.handle = openat(p.at.dir, p.at.last, O_PATH | O_NOFOLLOW | O_CLOEXEC);
	struct stat st, found;
	if (p.handle == -1 || fstat(p.handle, &st) != 0 || fstat(p.at.file, &found) != 0) {
		warn("%s", p.name);
		return false;
	}
	if (same_file(st, found.st_dev, found.st_ino) && (st.st_mode & S_IFMT) == p.type)
		return true;
	not_the_same(p, st);
	return false;
}

// p's checked file opened again for writing, through /proc, so that it is
// that very file. Where /proc is missing, by its name with O_NONBLOCK,
// which never waits, checked again: a FIFO then needs its reader already.
int reopen(const InPlace &p, int flags)
{
	const int fd = open(FdPath(p.handle).text, flags | O_CLOEXEC);
	if (fd != -1 || errno != ENOENT)
		return fd;
	const int by_name = openat(p.at.dir, p.at.last, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	struct stat st, checked;
	if (by_name == -1 || (fstat(by_name, &st) == 0 && fstat(p.handle, &checked) == 0 &&
			      same_file(st, checked.st_dev, checked.st_ino)))
		return by_name;
	close(by_name);
	errno = ESTALE;
	return -1;
}

bool write_all(int fd, const char *text, std::size_t size)
{
	while (size > 0) {
		const ssize_t n = write(fd, text, size);
		if (n == -1 && errno == EINTR)
			continue;
		if (n <= 0) {
			if (n == 0)
				errno = EIO;
			return false;
		}
		text += n;
		size -= static_cast<std::size_t>(n);
	}
	return true;
}

// Keeps the earlier content of p's regular file, read from its start,
// where it may be read and is within the bound; else notes it not kept.
bool keep_earlier(InPlace &p)
{
	struct stat st;
	if (fstat(p.fd, &st) != 0)
		return false;
	const auto size = static_cast<std::size_t>(st.st_size);
	p.changed = InPlace::Changed::not_kept;
	if (size > keep_limit || (fcntl(p.fd, F_GETFL) & O_ACCMODE) != O_RDWR)
		return true;
	p.earlier = static_cast<char *>(std::malloc(size + 1));
	if (p.earlier == nullptr)
		return false;
	std::size_t got = 0;
	for (;;) {
		const ssize_t n = pread(p.fd, p.earlier + got, size + 1 - got, static_cast<off_t>(got));
		if (n == -1 && errno == EINTR)
			continue;
		if (n == -1)
			return false;
		if (n == 0)
			break;
		got += static_cast<std::size_t>(n);
		if (got > size) { // it grew meanwhile: not all of it is known
			std::free(std::exchange(p.earlier, nullptr));
			return true;
		}
	}
	p.earlier_size = got;
	p.changed = InPlace::Changed::kept;
	return true;
}

// Makes p's file where the look found its link's target missing: made
// here, exclusively, so that nothing already there is written.
bool make_file(InPlace &p)
{
	p.fd = openat(p.at.dir, p.at.last, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
		      0666);
	struct stat st;
	if (p.fd == -1 || fstat(p.fd, &st) != 0) {
		if (errno == EEXIST)
			warnx("%s: %s was made by another during the solve; not written", p.name,
			      p.at.shown);
		else
			warn("%s", p.name);
		return false;
	}
	p.dev = st.st_dev;
	p.ino = st.st_ino;
	p.changed = InPlace::Changed::made;
	return true;
}

} // namespace

bool open_in_place(InPlace &p)
{
	if (p.make || p.fd != -1)
		return true;
	if (!take_handle(p))
		return false;
	if (p.type == S_IFIFO)
		p.fd = reopen(p, O_WRONLY); // waits for the reader
	else if (p.type == S_IFREG)
		p.fd = reopen(p, O_RDWR);
	if (p.type == S_IFREG && p.fd == -1 && errno == EACCES)
		p.fd = reopen(p, O_WRONLY); // written, but not read back
	if (p.type != S_IFREG && p.type != S_IFIFO) {
		// A device: opened without waiting, then writes that may.
		p.fd = reopen(p, O_WRONLY | O_NONBLOCK);
		if (p.fd != -1 && fcntl(p.fd, F_SETFL, fcntl(p.fd, F_GETFL) & ~O_NONBLOCK) != 0) {
			warn("%s", p.name);
			return false;
		}
	}
	if (p.fd == -1) {
		warn("%s", p.name);
		return false;
	}
	return true;
}

bool write_in_place(InPlace &p)
{
	if (p.make ? !make_file(p) : !open_in_place(p))
		return false;
	if (p.type == S_IFREG && !p.make && !keep_earlier(p)) {
		warn("%s", p.name);
		return false;
	}
	if (p.changed == InPlace::Changed::no)
		p.changed = InPlace::Changed::sent;
	// A regular file's lines reach the disk before any later name of the
	// set changes, as the new files' do before the first.
	const bool regular = p.type == S_IFREG;
	if (!write_all(p.fd, p.text, p.size) ||
	    (regular && ftruncate(p.fd, static_cast<off_t>(p.size)) != 0) ||
	    (regular && sync_file_range(p.fd, 0, 0,
					SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
					    SYNC_FILE_RANGE_WAIT_AFTER) != 0) ||
	    close(std::exchange(p.fd, -1)) != 0) {
		warn("%s", p.name);
		return false;
	}
	return true;
}

bool may_wait(const InPlace &p)
{
	return p.type != S_IFREG;
}

void put_back(InPlace &p)
{
	const InPlace::Changed changed = std::exchange(p.changed, InPlace::Changed::no);
	if (p.fd != -1)
		close(std::exchange(p.fd, -1));
	if (changed == InPlace::Changed::made) {
		// Only while the name holds the file made: never by a path
		// that could lead elsewhere by now.
		struct stat st;
		if (fstatat(p.at.dir, p.at.last, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
		    same_file(st, p.dev, p.ino) && unlinkat(p.at.dir, p.at.last, 0) == 0)
			return;
		warnx("%s: %s, made by this run, could not be removed", p.name, p.at.shown);
		return;
	}
	if (changed == InPlace::Changed::not_kept) {
		warnx("%s: holds this run's lines: its earlier content could not be kept to put "
		      "back (larger than %zu MiB, or not readable)",
		      p.name, keep_limit >> 20);
		return;
	}
	if (changed != InPlace::Changed::kept)
		return;
	const int fd = reopen(p, O_WRONLY);
	if (fd != -1 && write_all(fd, p.earlier, p.earlier_size) &&
	    ftruncate(fd, static_cast<off_t>(p.earlier_size)) == 0 && close(fd) == 0)
		return;
	const int e = errno;
	if (fd != -1)
		close(fd);
	warnx("%s: its earlier content could not be put back (%s); it holds part of this run's "
	      "lines",
	      p.name, std::strerror(e));
}

void close_in_place(InPlace &p)
{
	if (p.fd != -1)
		close(std::exchange(p.fd, -1));
	if (p.handle != -1)
		close(std::exchange(p.handle, -1));
	std::free(std::exchange(p.earlier, nullptr));
	release(p.at);
}
