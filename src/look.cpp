// SPDX-License-Identifier: GPL-3.0-or-later
//
// A result's name resolved link by link into a directory handle.

#include "look.h"

#include <err.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Asked once a run by start_look.
struct Asked {
	uid_t user = 0;
	struct stat here {}; // the working directory
	bool here_known = false;
} asked;

// At most this many links on the way, as the kernel's own limit.
constexpr int max_links = 40;

// The walk of one name: the directory reached so far, its status, and
// what is left to walk.
struct Walk {
	Walk(const char *for_messages, Found &found) : result(for_messages), f(found) {}
	const char *result;
	Found &f;
	int dir = AT_FDCWD;
	struct stat dir_st {};
	bool dir_known = false;
	char rest[PATH_MAX];
	std::size_t at = 0; // where in rest the next name begins
	int links = 0;
};

// Appends text to f.shown, the path as walked; false when it is too long.
bool show(Found &f, const char *text, std::size_t n)
{
	std::size_t len = std::strlen(f.shown);
	if (len + n + 2 > sizeof f.shown)
		return false;
	if (len > 0 && f.shown[len - 1] != '/')
		f.shown[len++] = '/';
	std::memcpy(f.shown + len, text, n);
	f.shown[len + n] = '\0';
	return true;
}

// Moves the walk into the directory open as fd, whose status is st.
void enter(Walk &w, int fd, const struct stat &st)
{
	if (w.dir != AT_FDCWD)
		close(w.dir);
	w.dir = fd;
	w.dir_st = st;
	w.dir_known = true;
}

// Whether the symbolic link whose status is link, in the directory of the
// walk, may be followed. In a directory that others may write (another
// owner's, or one whose group or others may write), only a link of the
// user's or of the directory's owner is, as the kernel's
// protected_symlinks rule has it for sticky world-writable directories,
// whether that rule is on or not: another's link could lead us to write
// any file we may write.
bool may_follow(const Walk &w, const struct stat &link)
{
	const struct stat &dir = w.dir_st;
	const bool others_write = dir.st_uid != asked.user || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
	if (!others_write || link.st_uid == asked.user || link.st_uid == dir.st_uid)
		return true;
	if (std::strcmp(w.f.shown, w.result) == 0)
		warnx("%s: a symbolic link of another user (uid %u) in a directory that others may "
		      "write; not followed",
		      w.result, static_cast<unsigned>(link.st_uid));
	else
		warnx("%s: %s is a symbolic link of another user (uid %u) in a directory that others "
		      "may write; not followed",
		      w.result, w.f.shown, static_cast<unsigned>(link.st_uid));
	return false;
}

// Puts the text of the link open as fd in front of what is left to walk
// after it, from where; an absolute one starts again at the root.
bool splice(Walk &w, int fd, std::size_t after, std::size_t shown)
{
	char text[PATH_MAX];
	const ssize_t n = readlinkat(fd, "", text, sizeof text);
	if (n == -1)
		return false;
	if (n == 0 || ++w.links > max_links) {
		errno = n == 0 ? ENOENT : ELOOP;
		return false;
	}
	const std::size_t tail = std::strlen(w.rest + after);
	const bool slash = tail > 0;
	if (static_cast<std::size_t>(n) + slash + tail >= sizeof w.rest) {
		errno = ENAMETOOLONG;
		return false;
	}
	std::memmove(w.rest + n + slash, w.rest + after, tail + 1);
	std::memcpy(w.rest, text, static_cast<std::size_t>(n));
	if (slash)
		w.rest[n] = '/';
	w.at = 0;
	w.f.via_link = true;
	w.f.shown[shown] = '\0'; // a relative link leads on from its directory
	if (text[0] != '/')
		return true;
	// The directory part of f.shown is where the walk is; from the root,
	// it starts again.
	const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
	struct stat st;
	if (root == -1 || fstat(root, &st) != 0) {
		if (root != -1)
			close(root);
		return false;
	}
	enter(w, root, st);
	std::strcpy(w.f.shown, "/");
	return true;
}

// How a step of the walk ended.
enum class Went { on, file, missing, refused, failed };

