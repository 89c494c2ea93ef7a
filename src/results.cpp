// SPDX-License-Identifier: GPL-3.0-or-later
//
// Result files: checking, creating beside the name, writing, renaming into
// place, and removing what a failed run made.

#include "results.h"

#include "process.h"

#include <err.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <span>
#include <utility>

namespace {
char dxf_block[block_size], dyf_block[block_size];
char obj_block[max_line_len]; // its one line
} // namespace

Result dxf_txt{"dxf.txt", dxf_block, sizeof dxf_block};
Result dyf_txt{"dyf.txt", dyf_block, sizeof dyf_block};
Result obj_txt{"obj.txt", obj_block, sizeof obj_block};

namespace {

// In the order they are put in place: once obj.txt is new, so are the
// other two.
Result *const all[] = {&dxf_txt, &dyf_txt, &obj_txt};

bool may(const char *path, int how)
{
	return faccessat(AT_FDCWD, path, how, AT_EACCESS) == 0;
}

// Asked once a run: whether we may create files in the working directory
// (else errno's reason), and who we are.
int directory_refused = -1; // errno, 0 when we may, -1 before asking
uid_t user = static_cast<uid_t>(-1);

bool may_create()
{
	if (directory_refused == -1)
		directory_refused = may(".", W_OK | X_OK) ? 0 : errno;
	errno = directory_refused;
	return directory_refused == 0;
}

bool ours(const struct stat &st)
{
	if (user == static_cast<uid_t>(-1))
		user = geteuid();
	return st.st_uid == user;
}

// How r is to be written, from what its name is now. A regular file of
// ours with one link, in a directory where we may create files, or no
// file at all, is replaced: the new file is made beside the name and
// renamed over it. What others may rely on is written in place through
// the name: a symbolic link (never resolved to replace its target), a
// device, a FIFO or anything else that is not a regular file, a file with
// more links or another owner, and a file in a directory where we may
// write it but not create one. A file that we may not write is refused,
// even where it could be replaced. False, with errno, when r could be
// written neither way.
//
// Before the model is read, all of this is checked. When the results are
// written, the name is looked at once more, as it may have changed during
// the solve, and what the open or rename finds says the rest.
bool decide(Result &r, bool before_read)
{
	struct stat st;
	r.replace = true;
	r.keep_mode = false;
	if (lstat(r.name, &st) != 0)
		return errno == ENOENT && may_create();
	if (S_ISLNK(st.st_mode)) {
		r.replace = false;
		if (!before_read)
			return true;
		if (stat(r.name, &st) != 0)
			return errno == ENOENT; // created through the link
	}
	if (S_ISDIR(st.st_mode)) {
		errno = EISDIR;
		return false;
	}
	if (before_read && !may(r.name, W_OK))
		return false;
	if (r.replace && S_ISREG(st.st_mode) && st.st_nlink == 1 && ours(st) &&
	    may_create()) {
		r.keep_mode = true;
		r.mode = st.st_mode & 0777;
		r.group = st.st_gid;
		return true;
	}
	r.replace = false;
	return true;
}

// Six characters, shared by the three temporaries' names (which differ
// in their results' names) until one of them is found taken. They need
// not be secret, only unlikely to clash with another run's in the same
// directory at the same moment: the clock's nanoseconds and where the
// stack was put, both had without a system call, and a count of tries.
char suffix[7] = "";

void new_suffix()
{
	static constexpr char digits[] =
	    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
	static std::uint64_t tries = 0;
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	const auto here = reinterpret_cast<std::uintptr_t>(&now);
	std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
			  static_cast<std::uint64_t>(now.tv_sec) << 30 ^ here ^ ++tries << 56;
	x *= 0x9e3779b97f4a7c15; // spread every bit over the top ones
	for (char &c : std::span(suffix, 6)) {
		c = digits[(x >> 58) % (sizeof digits - 1)];
		x <<= 6;
	}
}

// A name for a temporary beside r's: ".dxf.txt.XXXXXX", the X's left for
// mkstemp or made here.
void name_temporary(Result &r, bool for_mkstemp)
{
	if (!for_mkstemp && suffix[0] == '\0')
		new_suffix();
	std::snprintf(r.temp, sizeof r.temp, ".%s.%s", r.name,
		      for_mkstemp ? "XXXXXX" : suffix);
}

void forget_temporary(Result &r)
{
	if (r.temp[0] != '\0')
		unlink(r.temp);
	r.temp[0] = '\0';
}

// The new file for r: without a name where the file system allows it,
// so that a run killed now leaves nothing behind; else a named temporary.
// /proc is needed to give the unnamed file a name when it is whole. The
// three files share a directory, so once it refuses an unnamed file (NFS
// does), the others are not tried.
enum class Unnamed { untried, allowed, refused } unnamed = Unnamed::untried;

int create_temporary(Result &r)
{
	if (unnamed == Unnamed::untried)
		unnamed = may("/proc/self/fd", X_OK) ? Unnamed::allowed : Unnamed::refused;
	if (unnamed == Unnamed::allowed) {
		const int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
		if (fd != -1) {
			r.unnamed = true;
			return fd;
		}
		unnamed = Unnamed::refused;
	}
	r.unnamed = false;
	name_temporary(r, true);
	hold_signals();
	const mode_t mask = umask(0);
	umask(mask);
	const int fd = mkostemp(r.temp, O_CLOEXEC);
	if (fd == -1) {
		r.temp[0] = '\0';
		return -1;
	}
	if (!r.keep_mode && fchmod(fd, 0666 & ~mask) != 0) {
		const int e = errno;
		close(fd);
		forget_temporary(r);
		errno = e;
		return -1;
	}
	return fd;
}

// The replaced file's mode and group on the new one. False when they
// cannot be kept (another's group, say): then the file is written in
// place after all.
bool keep_mode(Result &r)
{
	struct stat st;
	if (fstat(r.fd, &st) != 0)
		return false;
	if ((st.st_mode & 0777) != r.mode && fchmod(r.fd, r.mode) != 0)
		return false;
	return st.st_gid == r.group || fchown(r.fd, static_cast<uid_t>(-1), r.group) == 0;
}

void close_fd(Result &r)
{
	if (r.fd != -1)
		close(std::exchange(r.fd, -1));
}

// The name itself, truncated, as fopen's "w" opens it.
bool open_in_place(Result &r)
{
	r.replace = false;
	r.fd = open(r.name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
	if (r.fd == -1) {
		warn("%s", r.name);
		return false;
	}
	return true;
}

bool open_beside(Result &r)
{
	r.fd = create_temporary(r);
	if (r.fd == -1) {
		warn("%s", r.name);
		return false;
	}
	if (!r.keep_mode || keep_mode(r))
		return true;
	close_fd(r);
	forget_temporary(r);
	return open_in_place(r);
}

bool decide_or_warn(Result &r)
{
	if (decide(r, false))
		return true;
	warn("%s", r.name);
	return false;
}

// Writes out the block, opening r for its first bytes as its name now
// asks.
bool write_out(Result &r)
{
	if (r.fd == -1 && !(decide_or_warn(r) && (r.replace ? open_beside(r)
							      : open_in_place(r))))
		return false;
	const char *p = r.block;
	std::size_t left = r.used;
	while (left > 0) {
		const ssize_t n = write(r.fd, p, left);
		if (n == -1 && errno == EINTR)
			continue;
		if (n <= 0) {
			warn("%s", r.name);
			return false;
		}
		p += n;
		left -= static_cast<std::size_t>(n);
	}
	r.used = 0;
	return true;
}

bool close_result(Result &r)
{
	if (close(std::exchange(r.fd, -1)) != 0) {
		warn("%s", r.name);
		return false;
	}
	return true;
}

// The new file beside r's name, written whole, named and closed.
bool finish_beside(Result &r)
{
	if (!write_out(r))
		return false;
	if (r.unnamed) {
		char fd_path[32];
		std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", r.fd);
		hold_signals();
		for (int tries = 1;; tries++) {
			name_temporary(r, false);
			if (linkat(AT_FDCWD, fd_path, AT_FDCWD, r.temp, AT_SYMLINK_FOLLOW) == 0)
				break;
			if (errno != EEXIST || tries == 100) {
				r.temp[0] = '\0';
				warn("%s", r.name);
				return false;
			}
			new_suffix();
		}
		r.unnamed = false;
	}
	return close_result(r);
}

// Every file that is replaced is made whole beside its name; a file that
// has had no bytes yet is looked at once more, as it may have changed
// during the solve.
bool finish(Result &r)
{
	if (r.fd == -1 && !(decide_or_warn(r) && (!r.replace || open_beside(r))))
		return false;
	return !r.replace || finish_beside(r);
}

bool put_in_place(Result &r)
{
	if (!r.replace)
		return (r.fd != -1 || open_in_place(r)) && write_out(r) && close_result(r);
	if (rename(r.temp, r.name) != 0) {
		warn("%s", r.name);
		return false;
	}
	r.temp[0] = '\0';
	return true;
}

bool fail()
{
	discard_results();
	for (Result *r : all)
		close_fd(*r);
	release_signals();
	return false;
}

} // namespace

bool check_results()
{
	for (Result *r : all)
		if (!decide(*r, true)) {
			warn("%s", r->name);
			return false;
		}
	return true;
}

bool make_room(Result &r)
{
	return write_out(r) || fail();
}

bool put_results_in_place()
{
	// Every new file whole and closed before the first is put in place.
	for (Result *r : all)
		if (!finish(*r))
			return fail();
	for (Result *r : all)
		if (!put_in_place(*r))
			return fail();
	release_signals();
	return true;
}

void discard_results()
{
	for (Result *r : all)
		forget_temporary(*r);
}