// Ends a step at a link: its text put in front of the rest, if the rule
// lets it be followed.
Went along(Walk &w, int fd, const struct stat &link, std::size_t after, std::size_t shown)
{
	if (!w.dir_known && !stat_directory(w.dir, w.dir_st)) {
		close(fd);
		return Went::failed;
	}
	w.dir_known = true;
	if (!may_follow(w, link)) {
		close(fd);
		return Went::refused;
	}
	const bool spliced = splice(w, fd, after, shown);
	const int e = errno;
	close(fd);
	errno = e;
	return spliced ? Went::on : Went::failed;
}

// One step of the walk, at the name that begins at w.at and is n long:
// into a directory, along a link, or to the end, where f.last is set.
Went step(Walk &w, std::size_t n)
{
	if (n > NAME_MAX) {
		errno = ENAMETOOLONG;
		return Went::failed;
	}
	char *const name = w.f.last;
	std::memcpy(name, w.rest + w.at, n);
	name[n] = '\0';
	std::size_t after = w.at + n;
	const bool last = w.rest[after] == '\0';
	while (w.rest[after] == '/')
		after++;
	const std::size_t shown = std::strlen(w.f.shown);
	if (!show(w.f, name, n)) {
		errno = ENAMETOOLONG;
		return Went::failed;
	}
	const int fd = openat(w.dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
	struct stat st;
	if (fd == -1 || fstat(fd, &st) != 0) {
		const int e = errno;
		if (fd != -1)
			close(fd);
		errno = e;
		return last && e == ENOENT ? Went::missing : Went::failed;
	}
	if (S_ISLNK(st.st_mode))
		return along(w, fd, st, after, shown);
	if (last) {
		w.f.file = fd;
		w.f.st = st;
		return Went::file;
	}
	if (!S_ISDIR(st.st_mode)) {
		close(fd);
		errno = ENOTDIR;
		return Went::failed;
	}
	enter(w, fd, st);
	w.at = after;
	return Went::on;
}

} // namespace

void start_look()
{
	asked.user = geteuid();
	asked.here_known = false;
}

uid_t look_user()
{
	return asked.user;
}

const struct stat &working_directory()
{
	if (!asked.here_known && stat(".", &asked.here) == 0)
		asked.here_known = true;
	return asked.here;
}

bool stat_directory(int dir, struct stat &st)
{
	if (dir != AT_FDCWD)
		return fstat(dir, &st) == 0;
	st = working_directory();
	return asked.here_known;
}

Resolved resolve(const char *result, const char *name, Found &f)
{
	release(f);
	f.via_link = false;
	f.shown[0] = '\0';
	Walk w(result, f);
	if (std::strlen(name) >= sizeof w.rest) {
		errno = ENAMETOOLONG;
		return Resolved::failed;
	}
	std::strcpy(w.rest, name);
	Went went = Went::on;
	while (went == Went::on) {
		while (w.rest[w.at] == '/')
			w.at++;
		const std::size_t n = std::strcspn(w.rest + w.at, "/");
		if (n == 0) { // a path that ends in a slash: a directory
			errno = EISDIR;
			went = Went::failed;
		} else {
			went = step(w, n);
		}
	}
	if (went == Went::file || went == Went::missing) {
		f.dir = w.dir;
		return went == Went::file ? Resolved::file : Resolved::missing;
	}
	const int e = errno;
	if (w.dir != AT_FDCWD)
		close(w.dir);
	errno = e;
	return went == Went::refused ? Resolved::refused : Resolved::failed;
}

void release(Found &f)
{
	if (f.dir >= 0)
		close(std::exchange(f.dir, -1));
	if (f.file != -1)
		close(std::exchange(f.file, -1));
	f.dir = -1;
	f.st = {};
	f.last[0] = '\0';
}

FdPath::FdPath(int fd)
{
	// By hand: printf's machinery would cost more than the rest of a
	// small run's writing.
	static constexpr char prefix[] = "/proc/self/fd/";
	std::memcpy(text, prefix, sizeof prefix - 1);
	char digits[12];
	int n = 0;
	auto u = static_cast<unsigned>(fd);
	do
		digits[n++] = static_cast<char>('0' + u % 10);
	while ((u /= 10) != 0);
	std::size_t at = sizeof prefix - 1;
	while (n > 0)
		text[at++] = digits[--n];
	text[at] = '\0';
}
